#!/usr/bin/env bash
# Installs what is missing, builds once and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUMBARD_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
# The shared code and its headless tests again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer: any report fails the run.
"$root/scripts/sanitize.sh"
