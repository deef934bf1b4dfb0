#!/usr/bin/env bash
# Unpacks the package into a temporary root, as dpkg would install it, and runs its command from
# there with nothing set up: no registration, no library path.
# Arguments: PACKAGE_DIR FIXTURES_DIR SOURCE_DIR
set -euo pipefail
out=$1 fixtures=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debs=("$out"/framewright_*.deb)
dpkg -x "${debs[0]}" "$work/root"
usr=$work/root/usr

# Everything the package promises is where Debian's paths put it.
for file in bin/framewright bin/framewright-serve lib/libframewright.so.0 lib/libframewright-media.so \
  include/framewright/framewright.h lib/pkgconfig/framewright.pc \
  lib/cmake/Framewright/FramewrightConfig.cmake share/man/man1/framewright.1.gz \
  share/doc/framewright/copyright; do
  test -e "$usr/$file" || {
    echo "the package lacks /usr/$file"
    exit 1
  }
done

# deploy/ whole, with its scripts still executable; the systemd unit is installed where systemd
# finds units instead (service_unit_test.sh).
if [ -d "$source/deploy" ]; then
  diff <(cd "$source/deploy" && find . -type f -not -path './systemd/*' -printf '%P %m\n' | sort) \
    <(cd "$usr/share/framewright/deploy" && find . -type f -printf '%P %m\n' | sort)
fi

# A user's first run: an empty registry, so the module registers itself from beside the command.
unset LD_LIBRARY_PATH
export HOME=$work/home XDG_CACHE_HOME=$work/cache FRAMEWRIGHT_REGISTRY=$work/registry
mkdir -p "$HOME"
# 127 x 64 by ImageMagick's identify.
output=$("$usr/bin/framewright" run "LoadFromFile \"$fixtures/bmp/g/pal8.bmp\"" Width Height \
  "SaveToFileAsJpeg \"$work/out.jpg\"")
echo "$output"
grep -qx 'Width = 127' <<<"$output"
grep -qx 'Height = 64' <<<"$output"
file -b "$work/out.jpg" | grep -q 'JPEG image data.*127x64'
# The object came from the unpacked module, not from one registered elsewhere.
grep -rq "$usr/lib/libframewright.so" "$XDG_CACHE_HOME/framewright"
test ! -e "$FRAMEWRIGHT_REGISTRY"

# The media module in the package opens videos (160 x 120 by ffprobe).
"$usr/bin/framewright" run "LoadFromFile \"$fixtures/video/colours_h264.mp4\"" Width |
  grep -qx 'Width = 160'
# The Python module, where the system's python3 looks, imports with it and finds the module
# installed with it.
python_module=("$usr"/lib/python3/dist-packages/framewright.cpython-*.so)
test -e "${python_module[0]}" || {
  echo "the package lacks the Python module in /usr/lib/python3/dist-packages"
  exit 1
}
PYTHONPATH=$usr/lib/python3/dist-packages /usr/bin/python3 -c '
import sys, framewright
picture = framewright.Dispatch("Tessarine.Framewright")
picture.LoadFromFile(sys.argv[1])
assert (picture.Width, picture.Height) == (127, 64), (picture.Width, picture.Height)
assert picture.LoadFromFile.__doc__
' "$fixtures/bmp/g/pal8.bmp"

# serve starts the server program installed beside the command.
"$usr/bin/framewright" serve --help | grep -q '^Usage: framewright serve '
echo "package run test passed"
