#!/bin/sh
# Configures and builds into $1 (default: build). Extra arguments go to cmake. $TARGETS, when
# set, names the targets to build instead of all of them.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086 # one word a target
cmake --build "$BUILD" -j"$(nproc)" ${TARGETS:+--target $TARGETS}
