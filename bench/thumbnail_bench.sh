#!/usr/bin/env bash
# Thumbnails beside sharp (npm, installed into a folder of its own) and vipsthumbnail: SSIM
# against Pillow's LANCZOS of the full decode, in-process time of a 24 Mpx photo to 600 x 400,
# and serve's default JPEG, WebP and AVIF answers.
#
#   bench/thumbnail_bench.sh [--runs N] [--rounds R] BUILD_DIR
#
# The work is in thumbnail_bench.py beside this script; it needs Debian's python3 with Pillow and
# numpy, Node.js with npm, and the photos bench_photos.py fetches.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/thumbnail_bench.py" "$@"
