'use strict';
// The native engine and the page's script engine are one instrument: the same scripted session
// (session.txt: every strike kind, body, skin and beater, the snare, parameter changes, odd
// values, 44.1, 48 kHz and other rates, renders of many block sizes) must come out of both
// sample for sample, within the rounding described in compare.js.
//
//   node tests/parity/parity.test.js [path/to/parity_runner]
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engineText, loadEngine } = require('./engineText');
const { parseSession, playScript, playNative } = require('./session');
const { compareStreams } = require('./compare');
const { runnerPath } = require('./runner');

const sessionText = fs.readFileSync(path.join(__dirname, 'session.txt'), 'utf8');
const source = engineText();

let played = null;
function play() {
  if (played === null) {
    const native = playNative(runnerPath(), sessionText);
    const script = playScript(loadEngine(source.text), parseSession(sessionText));
    played = { native, script };
  }
  return played;
}

test('the session covers what both engines must agree on', () => {
  const commands = parseSession(sessionText);
  const lines = commands.map((c) => [c.cmd, ...c.args].join(' '));
  const has = (re) => lines.some((l) => re.test(l));
  for (const kind of ['hit', 'centre', 'off', 'edge', 'rim', 'dead', 'flam', 'roll', 'choke']) {
    assert.ok(has(new RegExp(`^trigger ${kind} `)), `no ${kind} stroke`);
  }
  for (const body of ['great', 'war', 'frame']) assert.ok(has(new RegExp(`^config ${body} `)), body);
  for (const skin of ['cowhide', 'goat', 'calf', 'hair', 'synthetic']) assert.ok(has(new RegExp(`^config \\S+ ${skin} `)), skin);
  for (const beater of ['felt', 'stick', 'hand', 'fist', 'rawhide']) assert.ok(has(new RegExp(`^config \\S+ \\S+ \\S+ ${beater} `)), beater);
  for (const sr of ['44100', '48000']) assert.ok(has(new RegExp(`^engine ${sr}$`)), sr);
  assert.ok(has(/^param snare 0\.[1-9]/) && has(/^release roll/) && has(/^release choke/));
  assert.ok(has(/^trigger \S+ \S+ -$/) && has(/^trigger \S+ \S+ null$/) && has(/^trigger \S+ \S+ \d/), 'positions given and not');
  const sizes = new Set(commands.filter((c) => c.cmd === 'render').map((c) => c.args[0]));
  assert.ok(sizes.size >= 10, 'renders of varied block sizes');
});

test('every stroke, drum and parameter change sounds the same through both engines', (t) => {
  const { native, script } = play();
  const { mismatches, stats } = compareStreams(native, script, { kinds: ['samples', 'probe'] });
  t.diagnostic(`engine text from ${source.from}`);
  t.diagnostic(`${stats.samples} samples compared, ${stats.differing} not bit-identical, largest difference ` +
    `${stats.maxUlps.toFixed(2)} float ulps (${stats.maxAbs.toExponential(2)} absolute)`);
  assert.deepEqual(mismatches, []);
  assert.equal(stats.nonFinite, 0, 'every sample is a finite number');
  assert.ok(stats.samples > 300000, 'the whole render is compared');
});

test('calibrateConfig gives the native measurement\'s gain (air 0.3 on both sides)', (t) => {
  const { native, script } = play();
  const { mismatches } = compareStreams(native, script, { kinds: ['calib'] });
  const gains = script.segments.filter((s) => s.kind === 'calib').map((s) => script.values[s.start]);
  t.diagnostic(`gains ${gains.map((g) => g.toFixed(6)).join(', ')}`);
  assert.deepEqual(mismatches, []);
  assert.ok(gains.length >= 6);
  for (const g of gains) assert.ok(g > 0.02 && g < 80, `gain ${g} is a real measurement, not a limit`);
});
