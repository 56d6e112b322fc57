#!/usr/bin/env bash
# scripts/package.sh [BUILD_DIR]
# Builds Quorlin's Debian package in BUILD_DIR (by default build-deb/ in the repository) with
# Debian's hardening flags, checks it with lintian (which fails on any error) and prints the
# package's path on the last line.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build-deb}

bash "$root/scripts/install-deps.sh" --packaging >&2

# The flags Debian builds its own packages with, every hardening included; CMake reads no
# CPPFLAGS, so they join the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
cmake --fresh -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DQUORLIN_TESTS=OFF -DQUORLIN_BENCH=OFF >&2
cmake --build "$build_dir" --parallel "$(nproc)" >&2

rm -f "$build_dir"/quorlin_*.deb
(cd "$build_dir" && cpack -G DEB) >&2
debs=("$build_dir"/quorlin_*.deb)
deb=${debs[0]}

echo "package: $(dpkg-deb --field "$deb" Package Version Architecture | tr '\n' ' ')" >&2
dpkg-deb --field "$deb" Depends Recommends >&2
echo "lintian:" >&2
lintian --fail-on error "$deb" >&2
echo "lintian: no errors" >&2
echo "$deb"
