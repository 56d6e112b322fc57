#!/usr/bin/env bash
# scripts/run-tests.sh BUILD_DIR [BUILD_DIR...]
# Starts a private MariaDB server, runs every test of each build directory with CTest, and stops
# the server whatever happens. Builds configured with QUORLIN_SANITIZE=ON run with the sanitizer
# options below. Exits non-zero when any test of any build failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($# > 0)) || {
    echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
    exit 2
}

# Short, because the server's unix socket lives here and such paths are limited to 107 bytes.
work=$(mktemp -d /tmp/quorlin-test.XXXXXX)
cleanup() {
    bash "$root/scripts/mariadb-test-server.sh" stop "$work/mariadb" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

server_env=$(bash "$root/scripts/mariadb-test-server.sh" start "$work/mariadb" 3306)
eval "$server_env"

# The tests see none of the user's data sources, settings or files: only what they register.
mkdir -p "$work/home-config" "$work/home-data" "$work/runtime"
chmod 700 "$work/runtime"
: >"$work/odbc.ini"
export ODBCINI=$work/odbc.ini
export XDG_CONFIG_HOME=$work/home-config
export XDG_DATA_HOME=$work/home-data
export XDG_RUNTIME_DIR=$work/runtime
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# The installed drivers, kept loaded until the process ends: a driver unloaded on disconnect
# takes its libraries' names with it, and LeakSanitizer could no longer tell their allocations
# from ours.
mkdir -p "$work/odbcinst"
sed 's/^\(\[.*\]\)$/\1\nDontDLClose=1/' /etc/odbcinst.ini >"$work/odbcinst/odbcinst.ini"
export ODBCSYSINI=$work/odbcinst

# The slow unwinder follows every allocation to its caller even through libraries built without
# frame pointers, so that a leak inside a library that a driver loads and unloads again (Kerberos
# under the MySQL and SQL Server drivers) is still traced to a library the suppressions name.
sanitizer_env=(
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1:fast_unwind_on_malloc=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0"
)

failed=()
for build_dir in "$@"; do
    env=()
    if grep -q '^QUORLIN_SANITIZE:BOOL=ON$' "$build_dir/CMakeCache.txt" 2>/dev/null; then
        env=("${sanitizer_env[@]}")
    fi
    echo
    echo "==== ctest in $build_dir${env:+ (AddressSanitizer, UndefinedBehaviorSanitizer)}"
    if ! env "${env[@]}" ctest --test-dir "$build_dir" --output-on-failure --no-tests=error; then
        failed+=("$build_dir")
    fi
done

echo
if ((${#failed[@]})); then
    echo "run-tests: tests failed in ${failed[*]}"
    exit 1
fi
echo "run-tests: every test passed in $*"
