#!/usr/bin/env bash
# Shell benchmarks under Xvfb (run by hand; prints one line per measure):
#   start   process start to the page's first command received, median of 10 starts (goal < 1 s)
#   invoke  page -> native -> page round trip of app_version, median of 1000 calls timed in the
#           page (goal < 1 ms)
#   memory  resident memory of the native process, idle 3 s after start (its goal is on the PSS)
#   pss     proportional set size, idle 5 s after the page is up, median of 3 starts: of the
#           native process (goal < 60 MB) and of all the wallet's processes, the native one and
#           WebKit's network and web processes it starts (goal < 150 MB), with each process's figure
#   store   Lock (vault_lock) pressed in the page every 10 ms while a 64 MiB provider_intake_store
#           (an 89 MB message) is in flight, against Lock idle, timed in the page (goals: of 20
#           presses spread over the store, the median within 50 ms of an idle Lock and the worst
#           within 100 ms; the worst of all presses is printed too), the longest stall of the
#           window's main loop during the store, from a 5 ms GLib timeout's lateness (goal <= 50
#           ms), and the window's peak resident
#           memory during the store above what it held when the store began (goal within 2x the
#           blob); 3 runs (VELK_STORE_RUNS sets another count)
#   swaplist Lock pressed in the page while it loads a history of 10,000 vault swaps
#           (bench_shell_swap_list: 20 loads, one Lock in each at an even step through the list's
#           time), against Lock idle (goal: within 50 ms of an idle Lock); Keep-alive pressed every
#           10 ms through one more load and the main loop's longest stall then. The swaps are signed
#           by tests/crosscheck/swap (`npm ci` there once); VELK_BENCH_SWAPS sets another count
# Usage: bench/shell/shell_bench.sh <build directory> [start|invoke|memory|pss|store|swaplist ...]
#        (all by default)
# The WebKit sandbox and software GL switches below are set for the headless X server only.
set -euo pipefail
build=${1:?usage: shell_bench.sh <build directory> [start|invoke|memory|pss|store|swaplist ...]}
shift
measures=" ${*:-start invoke memory pss store swaplist} "
want() { [[ $measures == *" $1 "* ]]; }
exe=$build/startup/velk-wallet
probe=$build/tests/shell/velk_shell_probe
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/run" && chmod 700 "$tmp/run"
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config
export XDG_RUNTIME_DIR=$tmp/run NO_AT_BRIDGE=1
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 LIBGL_ALWAYS_SOFTWARE=1

Xvfb :$((300 + $$ % 20000)) -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$tmp"' EXIT
export DISPLAY=:$((300 + $$ % 20000))
sleep 1

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

if want start; then
starts=()
for i in $(seq 10); do
  t0=$(date +%s%N)
  first=$("$exe" --exit-after-first-command)
  t1=$(date +%s%N)
  [ "$first" = vault_status ] || { echo "unexpected first command: $first" >&2; exit 1; }
  starts+=($(( (t1 - t0) / 1000000 )))
done
echo "start to first command: median $(printf '%s\n' "${starts[@]}" | median) ms over 10 starts (${starts[*]})"
fi

if want invoke; then
echo "invoke round trip (app_version): median $("$probe" bench 1000) us per call (1000 calls in batches of 50; the page clock is coarse)"
fi

if want memory; then
"$exe" &
pid=$!
sleep 3
rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
# For comparison: the proportional share (library pages shared with WebKit's processes counted
# once across them) and the memory private to this process.
pss=$(awk '/^Pss:/ {print $2}' /proc/$pid/smaps_rollup)
private=$(awk '/^Private_(Clean|Dirty):/ {n += $2} END {print n}' /proc/$pid/smaps_rollup)
kill $pid
wait $pid 2>/dev/null || true
echo "idle resident memory of the native process: $((rss / 1024)) MB ($rss kB);" \
     "proportional $((pss / 1024)) MB, private $((private / 1024)) MB"
fi

# Proportional set sizes (kB) of a process and of every process under it, one "pid name kB" line
# each, the given process first.
pss_tree() {
  local pid=$1 child name pss
  # A process may end while it is read: it is left out.
  name=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 0
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null) || return 0
  [ -n "$pss" ] || return 0
  echo "$pid $(basename "$name") $pss"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    pss_tree "$child"
  done
}

# One start: waits for WebKit's web process (the page is loaded in it), then 5 s idle. Appends
# "native total" (kB) to pss.sums and each process's figure to pss.log.
pss_once() {
  "$exe" >/dev/null &
  local pid=$! i tree others
  for i in $(seq 100); do
    pss_tree $pid | grep -q WebKitWebProcess && break
    sleep 0.1
  done
  sleep 5
  tree=$(pss_tree $pid)
  # Other WebKit processes on the machine share the libraries' pages and lower the figures.
  others=$(pgrep -c -f '^/usr/lib/[^ ]*/webkit2gtk-4\.1/WebKit' || true)
  others=$((others - $(echo "$tree" | grep -c ' WebKit' || true)))
  kill $pid
  wait $pid 2>/dev/null || true
  # WebKit's processes leave shortly after; until they have, they share the next start's pages.
  for i in $(seq 100); do
    echo "$tree" | awk '{print $1}' | while read -r p; do [ -e "/proc/$p" ] && echo "$p"; done | grep -q . || break
    sleep 0.1
  done
  echo "$tree" | awk -v others="$others" '{printf "%s %.0f MB; ", $2, $3 / 1024}
    END {if (others > 0) printf "(%d other WebKit processes were running)", others; print ""}' >>"$tmp/pss.log"
  echo "$tree" | awk 'NR == 1 {n = $3} {t += $3} END {print n, t}' >>"$tmp/pss.sums"
}

if want pss; then
for i in 1 2 3; do pss_once; done
native=$(awk '{print $1}' "$tmp/pss.sums" | median)
total=$(awk '{print $2}' "$tmp/pss.sums" | median)
echo "idle proportional set size, median of 3 starts: native process $(((native + 512) / 1024)) MB ($native kB);" \
     "all the wallet's processes $(((total + 512) / 1024)) MB ($total kB)"
sed 's/^/  /' "$tmp/pss.log"
fi

if want store; then
# Each run stores a new random blob under this run's HOME; the page's clock is coarse (1 ms).
for i in $(seq "${VELK_STORE_RUNS:-3}"); do
  rm -rf "$tmp/data/org.uvelk.wallet/provider-blobs"
  "$probe" store >"$tmp/store.$i.json"
done
python3 - "$tmp"/store.*.json <<'PY'
import json, statistics, sys
for path in sys.argv[1:]:
    run = json.load(open(path))
    idle, during = run["idle"], run["during"]
    base = statistics.median(idle)
    worst = max(during)
    # 20 presses spread evenly over the store, as a person might press.
    twenty = [during[int(i * len(during) / 20)] for i in range(20)] if len(during) >= 20 else during
    print(f"store of {run['message_bytes'] / 1e6:.0f} MB: {run['stored']}, {run['store_ms']:.0f} ms "
          f"(the page's own JSON text and first post {run['post_ms']:.0f} ms); Lock idle median {base:.1f} ms "
          f"(max {max(idle):.1f}), during the store median {statistics.median(during):.1f} ms, first {during[0]:.1f}, "
          f"max {worst:.1f} ms over {len(during)} presses: {worst - base:.1f} ms above idle "
          f"({worst / max(base, 1.0):.1f}x the idle median, taken as at least 1 ms); of 20 presses spread over "
          f"the store: median {statistics.median(twenty) - base:.1f} ms and worst {max(twenty) - base:.1f} ms above "
          f"idle; "
          f"longest main-loop stall {run['longest_stall_ms']:.1f} ms; the window's peak "
          f"{(run['peak_kb'] - run['resident_begin_kb']) / 1024:.0f} MiB above its memory when the store began "
          f"({(run['peak_kb'] - run['resident_begin_kb']) / 65536:.2f}x the blob)")
PY
fi

if want swaplist; then
"$build/bench/shell/bench_shell_swap_list" >"$tmp/swaplist.json"
python3 - "$tmp/swaplist.json" <<'PY'
import json, statistics, sys
run = json.load(open(sys.argv[1]))
idle, during, alive = run["idle"], run["during"], run["keep_alive"]
base = statistics.median(idle)
print(f"swap list of {run['rows']} rows: {statistics.median(run['list_ms']):.0f} ms from the call to its rows read "
      f"({', '.join(f'{t:.0f}' for t in run['list_ms'])}); Lock idle median {base:.1f} ms (max {max(idle):.1f}); "
      f"one Lock in each of 20 loads: median {statistics.median(during):.1f} ms, max {max(during):.1f} ms, "
      f"{max(during) - base:.1f} ms above the idle median ({run['listed']} loads listed, {run['refused']} ended by "
      f"the Lock before the wallet had read the swaps); Keep-alive every 10 ms through a load: median "
      f"{statistics.median(alive):.1f} ms, max {max(alive):.1f} ms over {len(alive)} presses; longest main-loop "
      f"stall {run['longest_stall_ms']:.1f} ms")
PY
fi
