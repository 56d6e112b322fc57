#!/usr/bin/env bash
# scripts/deb-smoke.sh [SCREENSHOT]
# Builds the .deb (scripts/package.sh), makes a clean Debian 12 root with
# `debootstrap --variant=minbase bookworm` from the mirror this machine's apt uses, installs the
# package there with `apt-get install ./quorlin_*.deb` (which brings what it depends on and the
# ODBC drivers it recommends), starts the installed quorlin under Xvfb with a copy of nwind.mdb
# under a Chinese path as its argument and saves a screenshot of the screen in SCREENSHOT (by
# default /work/shots/deb-smoke.png). Needs root; takes a few minutes. Not part of the tests.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
screenshot=${1:-/work/shots/deb-smoke.png}
fixture=$root/../shared/fixtures/nwind.mdb

if [[ $(id -u) -ne 0 ]]; then
    echo "deb-smoke: needs root (debootstrap, chroot, mount)" >&2
    exit 1
fi
[[ -f $fixture ]] || {
    echo "deb-smoke: $fixture not found" >&2
    exit 1
}

# The first Debian archive (not the security one) that apt is configured with.
mirror_of_apt() {
    local file uri
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' "$file")
        [[ -n $uri ]] && { echo "$uri"; return; }
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] || continue
        uri=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' "$file")
        [[ -n $uri ]] && { echo "$uri"; return; }
    done
}

work=$(mktemp -d /var/tmp/quorlin-smoke.XXXXXX)
target=$work/root
display=:$((90 + RANDOM % 100))
xvfb_pid=
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    for mount in "$target/tmp/.X11-unix" "$target/dev/pts" "$target/dev" "$target/proc"; do
        if mountpoint -q "$mount" 2>/dev/null; then
            umount -l "$mount"
        fi
    done
    # Never remove through a mount that is still there: it would reach the host's /dev.
    if ! grep -qF " $work/" /proc/mounts; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== building the package"
deb=$(bash "$root/scripts/package.sh" 2>"$work/package.log" | tail -n 1) || {
    cat "$work/package.log" >&2
    exit 1
}
grep -E '^(package|Depends|Recommends|lintian|[EWI]):' "$work/package.log" || true
echo "$deb"

mirror=$(mirror_of_apt)
[[ -n $mirror ]] || {
    echo "deb-smoke: no Debian mirror in apt's sources" >&2
    exit 1
}

echo "== debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log" >&2
    exit 1
}
echo "clean root: $(chroot "$target" dpkg-query -W | wc -l) packages"

mount -t proc proc "$target/proc"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
cp /etc/resolv.conf "$target/etc/resolv.conf"
# The same archive as the root was made from: bookworm and its updates, main only.
echo "deb $mirror bookworm main" >"$target/etc/apt/sources.list"
echo "deb $mirror bookworm-updates main" >>"$target/etc/apt/sources.list"
cp "$deb" "$target/tmp/"
mkdir -p "$target/srv/数据"
cp "$fixture" "$target/srv/数据/北风.mdb"

in_root() {
    chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

echo "== apt-get install ./$(basename "$deb")"
in_root apt-get update >"$work/apt.log" 2>&1
in_root sh -c "cd /tmp && apt-get install -y ./$(basename "$deb")" >>"$work/apt.log" 2>&1 || {
    tail -n 30 "$work/apt.log" >&2
    exit 1
}
grep -E '^(The following NEW packages|[0-9]+ upgraded)' "$work/apt.log" || true
in_root dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' quorlin tdsodbc \
    odbc-mariadb odbc-mdbtools libsqliteodbc
echo "ODBC drivers registered: $(in_root odbcinst -q -d | tr -d '[]' | tr '\n' ' ')"
echo "quorlin --version: $(in_root quorlin --version)"
in_root dpkg -L quorlin | grep -E '\.(desktop|xml|svg)$|256x256'

echo "== quorlin /srv/数据/北风.mdb under Xvfb $display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [[ -S /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
done
mkdir -p "$target/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$target/tmp/.X11-unix"
mkdir -p "$target/run/user/0"
chmod 700 "$target/run/user/0"
chroot "$target" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" \
    XDG_RUNTIME_DIR=/run/user/0 quorlin /srv/数据/北风.mdb >"$work/quorlin.log" 2>&1 &
app_pid=$!
sleep 8
if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "deb-smoke: quorlin ended early:" >&2
    cat "$work/quorlin.log" >&2
    exit 1
fi
mkdir -p "$(dirname "$screenshot")"
DISPLAY=$display import -window root "$screenshot"
echo "quorlin's output:"
sed 's/^/  /' "$work/quorlin.log"
echo "screenshot: $screenshot"
