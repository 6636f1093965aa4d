#!/bin/sh
# Installs what is missing, builds, and starts the configurator with an emulated module.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/bin/GPRS_Zalvo3_Velorin --simulate "$@"
