#!/bin/sh
# The program's threads, seen from outside while it runs hidden under Xvfb with a private
# session bus that also serves as its system bus:
# - every thread of the process has the 1 ns timer slack, those started before set-up included;
# - a program that may raise its voice thread's priority itself runs it at nice -5;
# - one that may not (CAP_SYS_NICE dropped as root, or a user's RLIMIT_NICE below 25) asks the
#   priority broker on the system bus: with none there, one Warn line in kelvo.log says both
#   refusals; with a broker (a stand-in that grants everything), it gets the voice thread's id
#   and -5 and nothing is logged.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"

work=$(mktemp -d)
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*" >&2
  cat "$work/kelvo.out" "${log:-}" >&2 2>/dev/null || true
  exit 1
}
. "$here/lib/wait_for.sh"

# A fresh home for each start: a new folder, since the web engine's processes of the program
# stopped before may still be writing into the last one.
fresh_home() {
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state"
  log=$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log
}
# start [WRAPPER...]: the program, hidden, until it listens for a second launch; sets $program.
start() {
  fresh_home
  "$@" "$kelvo" --hidden >"$work/kelvo.out" 2>&1 &
  program=$!
  pids="$pids $program"
  wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
  wait_until "the voice thread" voice_thread
}
stop() { kill "$program"; wait "$program" 2>/dev/null || true; }
voice_thread() { grep -lx kelvo-voice /proc/"$program"/task/*/comm | head -1 | cut -d/ -f5 | grep .; }
# The nice value of thread $1 of the program (field 19 of stat, after the name).
nice_of() { sed 's/.*) //' /proc/"$program"/task/"$1"/stat | cut -d' ' -f17; }

start
# The slack of a thread is read from /proc/TID (the task folders do not show it). A thread
# that ends between the listing and the read (a short-lived worker) has nothing left to check.
# A realtime thread (the web engine raises its message threads where it may, as root does) has
# no slack at all: the kernel shows 0 for it whatever was set. Its policy is field 41 of stat,
# the 39th after the name.
for t in /proc/"$program"/task/*; do
  slack=$(cat /proc/"${t##*/}"/timerslack_ns 2>/dev/null) || continue
  policy=$(sed 's/.*) //' "$t/stat" 2>/dev/null | cut -d' ' -f39) || continue
  case $policy in 1 | 2) continue ;; esac  # SCHED_FIFO, SCHED_RR
  [ "$slack" = 1 ] || fail "thread $(cat "$t/comm") (${t##*/}) has a timer slack of $slack ns"
done
privileged=no
if [ "$(id -u)" = 0 ] || [ "$(ulimit -e)" -ge 25 ]; then privileged=yes; fi
if [ "$privileged" = yes ]; then
  voice=$(voice_thread)
  [ "$(nice_of "$voice")" = -5 ] || fail "the voice thread runs at nice $(nice_of "$voice")"
fi
stop

# Without the right to raise it: as root, CAP_SYS_NICE leaves the bounding set.
unprivileged=""
if [ "$(id -u)" = 0 ]; then unprivileged="setpriv --bounding-set -sys_nice"
elif [ "$(ulimit -e)" -ge 25 ]; then
  echo "program threads: RLIMIT_NICE lets this user raise priorities; the broker is not checked"
  exit 0
fi

# No broker on the system bus.
start $unprivileged
expected="WARN  kelvo_desktop_lib::power: thread priority failed: Permission denied; RealtimeKit: The name org.freedesktop.RealtimeKit1 was not provided by any .service files"
wait_until "the priority warning" grep -qF "$expected" "$log"
stop

# A broker that grants the request.
"$build/tests/real/kelvo_realtimekit_standin" >"$work/broker.out" 2>&1 &
pids="$pids $!"
daemon_log "$work/broker.out"
wait_until "the broker" grep -qx owned "$work/broker.out"
start $unprivileged
voice=$(voice_thread)
wait_until "the broker's request" grep -qx "MakeThreadHighPriority $program $voice -5" "$work/broker.out"
# The voice thread logs a refusal before it waits for its first command (in a futex, where
# the broker's reply never leaves it), and the log is whole once the program has ended.
wait_until "the voice thread to wait for commands" grep -q futex /proc/"$program"/task/"$voice"/wchan
stop
! grep -q "thread priority failed" "$log" 2>/dev/null || fail "a granted request was logged as failed"
echo "program threads: all checks passed"
