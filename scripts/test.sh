#!/usr/bin/env bash
# Builds Quorlin twice (warnings as errors; then with AddressSanitizer and
# UndefinedBehaviorSanitizer as well) and runs every test against each build, with a MariaDB
# server of the tests' own. Exits non-zero when a build or a test fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh "$root/build-ci" -DQUORLIN_WERROR=ON -DQUORLIN_SANITIZE=OFF
bash scripts/build.sh "$root/build-asan" -DQUORLIN_WERROR=ON -DQUORLIN_SANITIZE=ON

bash scripts/private-net.sh bash scripts/run-tests.sh "$root/build-ci" "$root/build-asan"
