#!/usr/bin/env bash
# Starts the real program on an X server and a session bus of their own, with the accessibility
# bus running, and reads its accessible tree as a screen reader does (accessible_tree.py).
# Usage: accessible_tree.sh PATH/TO/tavrelin    (exit 77: a tool is missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bus_launcher=/usr/libexec/at-spi-bus-launcher
if [[ $1 != --inside ]]; then
  for tool in Xvfb xprop dbus-run-session "$bus_launcher"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi"; exit 77; }
  # Everything runs on a session bus of its own, which ends with it.
  exec dbus-run-session -- "$0" --inside "$(realpath "$1")"
fi
program=$2

work=$(mktemp -d)
pids=()
cleanup() {
  set +e
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tail -n 20 "$work/app.log" "$work/bus.log" >&2 2>/dev/null
  exit 1
}
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
# The number is whole once its line ends; the server takes clients a moment later.
display_written() { [[ $(tail -c 1 "$work/display" 2>/dev/null | od -An -tx1) == *0a* ]]; }
server_ready() { xprop -root >/dev/null 2>&1; }
wait_for display_written || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_for server_ready || fail "Xvfb on $DISPLAY accepts no client"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

"$bus_launcher" --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
touch "$work/a.txt"
# Qt joins the accessibility bus when assistive technology asks for it; here nothing else asks.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$work/a.txt" >"$work/app.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/accessible_tree.py" "$(basename "$program")" || fail "the accessible tree"
