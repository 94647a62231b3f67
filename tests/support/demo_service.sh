# Sourced by the end-to-end scripts: starts corvena-server with its demo
# clinic on a free port in a fresh folder ($work), sets $url, and stops it
# and removes the folder on exit. Skips the script when the server is not built.
tool=${CORVENA_TOOL:?}
server=${CORVENA_BUILD_DIR:?}/devserver/corvena-server
if [ ! -x "$server" ]; then
  echo "corvena-server not built; skipping"
  exit 0
fi
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --db "$work/server.sqlite" --port 0 --demo >"$work/server.out" 2>"$work/server.err" &
pid=$!
url=
for _ in $(seq 1 600); do # hang guard: 60 s
  url=$(grep -o 'http://[0-9.]*:[0-9]*' "$work/server.out" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "server did not start"; cat "$work/server.err"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
