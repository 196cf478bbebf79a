#!/usr/bin/env bash
# Starts the real program on an X server of its own and drives it from outside with xdotool and
# a real clipboard (xclip): the no-file message, the dialog on given files, its minimum size,
# Alt+X, Enter after the focus went round through the buttons, and a pasted passphrase.
# Usage: end_to_end.sh PATH/TO/tavrelin        (exit 77: Xvfb, xdotool or xclip is missing)
set -euo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"
x_session_begin

size_is() { xdotool getwindowgeometry "$1" | grep -q "Geometry: $2\$"; }
not_asked() { ! has_window '^Tavrelin beenden$'; }
ended_or_asked() { ended "$app_pid" || ! not_asked; }
clipboard_is() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }

# Gives the window the keyboard (there is no window manager) and types the keys.
press() {
  local window=$1
  shift
  xdotool windowfocus "$window"
  wait_for focused "$window" || fail "window $window did not get the keyboard focus"
  xdotool key "$@"
}

# Waits for the program to end and checks that it ended well.
expect_end() {
  wait_for ended "$app_pid" || fail "$1: the program is still running"
  local status=0
  wait "$app_pid" || status=$?
  ((status == 0)) || fail "$1: exit status $status"
}

x_start_xvfb

title='^Advanced Tavrelin Sample$'

# Without a file: the message, never the dialog; Return closes it and the program ends.
x_spawn app "$program"
app_pid=$x_pid
wait_for has_window '^Sorry\.\.\.$' || fail "no-file message not shown"
has_window "$title" && fail "the dialog was shown without a file"
press "$(window_named '^Sorry\.\.\.$')" Return
expect_end "no-file message"

# With files, named relative to the current directory; names that look like options of the
# toolkit are files like any other.
cd "$work"
touch "a b.txt" 'say "hi".txt' "$(printf 'gr\303\274\303\237e.txt')"
x_spawn app "$program" "a b.txt" 'say "hi".txt' "$(printf 'gr\303\274\303\237e.txt')" \
  -display bogus:99
app_pid=$x_pid
wait_for has_window "$title" || fail "dialog not shown"
window=$(window_named "$title")
(($(xdotool search --name "$title" | wc -l) == 1)) || fail "more than one dialog window"

# Made too small from outside, it grows back to its minimum outer size (no frame here).
xdotool windowsize "$window" 100 100
wait_for size_is "$window" 200x240 || fail "minimum size not kept: $(xdotool getwindowgeometry "$window")"

press "$window" alt+x
expect_end "Alt+X"

# The whole flow, twice: encrypt, then decrypt the containers and compare.
mkdir "$work/flow" && cd "$work/flow"
head -c 300000 /dev/urandom >data.bin
printf 'Tavrelin end to end\n' >"note $(printf '\303\244').txt"
cp data.bin data.orig && cp "note $(printf '\303\244').txt" note.orig
run_flow() {  # how to enter the passphrase, files..., then the two outputs to wait for
  local enter=$1
  shift
  local -a outputs=("${@: -2}")
  x_spawn app "$program" "${@:1:$#-2}"
  app_pid=$x_pid
  wait_for has_window "$title" || fail "dialog not shown for ${*:1:$#-2}"
  local w
  w=$(window_named "$title")
  press "$w" p  # p moves the focus to the passphrase box
  "$enter"
  wait_for test -s "${outputs[0]}" -a -s "${outputs[1]}" || fail "no outputs ${outputs[*]}"
  close_after_batch "$w"
}
# The outputs are in place a moment before the batch is over (their folder's sync and the report
# come after), and Alt+X meanwhile asks whether to cancel it. That question is answered No with
# Escape (which only closes the dialog once the batch is over) and Alt+X is tried again, so the
# program ends only after a whole batch, however slow the machine.
close_after_batch() {
  local w=$1 q
  local deadline=$((SECONDS + 20))
  until ended "$app_pid"; do
    ((SECONDS < deadline)) || fail "Alt+X after the batch: the program is still running"
    q=$(window_named '^Tavrelin beenden$') || true
    if [[ -n $q ]]; then
      xdotool windowfocus "$q" 2>/dev/null || true
      wait_for focused "$q" && xdotool key Escape
      wait_for not_asked || true
    else
      xdotool windowfocus "$w" 2>/dev/null || true
      wait_for focused "$w" && xdotool key alt+x
      wait_for ended_or_asked || true
    fi
  done
  expect_end "Alt+X after the batch"
}
# A passphrase copied with its line end, pasted with Ctrl+V; Enter in the box runs Action.
paste_passphrase() {
  printf 'pw\n' >"$work/passphrase"
  x_spawn clipboard xclip -quiet -selection clipboard "$work/passphrase"
  wait_for clipboard_is pw || fail "the clipboard does not hold the passphrase"
  xdotool key ctrl+v Return
}
# Typed, then Tab through Action and Exit back to the list: Enter there still runs Action.
type_passphrase() {
  xdotool type --delay 5 'pw'
  xdotool key Tab Tab Tab Return
}
run_flow paste_passphrase data.bin "note $(printf '\303\244').txt" \
  data.bin.cypher "note $(printf '\303\244').txt.cypher"
(($(stat -c %s data.bin.cypher) == 300036)) || fail "container size $(stat -c %s data.bin.cypher)"
rm data.bin "note $(printf '\303\244').txt"
# Only "pw" itself opens the containers: the pasted line end did not become part of it.
run_flow type_passphrase data.bin.cypher "note $(printf '\303\244').txt.cypher" \
  data.bin "note $(printf '\303\244').txt"
cmp data.bin data.orig || fail "data.bin differs after the round trip"
cmp "note $(printf '\303\244').txt" note.orig || fail "note differs after the round trip"
echo "end-to-end: all passed"
