#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# Configures and builds Quorlin (optimised, with debug information) into BUILD_DIR, by default
# build/ in the repository. Warnings are errors when CI=true.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build}
shift || true

args=(-S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ ! -f $build_dir/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then
    args+=(-G Ninja)
fi
if [[ ${CI:-} == true ]]; then
    args+=(-DQUORLIN_WERROR=ON)
fi

cmake "${args[@]}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
