#!/usr/bin/env bash
# Shell benchmarks under Xvfb (run by hand; prints one line per measure):
#   start   process start to the page's first command received, median of 10 starts (goal < 1 s)
#   invoke  page -> native -> page round trip of app_version, median of 1000 calls timed in the
#           page (goal < 1 ms)
#   memory  resident memory of the native process, idle 3 s after start (goal < 60 MB)
# Usage: bench/shell/shell_bench.sh <build directory>
# The WebKit sandbox and software GL switches below are set for the headless X server only.
set -euo pipefail
build=${1:?usage: shell_bench.sh <build directory>}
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

starts=()
for i in $(seq 10); do
  t0=$(date +%s%N)
  first=$("$exe" --exit-after-first-command)
  t1=$(date +%s%N)
  [ "$first" = vault_status ] || { echo "unexpected first command: $first" >&2; exit 1; }
  starts+=($(( (t1 - t0) / 1000000 )))
done
echo "start to first command: median $(printf '%s\n' "${starts[@]}" | median) ms over 10 starts (${starts[*]})"

echo "invoke round trip (app_version): median $("$probe" bench 1000) us per call (1000 calls in batches of 50; the page clock is coarse)"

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
