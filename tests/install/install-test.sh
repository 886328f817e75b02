#!/usr/bin/env bash
set -euo pipefail
build=$1
host=$2
readme=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'libOxQelDll.so' -printf '%h\n' | head -n1)
include=$work/prefix/include/oxqel

# Every installed header stands on its own: it compiles alone against the package.
for h in $(cd "$include" && find . -name '*.h' | sed 's|^\./||'); do
  echo "#include \"$h\"" | c++ -std=c++20 -fsyntax-only -I"$include" -x c++ - \
    || { echo "install test: $h does not compile on its own"; exit 1; }
done

# README's example program, exactly as the README shows it: the C++ block after the marker.
awk '/<!-- tests\/install builds and runs the next C\+\+ block -->/ { marked = 1; next }
     marked && /^```cpp$/ { copying = 1; next }
     copying && /^```$/ { exit }
     copying { print }' "$readme" > "$work/example.cpp"
[ -s "$work/example.cpp" ] || { echo "install test: no example program in $readme"; exit 1; }
expected=$'Track 9: 187 s\nTrack 10: 241 s'

cmake -S "$host" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DOXQEL_EXAMPLE="$work/example.cpp" >/dev/null
cmake --build "$work/host" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/host/oxqel_host" "$work/host.log"
mkdir "$work/run-cmake" "$work/run-pc"
out=$(LD_LIBRARY_PATH=$libdir "$work/host/oxqel_example" "$work/run-cmake")
[ "$out" = "$expected" ] || { echo "install test: README example printed: $out"; exit 1; }
[ -s "$work/run-cmake/music-copy.sqlite" ] || { echo "install test: README example made no copy"; exit 1; }

export PKG_CONFIG_PATH=$libdir/pkgconfig
c++ $(pkg-config --cflags oxqel) "$host/main.cpp" -o "$work/host-pc" $(pkg-config --libs oxqel)
LD_LIBRARY_PATH=$libdir "$work/host-pc" "$work/host-pc.log"
c++ -std=c++20 $(pkg-config --cflags oxqel) "$work/example.cpp" -o "$work/example-pc" \
  $(pkg-config --libs oxqel)
out=$(LD_LIBRARY_PATH=$libdir "$work/example-pc" "$work/run-pc")
[ "$out" = "$expected" ] || { echo "install test: README example (pkg-config) printed: $out"; exit 1; }
echo "install test: both host builds and README's example ran"
