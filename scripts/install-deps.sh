#!/bin/sh
# Installs every Debian package the build, the tests and the demo need.
set -e
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev lld-14 \
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql postgresql \
    qt6-serialport-dev libqt6serialport6-dev qt6-svg-dev \
    libgl-dev libssl-dev libudev-dev libxlsxwriter-dev zlib1g-dev libsecret-1-dev \
    googletest libgtest-dev libbenchmark-dev \
    xvfb xauth fonts-dejavu-core qt6-translations-l10n \
    dpkg-dev desktop-file-utils lintian poppler-utils \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    g++-mingw-w64-i686-posix mingw-w64-i686-dev wine64 python3 >/dev/null
