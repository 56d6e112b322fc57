#!/usr/bin/env bash
# scripts/private-net.sh COMMAND [ARGS...]
# Runs COMMAND in a network namespace of its own with only a loopback interface, so that the
# tests' servers may take the well-known ports (3306 is the MySQL dialog's default) without
# meeting the machine's own services, and nothing in the tests can reach another host. Where the
# kernel or a container forbids new namespaces, COMMAND runs on the host's loopback instead.
set -euo pipefail

if [[ ${QUORLIN_PRIVATE_NET:-} == 1 ]]; then
    exec "$@"
fi

ip_tool=$(command -v ip || true)
[[ -n $ip_tool || ! -x /usr/sbin/ip ]] || ip_tool=/usr/sbin/ip

unshare_args=(--net)
if [[ $(id -u) -ne 0 ]]; then
    unshare_args=(--user --map-root-user --net)
fi

if [[ -n $ip_tool ]] && command -v unshare >/dev/null 2>&1 &&
    unshare "${unshare_args[@]}" -- "$ip_tool" link set lo up 2>/dev/null; then
    exec unshare "${unshare_args[@]}" -- env QUORLIN_PRIVATE_NET=1 bash -c \
        '"$0" link set lo up && exec "$@"' "$ip_tool" "$@"
fi

echo "private-net: no private network namespace here; the tests use the host's loopback" >&2
exec "$@"
