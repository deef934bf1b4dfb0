#!/usr/bin/env bash
# Makes the Debian package from the build as `make package` does, into a folder of its own.
# Arguments: BUILD_DIR PACKAGE_DIR VERSION
set -euo pipefail
build=$1 out=$2 version=$3
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
deb=$out/framewright_${version}_$(dpkg --print-architecture).deb
test -f "$deb" || {
  echo "no $deb; made: $(ls "$out")"
  exit 1
}
# The dependencies come from the libraries the binaries use, found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libjpeg62-turbo libpng16-16 libtiff6 libavformat libmicrohttpd; do
  grep -q "$library" <<<"$depends" || {
    echo "Depends lacks $library"
    exit 1
  }
done
# The Python module's ABI is one minor version of python3: the system's, which imports it.
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
grep -q "python3 (>= $python)" <<<"$depends" || {
  echo "Depends lacks python3 (>= $python)"
  exit 1
}
echo "made $deb"
