#!/bin/sh
# Installs what is missing, builds with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (with the fuzz harnesses), and runs the whole suite: unit, GUI (offscreen), end-to-end against
# the emulators, and bounded fuzz runs.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
CC=clang-14 CXX=clang++-14 scripts/build.sh build-ci \
    -DZALVO_SANITIZE=ON -DZALVO_FUZZ=ON -DZALVO_BENCH=ON
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep process-lifetime caches that LeakSanitizer would report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-ci --output-on-failure -j2 --timeout 600
