#!/usr/bin/env bash
# The demonstration: sets up and builds, starts the licence server simulator on
# 127.0.0.1 with the bundled sample data, writes a client configuration file that
# points at it (and a machine-wide setting file naming it, used through
# TESK_MACHINE_CONFIG, so the system's own setting is left alone), and opens
# teskmgrc on it. The simulator stops when teskmgrc ends.
# Usage: tools/demo.sh            (on a desktop)
#        xvfb-run -a tools/demo.sh (without a display)
# TESK_BUILD_DIR names another build folder than build/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TESK_BUILD_DIR:-$here/build}
demo=$build/demo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<EOF
demo: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
demo: window of teskmgrc cannot be shown. Run it on a desktop session, or under a
demo: virtual X server:

    xvfb-run -a tools/demo.sh

EOF
  exit 1
fi

"$here/tools/setup.sh" "$build"

mkdir -p "$demo"
sim_out=$demo/licsim.out
sim_pid=
app_pid=
stop() {
  for pid in $app_pid $sim_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop EXIT
trap 'exit 130' INT TERM

# Port 0 lets the system pick a free port; the simulator names it in its ready line.
: >"$sim_out"
"$build/sim/licsim" --bind 127.0.0.1 --port 0 --data "$here/sim/data/sample.json" \
  --log "$demo/requests.log" >"$sim_out" 2>"$demo/licsim.err" &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^licsim ready port=\([0-9][0-9]*\).*/\1/p' "$sim_out")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the simulator did not start:" >&2
  cat "$demo/licsim.err" >&2
  exit 1
fi

config=$demo/quarvelc.conf
cat >"$config" <<EOF
# Client configuration of the demonstration: the simulator on this machine.
server: 127.0.0.1
port: $port
EOF
echo "client-config=$config" >"$demo/lumora-config"
export TESK_MACHINE_CONFIG=$demo/lumora-config

echo "demo: licence server simulator on 127.0.0.1:$port (requests logged in $demo/requests.log)"
echo "demo: configuration $config; close the window to end the demo"
# Waiting on a background job keeps the script responsive to Ctrl-C and SIGTERM,
# which then end teskmgrc and the simulator together.
"$build/bin/teskmgrc" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit "$status"
