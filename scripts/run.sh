#!/usr/bin/env bash
# Installs what is missing, builds and starts the standalone instrument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUMBARD_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
app=$(find "$build" -type f -name "Rumbard Drums" -perm -u+x -path "*Standalone*" 2>/dev/null | head -n 1)
if [ -n "$app" ]; then
  exec "$app" "$@"
fi
# Without the application, render a demonstration of the engine to a WAV file instead.
out="$build/rumbard-demo.wav"
"$build/bench/engine/engine_bench" --wav great-stick-48k "$out"
echo "Wrote $out"
