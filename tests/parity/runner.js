'use strict';
// Where the native runner is: the first argument (CTest passes it), RUMBARD_PARITY_RUNNER, or
// the parity build directory.
const fs = require('node:fs');
const path = require('node:path');

function runnerPath() {
  const candidates = [
    process.argv[2],
    process.env.RUMBARD_PARITY_RUNNER,
    path.resolve(__dirname, '..', '..', 'build-parity', 'tests', 'parity', 'parity_runner'),
  ].filter(Boolean);
  const found = candidates.find((p) => fs.existsSync(p));
  if (!found) throw new Error(`parity_runner not found (tried ${candidates.join(', ')}); build it first`);
  return found;
}

module.exports = { runnerPath };
