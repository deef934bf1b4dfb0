#!/usr/bin/env bash
# lintian's verdict on the package: its warnings are printed, an error (or lintian failing to
# read the package) fails the test.
# Arguments: LINTIAN PACKAGE_DIR
set -euo pipefail
lintian=$1 out=$2
debs=("$out"/framewright_*.deb)
exec "$lintian" --fail-on error "${debs[0]}"
