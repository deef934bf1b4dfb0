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
echo "made $deb"
