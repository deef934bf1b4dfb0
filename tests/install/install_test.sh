#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a client against it with pkg-config and
# CMake's package, and runs it. Arguments: BUILD_DIR SOURCE_DIR FIXTURES_DIR
set -euo pipefail
build=$1 source=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export FRAMEWRIGHT_REGISTRY=$work/registry

# pkg-config
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/client" "$source/client.cpp" $(pkg-config --cflags --libs framewright) \
  -Wl,-rpath,"$prefix/lib"
output=$("$work/client" "$fixtures/bmp/g/pal8.bmp" "$work/out.jpg")
echo "$output"
grep -q '^loaded 127 pixels wide' <<<"$output"
grep -q "^0xE0000201 Can't load picture from file: no-such-picture.bmp. File not found.$" <<<"$output"
head -c 2 "$work/out.jpg" | od -An -tx1 | grep -q 'ff d8'

# The media module is installed beside the main module, which finds it there: a video frame
# loads through the installed command (the fixture is 160 x 120, ffprobe's size).
test -f "$prefix/lib/libframewright-media.so"
"$prefix/bin/framewright" run "LoadFromFile \"$fixtures/video/colours_h264.mp4\"" Width |
  grep -q '^Width = 160$'

# `framewright serve` starts the server program installed beside the command.
"$prefix/bin/framewright" serve --help | grep -q '^Usage: framewright serve '

# CMake package
mkdir -p "$work/cmake-client"
cat >"$work/cmake-client/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(client CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Framewright 0.1 REQUIRED)
add_executable(client $source/client.cpp)
target_link_libraries(client PRIVATE Framewright::framewright)
CMAKE
cmake -S "$work/cmake-client" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/client" "$fixtures/png/basn2c08.png" "$work/out2.jpg" | grep -q '^loaded 32 pixels wide'
echo "install test passed"
