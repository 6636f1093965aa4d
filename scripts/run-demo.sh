#!/bin/sh
# Installs what is missing, builds what the demo runs (the configurator and the module emulator,
# no tests, benchmarks or Windows installer) into build-demo/, and starts the configurator with
# an emulated module.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
TARGETS="GPRS_Zalvo3_Velorin zalvo3-modsim" scripts/build.sh build-demo \
    -DCMAKE_BUILD_TYPE=Release -DZALVO_TESTS=OFF -DZALVO_BENCH=OFF -DPORTWRIGHT_WINDOWS=OFF
exec build-demo/bin/GPRS_Zalvo3_Velorin --simulate "$@"
