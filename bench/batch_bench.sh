#!/bin/sh
# framewright batch over 500 pictures of mixed formats, some damaged, with --jobs 2 and with
# --jobs 1: the best time of each over RUNS runs, and the ratio. The pictures are made once in the
# build folder from the test fixtures (ImageMagick enlarges them so that decoding, not starting a
# file, dominates); the damaged ones are fixtures as they are.
#   bench/batch_bench.sh BUILD_DIR [RUNS]
# Others may use the machine at the same time: a ratio below 2 on 2 cores may be their doing.
set -eu
build=${1:?usage: batch_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$here/tests/fixtures"
framewright="$build/tools/framewright/framewright"
convert=/usr/bin/convert
work="$build/bench/batch"
pictures="$work/pictures"
export FRAMEWRIGHT_REGISTRY="$work/registry" XDG_CACHE_HOME="$work/cache"

# Sources: (format, fixture, size), each copied under many names.
make_sources() {
  mkdir -p "$work/sources"
  "$convert" "$fixtures/jpeg/hopper.jpg" -resize 2048x2048 -quality 90 "$work/sources/photo.jpg"
  "$convert" "$fixtures/png/basn2c08.png" -resize 1024x1024 "$work/sources/art.png"
  "$convert" "$fixtures/bmp/g/pal8.bmp" -resize 1270x640 BMP3:"$work/sources/scan.bmp"
  "$convert" "$fixtures/tga/200x32_rgb_tl_rle.tga" -resize 2000x320 "$work/sources/strip.tga"
  "$convert" "$fixtures/jpeg/hopper_gray.jpg" -resize 1024x1024 -compress none \
    "$work/sources/page.tif"
}

make_pictures() {
  rm -rf "$pictures"
  mkdir -p "$pictures"
  i=0
  while [ $i -lt 480 ]; do
    for source in photo.jpg art.png scan.bmp strip.tga page.tif; do
      [ $i -lt 480 ] || break
      cp "$work/sources/$source" "$pictures/$(printf '%03d' $i)-$source"
      i=$((i + 1))
    done
  done
  i=0
  while [ $i -lt 20 ]; do
    for damaged in bmp/b/badwidth.bmp bmp/b/shortfile.bmp bmp/b/reallybig.bmp jpeg/truncated_jpeg.jpg; do
      [ $i -lt 20 ] || break
      cp "$fixtures/$damaged" "$pictures/damaged-$(printf '%02d' $i)-$(basename "$damaged")"
      i=$((i + 1))
    done
  done
}

if [ ! -f "$work/sources/page.tif" ]; then make_sources; fi
if [ "$(ls "$pictures" 2>/dev/null | wc -l)" -ne 500 ]; then make_pictures; fi

now() { date +%s.%N; }

# One run; prints its seconds. Checks what the issue asks of it: every good picture written,
# every damaged one listed, status 1.
run_once() {
  jobs=$1
  rm -rf "$work/out"
  start=$(now)
  status=0
  "$framewright" batch --jobs "$jobs" --out "$work/out/{stem}.jpg" --thumbnail 320x240 \
    'Quality = 80' -- "$pictures"/* 2>"$work/report.txt" || status=$?
  end=$(now)
  written=$(ls "$work/out" | wc -l)
  listed=$(grep -c '^  ' "$work/report.txt" || true)
  if [ "$status" -ne 1 ] || [ "$written" -lt 480 ] || [ "$listed" -lt 1 ] ||
     [ $((written + listed)) -ne 500 ]; then
    echo "batch_bench: unexpected result (status $status, $written written, $listed listed):" >&2
    tail -5 "$work/report.txt" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }' 
}

best() {
  jobs=$1
  best=""
  r=0
  while [ $r -lt "$runs" ]; do
    t=$(run_once "$jobs")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    r=$((r + 1))
  done
  echo "$best"
}

one=$(best 1)
two=$(best 2)
summary=$(grep '^framewright batch: ' "$work/report.txt" | tail -1)
printf 'batch, 500 pictures (480 good in 5 formats, 20 damaged), --thumbnail 320x240, best of %s\n' "$runs"
printf "  %s\n" "$summary"
printf '  --jobs 1  %.2f s\n  --jobs 2  %.2f s\n  ratio     %.2f (target >= 1.8 on 2 cores; others using the machine lower it)\n' \
  "$one" "$two" "$(awk -v a="$one" -v b="$two" 'BEGIN { print a / b }')"
