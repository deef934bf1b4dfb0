#!/bin/sh
# Makes a 60-second 1280 x 720 H.264 MP4 in the build folder (once) and compares grabbing its
# frame at 30 seconds through LoadFromFile with the ffmpeg command.
#   bench/frame_grab_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:?usage: frame_grab_bench.sh BUILD_DIR [RUNS]}
runs=${2:-7}
movie="$build/bench/frame_grab_60s_720p.mp4"
if [ ! -f "$movie" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$movie"
fi
"$build/bench/frame_grab_bench" "$movie" "$runs"
