#!/bin/sh
# Installs what is missing; builds the programs once the way users and packagers do (GCC,
# Release, CMake's default generator, warnings as warnings; no tests, benchmarks or Windows
# installer, which the second build compiles) and installs them into a throw-away prefix, so
# that route stays green; then builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz harnesses, warnings as errors) and runs the whole
# suite: unit, GUI (offscreen), end-to-end against the emulators, and bounded fuzz runs; the
# package tests build the .deb from that build and check what is in it. Each step's wall time
# is printed, and the CPU time of all of them at the end.
set -e
cd "$(dirname "$0")/.."
began=$(date +%s)
last=$began
took() {
    now=$(date +%s)
    echo "  $1: $((now - last)) s"
    last=$now
}
scripts/install-deps.sh
took "packages"
echo "Plain build (GCC, Release, default generator: the programs)"
CC=gcc CXX=g++ cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release \
    -DZALVO_TESTS=OFF -DZALVO_BENCH=OFF -DPORTWRIGHT_WINDOWS=OFF >/dev/null
cmake --build build-plain -j"$(nproc)" >build-plain/build.log 2>&1 ||
    { tail -60 build-plain/build.log; exit 1; }
took "plain build"
echo "Install (plain build, into a throw-away prefix)"
prefix=$(mktemp -d)
cmake --install build-plain --prefix "$prefix" >build-plain/install.log 2>&1 ||
    { tail -30 build-plain/install.log; exit 1; }
for file in bin/GPRS_Zalvo3_Velorin bin/zalvo3ctl bin/zalvo3-modsim bin/zalvo3-relaysim \
    share/doc/gprs-zalvo3/zalvo3.conf.example share/applications/gprs-zalvo3.desktop \
    share/systemd/user/zalvo3-sweep.service share/systemd/user/zalvo3-sweep.timer \
    share/icons/hicolor/scalable/apps/gprs-zalvo3.svg lib/udev/rules.d/70-zalvo3.rules \
    share/man/man1/zalvo3ctl.1.gz share/doc/gprs-zalvo3/user-guide.md; do
    [ -f "$prefix/$file" ] || { echo "cmake --install left out $file"; exit 1; }
done
"$prefix/bin/zalvo3ctl" --simulate identity >/dev/null
rm -rf "$prefix"
took "install"
echo "Sanitizer build (clang, ASan+UBSan, fuzz harnesses)"
CC=clang-14 CXX=clang++-14 scripts/build.sh build-ci \
    -DZALVO_SANITIZE=ON -DZALVO_FUZZ=ON -DZALVO_BENCH=ON -DZALVO_WERROR=ON
took "sanitizer build"
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep process-lifetime caches that LeakSanitizer would report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir build-ci --output-on-failure -j2 --timeout 600 || status=$?
took "tests"
echo "  all: $(($(date +%s) - began)) s; CPU time (user, system) of this shell, then of its children:"
times
exit $status
