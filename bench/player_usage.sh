#!/usr/bin/env bash
# What the player costs while it shows a wallpaper on a 1920 x 1080 X11
# desktop: CPU per second of wall time and per frame (player and X server)
# and the player's resident memory, for the default wallpaper, the particle
# sample and a still one-picture scene; then, when mpv and ffmpeg are there,
# mpv playing a generated 1080p30 H.264 video on the same display, and the
# ratio of the two costs. A measurement, not a test: it prints figures.
#
#   bench/player_usage.sh PLAYER SCENE_TOOL STORM_JPG PARTICLES_DDS [SECONDS]
#
# The player runs at the default (Normal) priority on a private Xvfb with a
# private configuration directory; the user's settings and autostart entry
# are never touched. Set PERF=1 to record a perf profile of each run. On a
# software rasteriser the environment reaches Mesa too (LP_NUM_THREADS=N).
# COMPARE=/other/vellumine measures that player too, each scene right after
# ours (interleaved), for a side-by-side figure on a shared machine.
# NO_MPV=1 skips the video; SCENES="default ..." measures only those scenes.
set -euo pipefail

player=${1:?player executable}
scene_tool=${2:?vellumine-scene}
storm=$(realpath "${3:?storm.jpg}")
particles=$(realpath "${4:?particles.dds}")
seconds=${5:-20}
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
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Ten files on the desktop, shown by the player's icon view (the runs with
# VELLUMINE_NO_ICONS=1 leave the view out).
export HOME=$work/home XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME/Desktop"
for i in $(seq 10); do echo "file $i" > "$HOME/Desktop/file $i.txt"; done

ticks=$(getconf CLK_TCK)
# utime + stime of a process, all its threads included, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

frames_of() { cat "$1" 2>/dev/null || echo 0; }

# measure NAME EXECUTABLE [player arguments...]; an mpv run when NAME starts with "mpv"
measure() {
  local name=$1 program=$2
  shift 2
  local stats="$work/$name.frames"
  rm -f "$stats"
  if [[ $name == mpv* ]]; then
    "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  else
    VELLUMINE_FRAME_STATS=$stats "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  fi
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
  local p0 x0 t0 p1 x1 t1 f0 f1 rss max_rss=0 sum_rss=0 n=0
  f0=$(frames_of "$stats")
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
  f1=$(frames_of "$stats")
  local threads
  threads=$(ls "/proc/$player_pid/task" | wc -l)
  [ -n "$perf_pid" ] && wait "$perf_pid" || true

  local status=0
  if [[ $name == mpv* ]]; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  else
    "$program" --send close
    wait "$player_pid" || status=$?
  fi
  player_pid=""
  # mpv: the video's own rate (it plays every frame of a 30 fps file).
  local frames=$((f1 - f0))
  [[ $name == mpv* ]] && frames=-1

  awk -v name="$name" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
      -v avg="$((sum_rss / n))" -v max="$max_rss" -v threads="$threads" -v status="$status" \
      -v frames="$frames" 'BEGIN {
    wall = t1 - t0
    fps = frames >= 0 ? frames / wall : 30
    pms = 1000 * p / hz / wall
    xms = 1000 * x / hz / wall
    per_frame = 0
    if (fps > 0) per_frame = (pms + xms) / fps
    printf "%-22s CPU %6.1f ms/s (%5.1f%%) + X %5.1f ms/s = %6.1f ms/s   %5.1f fps  %5.2f ms/frame   " \
           "RSS avg %6.1f MiB, max %6.1f MiB   threads %d   exit %d\n",
           name, pms, pms / 10, xms, pms + xms, fps, per_frame,
           avg / 1024, max / 1024, threads, status
  }' | tee -a "$work/summary"
  if [ "${PERF:-0}" = 1 ]; then
    perf report -i "$work/$name.perf" --no-children --sort dso,symbol --stdio 2>/dev/null | grep -v '^#' |
      grep -v '^$' | head -n 25 > "$here/../build/player_usage_$name.perf.txt" || true
    echo "  profile: build/player_usage_$name.perf.txt"
  fi
}

echo "player_usage: ${seconds} s per scene after ${warmup} s of start-up, 1920x1080 Xvfb, priority Normal"
sed "s#@STORM_JPG@#$storm#" "$here/player_static_scene.json.in" > "$work/static.json"
"$scene_tool" build "$work/static.json" -o "$work/static.dds" >/dev/null
compare=${COMPARE:-}
for scene in ${SCENES:-default particles still-picture}; do
  args=()
  [ "$scene" = particles ] && args=(--scene "$particles")
  [ "$scene" = still-picture ] && args=(--scene "$work/static.dds")
  measure "$scene" "$player" "${args[@]}"
  if [ -n "$compare" ]; then measure "$scene (compare)" "$compare" "${args[@]}"; fi
done
# The icon view's own cost: the same scenes without it.
VELLUMINE_NO_ICONS=1 measure default-no-icons "$player"
VELLUMINE_NO_ICONS=1 measure still-no-icons "$player" --scene "$work/static.dds"

have_video_tools() { command -v mpv >/dev/null && command -v ffmpeg >/dev/null; }
# The setup for the video: installed from the distribution when we may.
if [ "${NO_MPV:-0}" != 1 ] && ! have_video_tools && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y --no-install-recommends mpv ffmpeg >/dev/null 2>&1 || true
fi
if [ "${NO_MPV:-0}" != 1 ] && have_video_tools; then
  # A generated 1080p30 H.264 clip long enough for the measurement, looped.
  video="$work/video.mp4"
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t 20 -c:v libx264 -preset veryfast \
         -pix_fmt yuv420p "$video"
  measure mpv mpv --no-config --vo=gpu --gpu-context=x11egl --hwdec=no --loop=inf --fullscreen --no-audio --really-quiet "$video"
  awk '$1 == "default" { split($0, a, "= *"); split(a[2], b, " "); ours = b[1] }
       $1 == "mpv" { split($0, a, "= *"); split(a[2], b, " "); theirs = b[1] }
       END { if (theirs > 0) printf "default wallpaper / mpv 1080p30: %.2f (player + X server, CPU ms per second)\n", ours / theirs }' \
      "$work/summary"
else
  echo "player_usage: the video comparison is skipped (NO_MPV=1, or mpv or ffmpeg missing)"
fi
