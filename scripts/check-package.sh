#!/usr/bin/env bash
# Builds the Debian package in build-pkg and checks that it holds what a
# desktop needs to run the client and open a recording from a file manager.
# Usage: scripts/check-package.sh [jobs]
set -euo pipefail
jobs=${1:-$(nproc)}
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVENA_TESTS=OFF -DCORVENA_BENCH=OFF
cmake --build build-pkg -j "$jobs"
rm -f build-pkg/corvena-client_*.deb
(cd build-pkg && cpack -G DEB)
deb=$(ls build-pkg/corvena-client_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "PACKAGE FAILURE: no corvena-client .deb built" >&2; exit 1; }
listing=$(dpkg-deb -c "$deb")
status=0
for want in ./usr/bin/corvena-client ./usr/bin/corvena-tool ./usr/bin/corvena-view \
            ./usr/share/applications/corvena-client.desktop \
            ./usr/share/mime/packages/corvena-ecg.xml \
            ./usr/share/icons/hicolor/scalable/apps/corvena-client.svg \
            ./usr/share/corvena/language/Russian.xmmf ./usr/share/corvena/language/English.xmmf; do
  if ! grep -q -- " $want\$" <<<"$listing"; then
    echo "PACKAGE FAILURE: $want missing from $deb" >&2
    status=1
  fi
done
[ "$(dpkg-deb -f "$deb" Package)" = corvena-client ] || { echo "PACKAGE FAILURE: wrong package name" >&2; status=1; }
[ $status -eq 0 ] && echo "package ok: $deb"
exit $status
