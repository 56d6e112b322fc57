#!/usr/bin/env bash
# scripts/run-tests.sh BUILD_DIR [BUILD_DIR...] [-- CTEST_ARGUMENTS...]
# Starts a private MariaDB server, runs every test of each build directory with CTest (or those
# the CTest arguments select), and stops the server whatever happens. Builds configured with
# QUORLIN_SANITIZE=ON or QUORLIN_TSAN=ON run with the sanitizer options below. Exits non-zero
# when any test of any build failed or ThreadSanitizer reported anything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
builds=()
while (($# > 0)) && [[ $1 != -- ]]; do
    builds+=("$1")
    shift
done
(($# == 0)) || shift
ctest_args=("$@")
((${#builds[@]} > 0)) || {
    echo "usage: $0 BUILD_DIR [BUILD_DIR...] [-- CTEST_ARGUMENTS...]" >&2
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
# Everything the tests need is here: a test that finds a fixture or the server missing fails.
export QUORLIN_TEST_COMMAND=1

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

# Qt and the ODBC drivers are not instrumented: what they do through the interceptors (copies,
# allocations) is not checked, since ThreadSanitizer cannot see the locks they take around it
# (Qt's mutexes wait on futexes) and would report their own bookkeeping as races. Every access
# made by our code is checked, and the locks those libraries take through pthreads still count.
# Some tests start programs through QProcess from a process that already runs threads; the
# child only runs the program. The reports go to files, one per process, printed after the tests.
tsan_options=halt_on_error=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1
tsan_options+=:die_after_fork=0

failed=()
for index in "${!builds[@]}"; do
    build_dir=${builds[index]}
    env=()
    kind=
    reports=
    if grep -q '^QUORLIN_SANITIZE:BOOL=ON$' "$build_dir/CMakeCache.txt" 2>/dev/null; then
        env=("${sanitizer_env[@]}")
        kind=" (AddressSanitizer, UndefinedBehaviorSanitizer)"
    elif grep -q '^QUORLIN_TSAN:BOOL=ON$' "$build_dir/CMakeCache.txt" 2>/dev/null; then
        reports=$work/tsan-$index
        mkdir -p "$reports"
        env=("TSAN_OPTIONS=$tsan_options:log_path=$reports/report")
        kind=" (ThreadSanitizer)"
    fi
    echo
    echo "==== ctest in $build_dir$kind"
    passed=true
    env "${env[@]}" ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
        "${ctest_args[@]}" || passed=false
    if [[ -n $reports ]] && compgen -G "$reports/report.*" >/dev/null; then
        cat "$reports"/report.*
        echo "run-tests: ThreadSanitizer reported in $build_dir:"
        grep -h '^SUMMARY: ThreadSanitizer' "$reports"/report.* | sort | uniq -c
        passed=false
    fi
    $passed || failed+=("$build_dir")
done

echo
if ((${#failed[@]})); then
    echo "run-tests: tests failed in ${failed[*]}"
    exit 1
fi
echo "run-tests: every test passed in ${builds[*]}"
