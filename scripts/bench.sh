#!/usr/bin/env bash
# scripts/bench.sh [quorlin_bench arguments...]
# Builds Quorlin optimised into build-bench/, starts a private MariaDB server, runs the benchmark
# (bench/) against it and prints its figures; the server is stopped whatever happens. The tables
# are filled afresh, since the server's data directory is new each time. Arguments go to the
# program, e.g. --runs 5, --qt-runs 0, --option 1064962 (see --help). A second run measures the
# main window against the bare cursor on 10,000,000 rows; QUORLIN_BENCH_LARGE=0 leaves it out.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-bench

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_TESTS=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target quorlin_bench

# Short, because the server's unix socket lives here and such paths are limited to 107 bytes.
work=$(mktemp -d /tmp/quorlin-bench.XXXXXX)
cleanup() {
    bash "$root/scripts/mariadb-test-server.sh" stop "$work/mariadb" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

server_env=$(bash "$root/scripts/mariadb-test-server.sh" start "$work/mariadb")
eval "$server_env"

# The benchmark sees none of the user's data sources or settings.
mkdir -p "$work/home-config" "$work/runtime"
chmod 700 "$work/runtime"
: >"$work/odbc.ini"
export ODBCINI=$work/odbc.ini
export XDG_CONFIG_HOME=$work/home-config
export XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8 LC_ALL=C.UTF-8

"$build_dir/bench/quorlin_bench" --host "$QUORLIN_TEST_MYSQL_HOST" \
    --port "$QUORLIN_TEST_MYSQL_PORT" "$@"

# Statements on an Access file, which run in the embedded engine: no server involved.
"$build_dir/bench/quorlin_bench" --access "$root/../shared/fixtures/nwind.mdb" --runs 5

# Ten times the rows: the main window and the bare cursor only, whose cost must grow no worse
# than the rows do.
if [[ ${QUORLIN_BENCH_LARGE:-1} != 0 ]]; then
    "$build_dir/bench/quorlin_bench" --host "$QUORLIN_TEST_MYSQL_HOST" \
        --port "$QUORLIN_TEST_MYSQL_PORT" --rows 10000000 --window-only --runs 2 --qt-runs 0 \
        --shapes mixed,datetime --bare wide-4x-1024,narrow-fit-1024 \
        --typed-runs 0 --export-runs 0
fi
