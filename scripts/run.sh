#!/usr/bin/env bash
# Installs what is missing, builds the standalone instrument (and only what it needs) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUMBARD_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
RUMBARD_BUILD_TARGETS=rumbard_standalone "$root/scripts/build.sh"
app=$(find "$build" -type f -name "Rumbard Drums" -perm -u+x -path "*Standalone*" 2>/dev/null | head -n 1)
exec "$app" "$@"
