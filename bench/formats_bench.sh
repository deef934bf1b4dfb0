#!/usr/bin/env bash
# One 24 Mpx JPEG made into a 600 x 400 thumbnail written as WebP and AVIF, by Framewright and by
# vipsthumbnail, cwebp and avifenc: bytes out and median whole-process times, side by side.
#
#   bench/formats_bench.sh [--runs N] [--avif-speed S] [--verbose] BUILD_DIR
#
# The work is in formats_bench.py beside this script; it needs Debian's python3.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/formats_bench.py" "$@"
