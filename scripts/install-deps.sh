#!/usr/bin/env bash
# scripts/install-deps.sh [--packaging]
# Installs the Debian 12 packages Quorlin needs to build, run and test, and with --packaging also
# those that build and check its .deb. Does nothing (and needs no network) when all of them are
# there already.
set -euo pipefail

# zlib1g-dev: libxlsxwriter.pc links -lz, and libxlsxwriter-dev does not depend on it.
readonly BUILD_PACKAGES=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    unixodbc unixodbc-dev odbcinst libxlsxwriter-dev zlib1g-dev libsqlite3-dev
    qtkeychain-qt6-dev
)
readonly RUNTIME_PACKAGES=(
    qt6-translations-l10n libqt6sql6-odbc fonts-noto-cjk libxlsxwriter4
    odbc-mariadb tdsodbc odbc-mdbtools libsqliteodbc sqlite3 libqt6keychain1 libsecret-1-0
)
# iproute2 brings the loopback up inside the tests' private network namespace; unzip opens
# exported workbooks; clang-format-14 is the formatter .clang-format is written for. The tests
# of remembered passwords run a keyring of their own: gnome-keyring on a private session bus
# (dbus-daemon, dbus-run-session from dbus-bin).
readonly TEST_PACKAGES=(
    mariadb-server mariadb-client xvfb xauth imagemagick openbox iproute2 unzip
    desktop-file-utils appstream clang-format-14 gnome-keyring dbus dbus-daemon dbus-bin
)
# dpkg-shlibdeps (from dpkg-dev) finds the package's library dependencies; debootstrap makes the
# clean Debian root that scripts/deb-smoke.sh installs the package into.
readonly PACKAGING_PACKAGES=(dpkg-dev lintian debootstrap)

wanted=("${BUILD_PACKAGES[@]}" "${RUNTIME_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
if [[ ${1:-} == --packaging ]]; then
    wanted+=("${PACKAGING_PACKAGES[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ $status != installed ]]; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
