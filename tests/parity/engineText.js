'use strict';
// The page's script engine, taken from the page itself: the text of its <script id="engine-src">
// element.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.resolve(__dirname, '..', '..', 'web');
const EXPORTS = ['RumbardEngine', 'calibrateConfig', 'besselJ', 'MPEAK', 'MEMBRANE', 'BODIES', 'SKINS', 'BEATERS',
  'PARAM_DEFAULTS', 'DEFAULT_CFG', 'HAND_NB', 'HAND_NBK', 'HAND_LV', 'CLATTER_FREQS'];

function engineText() {
  const page = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const m = /<script\s+id="engine-src"[^>]*>([\s\S]*?)<\/script>/.exec(page);
  if (!m || !m[1].includes('class RumbardEngine')) throw new Error('web/index.html has no engine-src script holding the engine');
  return { text: m[1], from: 'web/index.html#engine-src' };
}

// Runs the text as a plain function body in this realm (full speed) and returns its globals.
// MPEAK is read through a getter, since the engine builds it on first use.
function loadEngine(text) {
  const body = `${text}\n;return { ${EXPORTS.filter((n) => n !== 'MPEAK').join(', ')}, get MPEAK() { return MPEAK; } };`;
  return new Function(body)();
}

// Runs the text in a fresh context that has nothing but the language's own globals, with extra
// globals given in `globals` (the worklet's registration, for example); returns its globals.
function loadIsolated(text, globals = {}) {
  const context = vm.createContext({ ...globals });
  return vm.runInContext(`${text}\n;({ RumbardEngine, calibrateConfig, MEMBRANE, PARAM_DEFAULTS });`, context);
}

module.exports = { engineText, loadEngine, loadIsolated };
