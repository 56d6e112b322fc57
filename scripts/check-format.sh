#!/usr/bin/env bash
# scripts/check-format.sh
# Fails when a tracked C++ file differs from what .clang-format makes of it, with the
# clang-format version that file is written for (another version formats some constructs
# differently). `clang-format-14 -i FILE` fixes a file it names.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

formatter=clang-format-14
command -v "$formatter" >/dev/null || {
    echo "check-format: $formatter is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
}

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
    echo "check-format: the files above are not formatted; run $formatter -i on them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
