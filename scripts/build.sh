#!/usr/bin/env bash
# Configures and builds (Release) into build/: everything, or only the targets named in
# RUMBARD_BUILD_TARGETS (separated by spaces). Extra arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUMBARD_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
targets=()
[ -z "${RUMBARD_BUILD_TARGETS:-}" ] || read -r -a targets <<<"$RUMBARD_BUILD_TARGETS"
cmake --build "$build" --parallel "$(nproc)" ${targets[@]/#/--target=}
