#!/usr/bin/env bash
# Installs what is needed, builds, starts the gateway simulator with the demo
# account on a free loopback port and opens Vemra against it. The simulator
# stops when Vemra exits.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SKIP_INSTALL:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
SIM="$BUILD_DIR/tools/gatewaysim"
VEMRA="$BUILD_DIR/app/Vemra"
for f in "$SIM" "$VEMRA"; do
  [ -x "$f" ] || { echo "missing $f after the build" >&2; exit 1; }
done

export VEMRA_HOME=${VEMRA_HOME:-$HOME/.local/share/Vemra}
mkdir -p "$VEMRA_HOME"

simlog=$(mktemp)
"$SIM" --port 0 --demo >"$simlog" 2>&1 &
simpid=$!
cleanup() {
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  rm -f "$simlog"
}
trap cleanup EXIT INT TERM

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^PORT \([0-9]\+\).*/\1/p' "$simlog" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$simpid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the gateway simulator did not start:" >&2
  cat "$simlog" >&2
  exit 1
fi
export VEMRA_HOSTS="127.0.0.1:$port"
# The simulator serves the downloads too (location file, update list).
export VEMRA_WEB_HOST="127.0.0.1:$port"

echo "Gateway simulator on $VEMRA_HOSTS, data folder $VEMRA_HOME"
echo "Demo account:  账号 demo   密码 demo123"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Vemra runs under Xvfb (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x800x24" "$VEMRA" "$@"
else
  "$VEMRA" "$@"
fi
