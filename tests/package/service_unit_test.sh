#!/usr/bin/env bash
# The systemd unit as the package installs it: where systemd finds units, naming the command
# where the package puts it, and accepted by `systemd-analyze verify` for an instance. The
# package is unpacked into a temporary root, beside a copy of this machine's own systemd units
# (the targets every service depends on), so that the unit is checked against that root alone.
# Arguments: PACKAGE_DIR
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debs=("$out"/framewright_*.deb)
root=$work/root
dpkg -x "${debs[0]}" "$root"
unit=$root/usr/lib/systemd/system/framewright-serve@.service
test -f "$unit" || {
  echo "the package has no /usr/lib/systemd/system/framewright-serve@.service"
  exit 1
}
grep -q '^ExecStart=/usr/bin/framewright serve ' "$unit" || {
  echo "ExecStart does not name /usr/bin/framewright:"
  grep '^ExecStart' "$unit"
  exit 1
}
# The admin address is a setting of its own, not a port made from the instance's.
if grep -q '1%i' "$unit"; then
  echo "the unit still makes the admin port from the instance's"
  exit 1
fi
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
systemd-analyze verify --root="$root" framewright-serve@8081.service
echo "systemd-analyze verify accepts framewright-serve@8081.service"
