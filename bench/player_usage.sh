#!/usr/bin/env bash
# What the player costs while it shows a wallpaper on a 1920 x 1080 X11
# desktop: CPU time per second of wall time (player and X server) and the
# player's resident memory, for the default wallpaper and for a still
# one-picture scene. A measurement, not a test: it prints figures.
#
#   bench/player_usage.sh PLAYER SCENE_TOOL STORM_JPG [SECONDS]
#
# The player runs at the default (Normal) priority on a private Xvfb with a
# private configuration directory; the user's settings and autostart entry
# are never touched. Set PERF=1 to record a perf profile of each run. On a
# software rasteriser the environment reaches Mesa too (LP_NUM_THREADS=N).
set -euo pipefail

player=${1:?player executable}
scene_tool=${2:?vellumine-scene}
storm=$(realpath "${3:?storm.jpg}")
seconds=${4:-20}
warmup=3
here=$(cd "$(dirname "$0")" && pwd)

command -v Xvfb >/dev/null || { echo "player_usage: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vellumine-usage-XXXXXX")
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private display: Xvfb writes the number it picked once it accepts connections.
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "player_usage: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data
unset VELLUMINE_FORCE_2X
mkdir -p "$XDG_CONFIG_HOME"
# Ten files on the desktop, shown by the player's icon view (the runs with
# VELLUMINE_NO_ICONS=1 leave the view out).
export HOME=$work/home XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME/Desktop"
for i in $(seq 10); do echo "file $i" > "$HOME/Desktop/file $i.txt"; done

ticks=$(getconf CLK_TCK)
# utime + stime of a process, all its threads included, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# measure NAME [player arguments...]
measure() {
  local name=$1
  shift
  "$player" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  player_pid=$!
  sleep "$warmup"
  if ! kill -0 "$player_pid" 2>/dev/null; then
    echo "player_usage: the player ended early:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  local perf_pid=""
  if [ "${PERF:-0}" = 1 ]; then
    perf record -g -p "$player_pid" -o "$work/$name.perf" -- sleep "$seconds" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  local p0 x0 t0 p1 x1 t1 rss max_rss=0 sum_rss=0 n=0
  p0=$(cpu_ticks "$player_pid")
  x0=$(cpu_ticks "$xvfb_pid")
  t0=$(date +%s.%N)
  for _ in $(seq "$seconds"); do
    sleep 1
    rss=$(rss_kib "$player_pid")
    sum_rss=$((sum_rss + rss))
    n=$((n + 1))
    [ "$rss" -gt "$max_rss" ] && max_rss=$rss
  done
  p1=$(cpu_ticks "$player_pid")
  x1=$(cpu_ticks "$xvfb_pid")
  t1=$(date +%s.%N)
  local threads
  threads=$(ls "/proc/$player_pid/task" | wc -l)
  [ -n "$perf_pid" ] && wait "$perf_pid" || true

  "$player" --send close
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""

  awk -v name="$name" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
      -v avg="$((sum_rss / n))" -v max="$max_rss" -v threads="$threads" -v status="$status" 'BEGIN {
    wall = t1 - t0
    printf "%-18s player CPU %6.1f ms/s (%5.1f%% of one core)   X server CPU %6.1f ms/s   " \
           "RSS avg %6.1f MiB, max %6.1f MiB   threads %d   exit %d\n",
           name, 1000 * p / hz / wall, 100 * p / hz / wall, 1000 * x / hz / wall,
           avg / 1024, max / 1024, threads, status
  }'
  if [ "${PERF:-0}" = 1 ]; then
    perf report -i "$work/$name.perf" --no-children --sort dso,symbol --stdio 2>/dev/null | grep -v '^#' |
      grep -v '^$' | head -n 25 > "$here/../build/player_usage_$name.perf.txt" || true
    echo "  profile: build/player_usage_$name.perf.txt"
  fi
}

echo "player_usage: ${seconds} s per scene after ${warmup} s of start-up, 1920x1080 Xvfb, priority Normal"
measure default
VELLUMINE_NO_ICONS=1 measure default-no-icons
sed "s#@STORM_JPG@#$storm#" "$here/player_static_scene.json.in" > "$work/static.json"
"$scene_tool" build "$work/static.json" -o "$work/static.dds" >/dev/null
measure still-picture --scene "$work/static.dds"
VELLUMINE_NO_ICONS=1 measure still-no-icons --scene "$work/static.dds"
