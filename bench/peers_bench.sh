#!/usr/bin/env bash
# Framewright beside its peers (Pillow, cjpeg, vips, vipsthumbnail) and, when given, beside an
# older build: whole processes, one thread, medians of alternating runs, printed as a table of
# ratios with their targets.
#
#   bench/peers_bench.sh [--runs N] [--verbose] BUILD_DIR [BASELINE_BUILD_DIR]
#
# The work is in peers_bench.py beside this script; it needs Debian's python3 (with Pillow).
set -euo pipefail
exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/peers_bench.py" "$@"
