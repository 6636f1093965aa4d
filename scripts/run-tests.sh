#!/bin/sh
# Installs what is missing; builds everything once the way users and packagers do (GCC, Release,
# CMake's default generator, warnings as warnings) so that route stays green; then builds with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer (with the fuzz harnesses, warnings as
# errors) and runs the whole suite: unit, GUI (offscreen), end-to-end against the emulators, and
# bounded fuzz runs.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "Plain build (GCC, Release, default generator)"
CC=gcc CXX=g++ cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-plain -j"$(nproc)" >build-plain/build.log 2>&1 ||
    { tail -60 build-plain/build.log; exit 1; }
echo "Sanitizer build (clang, ASan+UBSan, fuzz harnesses)"
CC=clang-14 CXX=clang++-14 scripts/build.sh build-ci \
    -DZALVO_SANITIZE=ON -DZALVO_FUZZ=ON -DZALVO_BENCH=ON -DZALVO_WERROR=ON
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep process-lifetime caches that LeakSanitizer would report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-ci --output-on-failure -j2 --timeout 600
