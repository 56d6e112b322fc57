#!/usr/bin/env bash
# A private MariaDB server for the tests, never the system's own instance.
#
#   mariadb-test-server.sh start DIR [PORT]
#       fresh data directory under DIR, server on 127.0.0.1 and DIR/mysql.sock; the port is PORT
#       when that is free, else a free one in 33060-33999. Prints `export NAME=value` lines (also
#       kept in DIR/env) for the caller to eval.
#   mariadb-test-server.sh stop DIR
#       shuts that server down; quiet when none is running.
#
# Accounts: root (socket only, no password) for setting up; test@localhost and test@127.0.0.1
# with an empty password and every privilege, because tests create databases of their own;
# quorlin_secret with a password on test.*, so that a wrong password can be tried.
set -euo pipefail

readonly SECRET_USER=quorlin_secret
readonly SECRET_PASSWORD=Geheim-42
readonly START_TIMEOUT=60
readonly STOP_TIMEOUT=30

log() { printf 'mariadb-test-server: %s\n' "$*" >&2; }
die() {
    log "$*"
    exit 1
}

usage() { die "usage: $0 start DIR [PORT] | stop DIR"; }

find_tool() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return 0
        fi
        # /usr/sbin is not on an ordinary user's PATH, and that is where the server lives.
        if [[ -x /usr/sbin/$name ]]; then
            printf '%s\n' "/usr/sbin/$name"
            return 0
        fi
    done
    die "none of $* is installed (run scripts/install-deps.sh)"
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A port nobody answers on, the preferred one first. The server may still lose a race for it,
# so start retries.
free_port() {
    local preferred=$1 port
    if [[ -n $preferred ]] && ! port_answers "$preferred"; then
        printf '%s\n' "$preferred"
        return 0
    fi
    for port in $(shuf -i 33060-33999); do
        if ! port_answers "$port"; then
            printf '%s\n' "$port"
            return 0
        fi
    done
    die "no free loopback port in 33060-33999"
}

server_pid() {
    local pidfile=$1/mariadb.pid
    [[ -s $pidfile ]] || return 1
    local pid
    pid=$(<"$pidfile")
    [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
    printf '%s\n' "$pid"
}

root_client() {
    "$CLIENT" --no-defaults --protocol=socket --socket="$DIR/mysql.sock" --user=root \
        --batch --skip-column-names "$@"
}

start() {
    INSTALL_DB=$(find_tool mariadb-install-db mysql_install_db)
    SERVER=$(find_tool mariadbd mysqld)
    CLIENT=$(find_tool mariadb mysql)
    ADMIN=$(find_tool mariadb-admin mysqladmin)

    if server_pid "$DIR" >/dev/null; then
        die "a server from $DIR is already running; stop it first"
    fi
    # A unix socket path may not exceed 107 bytes.
    if ((${#DIR} + 11 > 107)); then
        die "$DIR is too long for a unix socket path; use a shorter directory"
    fi

    local -a as_user=()
    if [[ $(id -u) -eq 0 ]]; then
        as_user=(--user=root)
    fi
    # Without option files the server would fall back to latin1; the tests need Chinese names.
    local -a charset=(--character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci)
    # A statement that waits for another session's table lock ends with the server's own reason
    # well before the connection's 60 s read timeout would drop it as "Lost connection" (the
    # server's default is a day). The data is thrown away with the server, so no commit waits
    # for the disk, which a machine busy with builds keeps slow.
    local -a busy_machine=(--lock-wait-timeout=15 --innodb-flush-log-at-trx-commit=0)

    rm -rf "$DIR/data" "$DIR/mysql.sock" "$DIR/mariadb.pid" "$DIR/env"
    mkdir -p "$DIR/data" "$DIR/tmp"
    log "initialising $DIR/data"
    if ! "$INSTALL_DB" --no-defaults "${as_user[@]}" --datadir="$DIR/data" \
        --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
        "${charset[@]}" >"$DIR/install-db.log" 2>&1; then
        cat "$DIR/install-db.log" >&2
        die "mariadb-install-db failed"
    fi

    local attempt port pid started preferred=${1:-}
    for attempt in 1 2 3 4 5; do
        port=$(free_port "$preferred")
        preferred=
        log "starting on 127.0.0.1:$port (attempt $attempt)"
        : >"$DIR/mariadb.log"
        "$SERVER" --no-defaults "${as_user[@]}" --datadir="$DIR/data" --tmpdir="$DIR/tmp" \
            --socket="$DIR/mysql.sock" --port="$port" --bind-address=127.0.0.1 \
            --pid-file="$DIR/mariadb.pid" --log-error="$DIR/mariadb.log" --skip-name-resolve \
            --skip-log-bin --innodb-buffer-pool-size=128M --max-connections=200 \
            "${charset[@]}" "${busy_machine[@]}" </dev/null >>"$DIR/mariadb.log" 2>&1 &
        pid=$!
        started=0
        for ((i = 0; i < START_TIMEOUT * 4; i++)); do
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            if "$ADMIN" --no-defaults --protocol=socket --socket="$DIR/mysql.sock" --user=root \
                --connect-timeout=2 ping >/dev/null 2>&1; then
                started=1
                break
            fi
            sleep 0.25
        done
        if ((started)); then
            break
        fi
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            cat "$DIR/mariadb.log" >&2
            die "server did not answer within ${START_TIMEOUT}s"
        fi
        wait "$pid" 2>/dev/null || true
        if ! grep -q 'Address already in use\|Can.t start server: Bind' "$DIR/mariadb.log"; then
            cat "$DIR/mariadb.log" >&2
            die "server exited while starting"
        fi
    done
    ((started)) || die "could not find a port the server could bind"

    root_client <<SQL
CREATE DATABASE IF NOT EXISTS test CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'test'@'localhost' IDENTIFIED BY '';
CREATE USER 'test'@'127.0.0.1' IDENTIFIED BY '';
GRANT ALL PRIVILEGES ON *.* TO 'test'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'test'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER '$SECRET_USER'@'localhost' IDENTIFIED BY '$SECRET_PASSWORD';
CREATE USER '$SECRET_USER'@'127.0.0.1' IDENTIFIED BY '$SECRET_PASSWORD';
GRANT ALL PRIVILEGES ON test.* TO '$SECRET_USER'@'localhost';
GRANT ALL PRIVILEGES ON test.* TO '$SECRET_USER'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL

    {
        printf 'export QUORLIN_TEST_MYSQL_HOST=127.0.0.1\n'
        printf 'export QUORLIN_TEST_MYSQL_PORT=%s\n' "$port"
        printf 'export QUORLIN_TEST_MYSQL_SOCKET=%q\n' "$DIR/mysql.sock"
        printf 'export QUORLIN_TEST_MYSQL_SECRET_USER=%s\n' "$SECRET_USER"
        printf 'export QUORLIN_TEST_MYSQL_SECRET_PASSWORD=%s\n' "$SECRET_PASSWORD"
        printf 'export MYSQL_UNIX_PORT=%q\n' "$DIR/mysql.sock"
    } >"$DIR/env"
    log "ready: pid $(server_pid "$DIR"), port $port, socket $DIR/mysql.sock"
    cat "$DIR/env"
}

stop() {
    local pid
    if ! pid=$(server_pid "$DIR"); then
        log "no server running from $DIR"
        return 0
    fi
    ADMIN=$(find_tool mariadb-admin mysqladmin)
    "$ADMIN" --no-defaults --protocol=socket --socket="$DIR/mysql.sock" --user=root \
        --connect-timeout=5 shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    for ((i = 0; i < STOP_TIMEOUT * 4; i++)); do
        kill -0 "$pid" 2>/dev/null || {
            log "stopped (pid $pid)"
            return 0
        }
        sleep 0.25
    done
    log "server pid $pid did not stop within ${STOP_TIMEOUT}s; killing it"
    kill -9 "$pid" 2>/dev/null || true
}

[[ $# -ge 2 ]] || usage
mkdir -p "$2"
DIR=$(cd "$2" && pwd -P)
case $1 in
start)
    [[ $# -le 3 ]] || usage
    start "${3:-}"
    ;;
stop)
    [[ $# -eq 2 ]] || usage
    stop
    ;;
*) usage ;;
esac
