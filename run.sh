#!/usr/bin/env bash
# Sets up, builds and runs the Corvena client against the demo service.
#   ./run.sh                 build, start the demo server, open the desktop client on it
#                            (without a display: synchronise once on the command line);
#                            the server stops when the client closes
#   ./run.sh --keep-server   leave the demo server running (also CORVENA_KEEP_SERVER=1)
# Data lives under CORVENA_DATA_ROOT (default ./build/data-root):
#   server/demo.sqlite, server/recordings/   the demo service's clinic
#   client/                                  the client's configuration and database
set -euo pipefail
cd "$(dirname "$0")"
keep=${CORVENA_KEEP_SERVER:-0}
for a in "$@"; do
  case "$a" in
    --keep-server) keep=1 ;;
    *) echo "run.sh: unknown argument $a" >&2; exit 2 ;;
  esac
done

scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVENA_BENCH=OFF -DCORVENA_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
./build/tools/corvena-tool --help

DATA_ROOT=${CORVENA_DATA_ROOT:-$PWD/build/data-root}
server_bin=./build/devserver/corvena-server
[ -x "$server_bin" ] || { echo "run.sh: $server_bin was not built" >&2; exit 1; }
mkdir -p "$DATA_ROOT/server" "$DATA_ROOT/client"
log="$DATA_ROOT/server/server.log"

# Port 0: the server picks a free loopback port and prints its URL.
"$server_bin" --db "$DATA_ROOT/server/demo.sqlite" --recordings "$DATA_ROOT/server/recordings" \
  --demo --listen 127.0.0.1 --port 0 >"$log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
if [ "$keep" != 1 ]; then
  trap stop_server EXIT
fi

url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's|^corvena-server: listening on \(http://[^/]*\)/cv$|\1|p' "$log" | head -n 1)
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; echo "run.sh: the demo server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { cat "$log" >&2; echo "run.sh: the demo server did not report its address" >&2; exit 1; }
echo "Demo service: $url/cv  (login demo, password demo; log: $log)"

client_bin=./build/app/corvena-client
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): synchronising on the command line instead of opening the window."
  echo "Synchronising the demo clinic into $DATA_ROOT/client ..."
  ./build/tools/corvena-tool sync --data-dir "$DATA_ROOT/client" --server "$url" --login demo --password demo
elif [ -x "$client_bin" ]; then
  echo "Starting the desktop client (data in $DATA_ROOT/client); the sign-in offers the demo login."
  # The demo's password reaches only this client process, and only to fill
  # its sign-in dialog; the program itself holds no password.
  CORVENA_DEMO_LOGIN=demo CORVENA_DEMO_PASSWORD=demo \
    "$client_bin" --data-dir "$DATA_ROOT/client" --server "$url"
else
  echo "run.sh: $client_bin was not built" >&2
  exit 1
fi

if [ "$keep" = 1 ]; then
  echo "The demo server keeps running (pid $server_pid); stop it with: kill $server_pid"
fi
