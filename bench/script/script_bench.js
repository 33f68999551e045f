'use strict';
// The page's script engine (the engine-src text of web/index.html, run in this Node's main
// context) beside the native engine, in one run: the same scenarios, lengths and blocks as
// engine_bench, with each one's real-time factor (seconds of audio per second of CPU time).
//
//   node bench/script/script_bench.js [path/to/engine_bench]     (no path: script figures only)
const { spawnSync } = require('node:child_process');
const { engineText, loadEngine } = require('../../tests/parity/engineText');

const SECONDS = 20;
const BLOCK = 256;

// The scenarios engine_bench names, with the same configuration and play.
const SCENARIOS = [
  { name: 'great-stick-48k', sr: 48000, cfg: { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 }, kind: 'hit' },
  { name: 'frame-hand-48k', sr: 48000, cfg: { body: 'frame', skin: 'goat', surface: 'oak', beater: 'hand', size: 18 }, kind: 'hit' },
  { name: 'war-snare-48k', sr: 48000, cfg: { body: 'war', skin: 'calf', surface: 'oak', beater: 'stick', size: 28 }, snare: 0.8, kind: 'hit' },
  { name: 'war-hand-roll-snare-48k', sr: 48000, cfg: { body: 'war', skin: 'calf', surface: 'oak', beater: 'hand', size: 28 }, snare: 0.8, kind: 'roll' },
];

function cpuSeconds() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e6;
}

function renderScript(engine, s) {
  const e = new engine.RumbardEngine(s.sr);
  e.configure(s.cfg);
  if (s.snare !== undefined) e.setParam('snare', s.snare);
  const total = Math.floor(SECONDS * s.sr);
  const every = Math.floor(0.5 * s.sr + 0.5);
  const L = new Float32Array(BLOCK);
  const R = new Float32Array(BLOCK);
  const start = cpuSeconds();
  if (s.kind === 'roll') e.trigger('roll', 0.8);
  let nextStroke = 0;
  for (let at = 0; at < total; at += BLOCK) {
    const n = Math.min(BLOCK, total - at);
    if (s.kind !== 'roll' && at >= nextStroke) {
      e.trigger(s.kind, 0.9);
      nextStroke += every;
    }
    e.process(L, R, n);
  }
  return cpuSeconds() - start;
}

// engine_bench's own figures for one scenario: real time as called, and the limit kernel's.
function native(benchPath, name) {
  if (!benchPath) return null;
  const r = spawnSync(benchPath, ['--only', name], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`engine_bench failed: ${r.stderr}`);
  const row = r.stdout.split('\n').find((l) => l.startsWith(name + ' '));
  if (!row) throw new Error(`engine_bench printed no row for ${name}`);
  const cols = row.trim().split(/\s+/);
  return { rt: Number(cols[1]), limit: Number(cols[5]) };
}

const engine = loadEngine(engineText().text);
const benchPath = process.argv[2];
console.log(`${'scenario'.padEnd(26)}${'script x'.padStart(10)}${'native x'.padStart(10)}${'script/native'.padStart(15)}${'native limit x'.padStart(16)}`);
for (const s of SCENARIOS) {
  // The fastest of five renders, after one that lets the optimising compiler settle: the figure
  // least disturbed by whatever else the machine runs, as engine_bench takes its own.
  renderScript(engine, s);
  let cpu = Infinity;
  for (let k = 0; k < 5; k++) cpu = Math.min(cpu, renderScript(engine, s));
  const scriptRt = SECONDS / cpu;
  const n = native(benchPath, s.name);
  const cols = n === null ? ['-', '-', '-']
    : [n.rt.toFixed(1), (scriptRt / n.rt).toFixed(3), n.limit.toFixed(1)];
  console.log(`${s.name.padEnd(26)}${scriptRt.toFixed(1).padStart(10)}${cols[0].padStart(10)}${cols[1].padStart(15)}${cols[2].padStart(16)}`);
}
