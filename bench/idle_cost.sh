#!/bin/sh
# Idle cost of the program beside a bare web view window (bench/bare_webview.cpp: one GTK
# window, one web view, a static page of the main window's size), in one run under Xvfb with
# openbox, a tray host (tests/real/kelvo_sni_watcher; without one a hidden start shows the main
# window) and a private D-Bus session. The program has the canned agent as its server, with its
# folders in a temporary home. For each of the two, after SETTLE_SECONDS (default 15; start-up
# work and the first page loads die down) and over IDLE_SECONDS (default 20):
#   hidden  - every window hidden (the program started with --hidden), measured after
#             HIDDEN_SETTLE_SECONDS instead (default 45): the web engine collects the garbage
#             of the pages' loading once, 20 to 40 s after they loaded (a full collection, its
#             sweeping and the allocator's giving back of memory after it, some 40 wake-ups in
#             all), and nothing after it; what is measured is what the program costs while it
#             stays hidden, as at log-in for hours;
#   shown   - the main window shown and focused (the program at its sign-in view);
#   replies - after twenty chat replies (the program signed in through its sign-in view, each
#             message typed into the composer and answered by the canned agent; the bare
#             window's page given twenty turns of a question and a reply of a few paragraphs);
#   reduced - the program started again, signed in, its main window shown with the desktop's
#             animations off (gtk-enable-animations=0: the pages see reduced motion), beside the
#             bare window shown;
# the whole process tree's CPU (per cent of one core), wake-ups a second (voluntary and
# involuntary context switches of every thread) and PSS (MiB, /proc/PID/smaps_rollup); for the
# program's shown cases also the frames its main page drew with WebGL a second and the tree's CPU
# milliseconds per frame (load on the machine lengthens each frame far less than it changes the
# CPU share). The frames are counted in the page (bench/page_frames.mjs, through the web
# engine's remote inspector on a loopback port, which both programs run with).
# CPU time is each thread's run time from /proc/PID/task/TID/schedstat (nanoseconds) where the
# kernel keeps it, else utime + stime from .../stat (clock ticks). PSS counts shared pages in
# proportion to every process mapping them, so other web engine processes on the machine
# lower it. The threads that woke most are listed after the table.
# BENCH_CPUS=LIST (cores as taskset takes them, e.g. 6,7) runs both programs, and every process
# they start, on those cores only; BENCH_HOG=1 with it keeps every other core busy meanwhile with
# a CPU hog (stress-ng --cpu), as a user's other programs do. BENCH_ONLY=hidden measures the
# hidden case alone (of both programs), for repeating it.
# Usage: bench/idle_cost.sh [BUILD_DIR]   (KELVO_PROGRAM=path measures another build of kelvo;
# `make bench` runs it on a Release build, build-bench/)
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../tests/real/lib
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session \
    --config-file="$lib/session-bus.conf" -- sh "$0" "$build"
fi

kelvo=${KELVO_PROGRAM:-$build/src/kelvo}
bare=$build/bench/kelvo_bench_bare_webview
seconds=${IDLE_SECONDS:-20}
settle=${SETTLE_SECONDS:-15}
hidden_settle=${HIDDEN_SETTLE_SECONDS:-45}
ticks=$(getconf CLK_TCK)
# The page counter's Node.js (the pages' own) and the inspector's port.
PATH="$("$here/../scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"

. "$lib/private_home.sh"
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "idle_cost: $*" >&2
  cat "$work/kelvo.out" >&2 2>/dev/null || true
  exit 1
}
. "$lib/wait_for.sh"

# The cores the programs run on (`pinned`: the command that starts a program there) and the hog.
pinned=""
where="on every core"
if [ -n "${BENCH_CPUS:-}" ]; then
  taskset -c "$BENCH_CPUS" true || fail "BENCH_CPUS=$BENCH_CPUS: not a list of this machine's cores"
  pinned="taskset -c $BENCH_CPUS"
  where="on cores $BENCH_CPUS"
fi
if [ -n "${BENCH_HOG:-}" ]; then
  [ -n "$pinned" ] || fail "BENCH_HOG needs BENCH_CPUS: the hog works on the other cores"
  # Every online core that is not one of BENCH_CPUS.
  others=$(awk -v pinned="$BENCH_CPUS" -v online="$(cat /sys/devices/system/cpu/online)" '
    function expand(list, set,   parts, n, i, r) {
      n = split(list, parts, ",")
      for (i = 1; i <= n; ++i) { if (split(parts[i], r, "-") == 2) for (c = r[1]; c <= r[2]; ++c) set[c] = 1; else set[parts[i]] = 1 }
    }
    BEGIN {
      expand(pinned, mine); expand(online, all)
      for (c in all) if (!(c in mine)) { list = list (list ? "," : "") c; ++count }
      if (count) print count, list
    }')
  [ -n "$others" ] || fail "BENCH_HOG: no core is left beside BENCH_CPUS=$BENCH_CPUS"
  stress-ng --cpu "${others%% *}" --taskset "${others#* }" --quiet >/dev/null 2>&1 &
  pids="$pids $!"
  where="$where, a CPU hog (stress-ng --cpu) on cores ${others#* }"
fi

# tree PID: PID and every process descending from it.
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1; grown = 1
      while (grown) { grown = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } }
      for (p in keep) print p
    }'
}

# sample PID: one line per thread of the tree: "PID/TID cpu-nanoseconds context-switches name".
sample() {
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      [ -r "$t/status" ] || continue
      if [ -r "$t/schedstat" ]; then
        cpu=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
      else
        cpu=$(sed 's/.*) //' "$t/stat" 2>/dev/null | awk -v hz="$ticks" '{ printf "%.0f", ($12 + $13) * 1e9 / hz }') ||
          continue
      fi
      switches=$(awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null) ||
        continue
      name=$(tr ' ' _ <"$t/comm" 2>/dev/null) || continue
      [ -n "$cpu" ] && echo "$p/${t##*/} $cpu $switches $name"
    done
  done
}

# pss PID: the tree's proportional set size in MiB.
pss() {
  for p in $(tree "$1"); do
    awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null || true
  done | awk '{ kb += $1 } END { printf "%.1f", kb / 1024 }'
}

# frames URL: "FRAMES DRAWS MS" counted so far in the page URL of the program under test, and
# the page's clock.
frames() { node "$here/page_frames.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" "$1" || fail "no frame count of $1"; }

# measure NAME PID [PAGE-URL]: waits SETTLE_SECONDS (HIDDEN_SETTLE_SECONDS for a hidden case),
# then samples the tree over IDLE_SECONDS and appends "NAME cpu-percent wake-ups-a-second pss-MiB
# frames-a-second cpu-ms-a-frame" to the results (the last two "-" without a page, or when the
# page drew nothing). The frames a second are counted over the page's own clock between its two
# counts (reading the tree's threads takes a while on a busy machine), the milliseconds a frame
# are the tree's CPU milliseconds a second over them. Threads that end during the interval are
# not counted.
measure() {
  case "$1" in
    *-hidden) sleep "$hidden_settle" ;;
    *) sleep "$settle" ;;
  esac
  kill -0 "$2" || fail "$1: the process ended"
  drawn="- -"
  [ -z "${3:-}" ] || drawn=$(frames "$3")
  sample "$2" >"$work/before"
  sleep "$seconds"
  sample "$2" >"$work/after"
  [ -z "${3:-}" ] || drawn="$drawn $(frames "$3")"
  awk -v s="$seconds" -v name="$1" -v pss="$(pss "$2")" -v drawn="$drawn" '
    NR == FNR { cpu[$1] = $2; sw[$1] = $3; next }
    { c += $2 - cpu[$1]; w += $3 - sw[$1] }
    END {
      split(drawn, d, " "); n = d[4] - d[1]; page = (d[6] - d[3]) / 1000
      printf "%s %.3f %.2f %s", name, c / (s * 1e7), w / s, pss
      if (n > 0 && page > 0) printf " %.1f %.1f\n", n / page, c / 1e6 / s / (n / page); else printf " - -\n"
    }' "$work/before" "$work/after" >>"$work/results"
  # Where the memory is: each process of the tree with its PSS and, in brackets, the pages only
  # it maps (private: unlike PSS, not lowered by other processes that map the same libraries).
  for p in $(tree "$2"); do
    kb=$(awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { own += $2 } END { if (pss != "") print pss, own }' \
      /proc/"$p"/smaps_rollup 2>/dev/null) || continue
    [ -n "$kb" ] && printf '%s %s\n' "$(tr ' ' _ <"/proc/$p/comm")" "$(echo "$kb" | awk '{ printf "%.1f (%.1f)", $1 / 1024, $2 / 1024 }')"
  done | sort | awk -v phase="$1" '{ list = list (list ? ", " : "") $1 " " $2 " " $3 }
    END { printf "%s, PSS (private) MiB by process: %s\n", phase, list }' >>"$work/memory"
  # The threads that woke most, for finding where the cost is.
  awk -v s="$seconds" -v phase="$1" '
    NR == FNR { sw[$1] = $3; next }
    { w = ($3 - sw[$1]) / s; if (w > 0) printf "%.2f %s\n", w, $4 }' "$work/before" "$work/after" |
    sort -rn | head -8 | awk -v phase="$1" '{ list = list (list ? ", " : "") $2 " " $1 "/s" }
      END { printf "%s, busiest threads: %s\n", phase, list ? list : "none" }' >>"$work/threads"
}

# stop PID: ends the process and waits until its whole tree is gone.
stop() {
  family=$(tree "$1")
  kill "$1"
  wait "$1" 2>/dev/null || true
  for p in $family; do
    i=0
    while kill -0 "$p" 2>/dev/null && [ "$i" -lt 50 ]; do i=$((i + 1)); sleep 0.1; done
  done
}

focus() { wait_until "the window $1" xdotool search --onlyvisible --name "$1"; xdotool windowactivate --sync "$(xdotool search --onlyvisible --name "$1" | head -1)"; }

: >"$work/results"
start_window_manager

# The tray host, the canned agent and an empty keyring: the program starts at its sign-in view.
"$build/tests/real/kelvo_sni_watcher" >/dev/null 2>&1 &
pids="$pids $!"
wait_until "the tray host" gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetNameOwner \
  org.kde.StatusNotifierWatcher
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
hosted=$(sed -n 's/^KELVO_DEFAULT_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")

# The program: hidden, then its main window shown by a second launch and focused.
page=kelvo://app/index.html
$pinned "$kelvo" --hidden >"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
measure program-hidden "$program"
! xdotool search --onlyvisible --name '^Kelvo$' >/dev/null || fail "the hidden program shows a window"
hidden_only() { [ "${BENCH_ONLY:-}" = hidden ]; }
if hidden_only; then stop "$program"; else
timeout 20 "$kelvo" || fail "the second launch failed"
focus '^Kelvo$'
measure program-shown "$program" "$page"
# Signed in, past the tour that opens for a new user (Escape gives the composer the focus),
# twenty messages typed and sent, each reply streamed before the next message.
sign_in_through_the_view
sleep 3
xdotool key --clearmodifiers Escape
sleep 1
turn=1  # not $i: wait_until counts in it
while [ "$turn" -le 20 ]; do
  message="Message $turn of the memory run"
  xdotool type --clearmodifiers --delay 5 "$message"
  xdotool key --clearmodifiers Return
  wait_until "the request of message $turn" grep -qxF "POST /chat/stream message=\"$message\"" "$work/agent.out"
  sleep 1.5
  turn=$((turn + 1))
done
measure program-replies "$program" "$page"
stop "$program"

# The program again, signed in, with the desktop's animations off, its main window shown.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=0\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
rm -f "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
$pinned "$kelvo" --hidden >>"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
wait_until "the program to listen again" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
timeout 20 "$kelvo" || fail "the second launch failed"
focus '^Kelvo$'
measure program-reduced "$program" "$page"
stop "$program"
rm "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
fi

# The bare window: hidden, then shown (SIGUSR1) and focused.
$pinned "$bare" --hidden >"$work/bare.out" 2>&1 &
baseline=$!
pids="$pids $baseline"
wait_until "the bare window's page" grep -qx ready "$work/bare.out"
measure bare-hidden "$baseline"
if ! hidden_only; then
kill -USR1 "$baseline"
focus '^Bare web view$'
measure bare-shown "$baseline"
echo "bare-reduced $(grep '^bare-shown ' "$work/results" | cut -d' ' -f2-)" >>"$work/results"
kill -USR2 "$baseline"
measure bare-replies "$baseline"
fi
stop "$baseline"

awk -v s="$seconds" -v where="$where" -v type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" '
  { cpu[$1] = $2; wake[$1] = $3; mem[$1] = $4; fps[$1] = $5; ms[$1] = $6 }
  function ratio(a, b) { return b > 0 ? sprintf("%.2fx", a / b) : "-" }
  END {
    printf "idle cost over %d s, whole process tree (program / bare web view window), %s build, %s\n", s,
      type ? type : "unknown", where
    printf "%-7s %-34s %-34s %-30s %s\n", "", "CPU % of a core", "wake-ups a second", "PSS MiB",
      "program frames/s, CPU ms/frame"
    split("hidden shown replies reduced", states, " ")
    for (i = 1; i <= 4; ++i) {
      st = states[i]; p = "program-" st; b = "bare-" st
      if (!(p in cpu)) continue  # not measured (BENCH_ONLY)
      printf "%-7s %7.3f / %7.3f = %-14s %8.2f / %8.2f = %-12s %7.1f / %7.1f = %-6s %8s %8s\n", st,
        cpu[p], cpu[b], ratio(cpu[p], cpu[b]), wake[p], wake[b], ratio(wake[p], wake[b]),
        mem[p], mem[b], ratio(mem[p], mem[b]), fps[p], ms[p]
    }
    limit = 1.2 * wake["bare-hidden"] + 1
    printf "goal hidden wake-ups <= 1.2 x bare + 1 = %.2f a second: %s\n", limit,
      wake["program-hidden"] <= limit ? "met" : "NOT met"
    printf "goal hidden CPU < 0.2 %% of a core: %s\n", cpu["program-hidden"] < 0.2 ? "met" : "NOT met"
    printf "goal hidden PSS <= 1.4 x bare: %s\n", mem["program-hidden"] <= 1.4 * mem["bare-hidden"] ? "met" : "NOT met"
    if ("program-shown" in cpu)
      printf "goal shown CPU <= 25 %% of a core: %s; reduced motion <= 5 %%: %s\n",
        cpu["program-shown"] <= 25 ? "met" : "NOT met", cpu["program-reduced"] <= 5 ? "met" : "NOT met"
  }' "$work/results"
cat "$work/threads" "$work/memory"
