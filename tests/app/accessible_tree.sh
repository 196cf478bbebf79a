#!/usr/bin/env bash
# Starts the real program on an X server and a session bus of their own, with the accessibility
# bus running, and reads its accessible tree as a screen reader does (accessible_tree.py).
# Usage: accessible_tree.sh PATH/TO/tavrelin    (exit 77: a tool is missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
bus_launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb xdotool dbus-daemon "$bus_launcher"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi"; exit 77; }

source "$here/x_session.sh"
wait_seconds=60 wait_step=0.1
x_session_begin
x_start_xvfb
x_start_bus

x_spawn bus-launcher "$bus_launcher" --launch-immediately
touch "$work/a.txt"
# Qt joins the accessibility bus when assistive technology asks for it; here nothing else asks.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 x_spawn app "$program" "$work/a.txt"
/usr/bin/python3 "$here/accessible_tree.py" "$(basename "$program")" || fail "the accessible tree"
