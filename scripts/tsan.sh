#!/usr/bin/env bash
# scripts/tsan.sh
# Builds Quorlin with ThreadSanitizer into build-tsan/ and runs the tests of the work that reads,
# posts, sorts, filters, writes an Access file or reads a structure on the worker's threads and hands its
# results to the window, with a MariaDB server of their own. Exits non-zero when the build or a
# test fails or ThreadSanitizer reports anything. Not part of scripts/test.sh: it takes a few
# minutes more.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

readonly TESTS='^tst_(worker|db|posting|tableread|async|tableview|sqlwindow|grid|gridfeatures|filter|access|accesssql|accesswrite|accessedit|structure|layout)$'

bash scripts/install-deps.sh
bash scripts/build.sh "$root/build-tsan" -DQUORLIN_WERROR=ON -DQUORLIN_SANITIZE=OFF \
    -DQUORLIN_TSAN=ON
bash scripts/private-net.sh bash scripts/run-tests.sh "$root/build-tsan" -- -R "$TESTS"
