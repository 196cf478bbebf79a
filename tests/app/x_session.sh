# shellcheck shell=bash
# An X session of its own for a script that runs programs on it (sourced by bash; needs setsid,
# pgrep, Xvfb and xdotool, and for a window manager xprop):
#   x_session_begin        the session's folder in $work (a new one unless $work is set), and
#                          traps that end the session on every way out, signals and failures too
#   x_start_xvfb [SCREEN]  an X server on a free display, in DISPLAY once it takes clients
#   x_start_bus            a session bus, in DBUS_SESSION_BUS_ADDRESS for what starts after it
#   x_start_wm mutter|openbox   a window manager, once it manages the screen (mutter on a session
#                          bus: the session's, or else one of its own)
#   x_spawn NAME CMD...    CMD in a session of its own, output to $work/NAME.log; its pid in x_pid
#   x_end_all              ends every process started here, the last first; fails when one of
#                          them (or what it started) outlives its end
# and for the checks: wait_for CMD..., fail MESSAGE..., ended PID, window_named PATTERN,
# has_window PATTERN, focused WINDOW.
# Settings: wait_seconds and wait_step (how long wait_for tries, how often: 20 s, 0.05 s),
# fail_tag (said in every failure), x_window_options (xdotool search's, e.g. --onlyvisible).
#
# Every process started here is noted in $work/x-processes with its start time: the record holds
# across runs of a script (a server that one run starts and another ends), and a number that the
# system has given to another process since is never signalled. Each process leads a session of
# its own, so that what it starts is ended with it; a session's leader's number is not given to
# another process while any process of the session runs.

x_session_processes() { echo "$work/x-processes"; }

# Runs a command until it succeeds, for at most wait_seconds.
wait_for() {
  local deadline=$((SECONDS + ${wait_seconds:-20}))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep "${wait_step:-0.05}"
  done
}

# Says what failed and what the programs started here said, and ends the script.
fail() {
  echo "FAIL${fail_tag:+ ($fail_tag)}: $*" >&2
  local -a logs
  mapfile -t logs < <(awk -v work="$work" '!seen[$3]++ { print work "/" $3 ".log" }' \
    "$(x_session_processes)" 2>/dev/null)
  ((${#logs[@]} == 0)) || tail -n 20 "${logs[@]}" >&2 2>/dev/null
  exit 1
}

# A process's state, session and start time (in clock ticks since boot), from /proc.
x_stat() {
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  local -a fields
  read -ra fields <<<"${line##*) }"
  x_state=${fields[0]} x_session=${fields[3]} x_started=${fields[19]}
}
# The start time noted for a process started here; nothing for another.
x_noted_start() {
  awk -v pid="$1" '$1 == pid { start = $2 } END { print start }' "$(x_session_processes)" \
    2>/dev/null
}

# Whether a process runs: it exists and is no zombie, and where it was started here, it is still
# that one.
x_running() {
  x_stat "$1" && [[ $x_state != Z ]] || return 1
  local start
  start=$(x_noted_start "$1")
  [[ -z $start || $start == "$x_started" ]]
}
ended() { ! x_running "$1"; }

# The running processes of the session that a process started here leads (it among them).
x_members() {
  local leader=$1 start pid
  start=$(x_noted_start "$leader")
  local -a members=()
  for pid in $(pgrep -s "$leader"); do
    x_stat "$pid" || continue
    # The number is another process's now: the session is not ours.
    [[ $pid != "$leader" || $x_started == "$start" ]] || return 0
    [[ $x_state == Z || $x_session != "$leader" ]] || members+=("$pid")
  done
  echo "${members[@]}"
}

x_spawn() {
  local name=$1
  shift
  # Without job control a background command leads no group, and setsid makes it a session's
  # leader without a fork of its own: $! is the command.
  [[ $- != *m* ]] || fail "x_spawn needs a shell without job control"
  setsid "$@" </dev/null >>"$work/$name.log" 2>&1 &
  x_pid=$!
  x_stat "$x_pid" || x_started=0
  echo "$x_pid $x_started $name" >>"$(x_session_processes)"
  echo "x session: $name is pid $x_pid"
}

# Ends a process started here and what it started: TERM, then up to 10 s for all of them to end.
# What is left then is killed, and said: the script is to fail.
x_end() {
  local leader=$1 name=$2 deadline=$((SECONDS + 10))
  local -a members
  read -ra members <<<"$(x_members "$leader")"
  ((${#members[@]} == 0)) || kill -TERM "${members[@]}" 2>/dev/null
  while read -ra members <<<"$(x_members "$leader")" && ((${#members[@]})); do
    if ((SECONDS >= deadline)); then
      echo "FAIL: $name (pid $leader) outlived its end:" \
        "$(ps -o pid=,args= -p "$(IFS=,; echo "${members[*]}")" | tr '\n' ';')" >&2
      kill -KILL "${members[@]}" 2>/dev/null
      wait "$leader" 2>/dev/null
      return 1
    fi
    sleep 0.05
  done
  wait "$leader" 2>/dev/null  # a child of this shell: its status is collected
  return 0
}

x_end_all() {
  local record status=0 pid start name
  record=$(x_session_processes)
  [[ -s $record ]] || return 0
  while read -r pid start name; do
    x_end "$pid" "$name" || status=1
  done < <(tac "$record")
  rm -f "$record"
  return "$status"
}

# A file's first line is whole once it ends (a part of a display's number would name another).
x_line_written() { [[ $(tail -c 1 "$1" 2>/dev/null | od -An -tx1) == *0a* ]]; }

# The server picks a display number that is free and writes it once it listens; the first client
# that gets through shows that it is ready. It never resets: by default an X server starts anew
# whenever its last client has gone (the check for readiness, a program that ended), and on a
# loaded machine refuses the next client while it compiles its keymap again.
x_start_xvfb() {
  x_spawn xvfb Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp -noreset \
    3>"$work/display"
  wait_for x_line_written "$work/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  wait_for x_server_ready || fail "Xvfb on $DISPLAY accepts no client"
  unset QT_QPA_PLATFORM
}
x_server_ready() { xdotool getdisplaygeometry >/dev/null 2>&1; }

x_bus_address=
# A session bus, for the window manager alone (x_start_wm) or for everything (x_start_bus).
x_open_bus() {
  x_spawn bus dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus-address"
  wait_for x_line_written "$work/bus-address" || fail "the session bus did not start"
  x_bus_address=$(head -n 1 "$work/bus-address")
}
x_start_bus() {
  x_open_bus
  export DBUS_SESSION_BUS_ADDRESS=$x_bus_address
}

x_start_wm() {
  case $1 in
    mutter)
      [[ -n $x_bus_address ]] || x_open_bus
      DBUS_SESSION_BUS_ADDRESS=$x_bus_address x_spawn wm mutter --x11 --replace --sm-disable
      ;;
    openbox) x_spawn wm openbox --sm-disable ;;
    *) fail "unknown window manager $1" ;;
  esac
  wait_for x_wm_ready || fail "the window manager did not start"
}
x_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

x_window_options=()
window_named() { xdotool search "${x_window_options[@]}" --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n $(window_named "$1") ]]; }
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }

x_session_begin() {
  if [[ -z ${work:-} ]]; then
    work=$(mktemp -d)
    x_own_work=1
  fi
  export XDG_RUNTIME_DIR="$work/runtime"
  [[ -d $XDG_RUNTIME_DIR ]] || mkdir -m 700 "$XDG_RUNTIME_DIR"
  trap x_session_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}
# Runs on every way out and never stops half-way: a server left running would keep ctest's pipe
# open. A process that outlived its end fails the script.
x_session_end() {
  local status=$?
  trap '' INT TERM HUP
  set +e
  x_end_all || status=1
  [[ -z ${x_own_work:-} ]] || rm -rf "$work"
  exit "$status"
}
