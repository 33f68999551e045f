'use strict';
// What only the page's script engine does: the points where it differs from the native engine by
// design, its calibration's plan, and that its text runs with nothing but the language's globals.
//
//   node tests/parity/scriptEngine.test.js
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineText, loadEngine, loadIsolated } = require('./engineText');

const { text } = engineText();
const api = loadEngine(text);
const { RumbardEngine, calibrateConfig, PARAM_DEFAULTS, DEFAULT_CFG } = api;

function render(e, n = 4096) {
  const L = new Float32Array(n);
  const R = new Float32Array(n);
  e.process(L, R, n);
  return [...L, ...R];
}

// Plays one stroke on a fresh engine after `setUp`, returning its first samples.
function stroke(setUp, kind = 'hit', ...args) {
  const e = new RumbardEngine(48000);
  setUp(e);
  e.trigger(kind, 0.9, ...args);
  return render(e);
}

test('the text runs where there is no page: no document, window or other host globals', () => {
  const isolated = loadIsolated(text);
  const e = new isolated.RumbardEngine(48000);
  e.configure({ body: 'war', skin: 'goat', surface: 'oak', beater: 'hand', size: 30 });
  for (const kind of ['hit', 'rim', 'flam', 'roll']) e.trigger(kind, 1);
  const out = render(e, 2048);
  assert.ok(out.some((v) => v !== 0) && out.every(Number.isFinite));
});

test('a new engine has the documented state, with air 0.3', () => {
  const e = new RumbardEngine(48000);
  assert.equal(PARAM_DEFAULTS.air, 0.3);
  assert.deepEqual({ ...e.params }, PARAM_DEFAULTS);
  assert.deepEqual(e.cfg, DEFAULT_CFG);
  assert.equal(e.version, 1);
  assert.equal(e.N, 24);
  assert.equal(e.hits, 0);
  assert.equal(e.clock, 0);
  assert.deepEqual(e.events, []);
  assert.equal(e.glideF, 1);
  assert.equal(e.curPos, 0.15);
  for (const k of ['mF', 'mT', 'mRad', 'men', 'mGain', 'mM']) assert.equal(e[k].length, 24, k);
  for (const bank of ['head', 'farHead']) {
    for (const k of ['a1', 'a2', 'b', 'y1', 'y2']) assert.equal(e[bank][k].length, 24, `${bank}.${k}`);
  }
  const g = { seed: 0x51ed27 };
  const draws = Array.from({ length: 16 }, () => RumbardEngine.prototype.rand.call(g));
  assert.ok(Math.abs(draws[0] - 0.513) < 0.001 && Math.abs(draws[1] - 0.646) < 0.001);
  assert.equal(e.seed, g.seed, 'configure made exactly 16 draws');
  assert.ok(render(e).every((v) => v === 0), 'silent until the first stroke');
  assert.equal(e.seed, g.seed, 'and draws nothing while silent');
});

test('besselJ and MPEAK', () => {
  assert.equal(api.besselJ(0, 0), 1);
  for (let m = 1; m < 10; m++) assert.equal(api.besselJ(m, 0), 0);
  assert.ok(Math.abs(api.besselJ(0, 1) - 0.7652) < 1e-4 && Math.abs(api.besselJ(1, 1) - 0.4401) < 1e-4);
  new RumbardEngine(48000);
  const peaks = api.MPEAK;
  assert.equal(peaks.length, 24);
  api.MEMBRANE.forEach((row, i) => {
    if (row.m === 0) assert.equal(peaks[i], 1);
    if (row.m === 1) assert.ok(Math.abs(peaks[i] - 0.582) < 0.001);
    if (row.m === 2) assert.ok(Math.abs(peaks[i] - 0.486) < 0.001);
  });
});

test('a beater key that no row holds plays the wood stick; body and skin fall back as natively', () => {
  const cfg = (beater, body = 'great', skin = 'cowhide') => (e) => e.configure({ body, skin, surface: 'oak', beater, size: 30 });
  const stick = stroke(cfg('stick'));
  for (const key of ['Stick', '', 'stick ', 'felt mallet', 'toString', '__proto__', 7, null]) {
    assert.deepEqual(stroke(cfg(key)), stick, `beater ${String(key)}`);
  }
  assert.notDeepEqual(stroke(cfg('felt')), stick);
  assert.deepEqual(stroke(cfg('stick', 'constructor', 'hasOwnProperty')), stick, 'Object members are no rows');
});

test('the parameters are an open set: any name is stored, only the nineteen act', () => {
  const plain = stroke(() => {});
  const e = new RumbardEngine(48000);
  for (const name of ['room', 'Pos', '', 'constructor', '__proto__', 'toString']) e.setParam(name, 0.75);
  assert.equal(e.params.room, 0.75);
  assert.equal(e.params.__proto__, 0.75);
  assert.equal(e.params.pos, PARAM_DEFAULTS.pos);
  e.trigger('hit', 0.9);
  assert.deepEqual(render(e), plain);
  // The nineteen are read as numbers, as the plug-in reads the page's messages.
  const f = new RumbardEngine(48000);
  f.setParam('crack', '0.8');
  f.setParam('snare', true);
  f.setParam('damp', 'soft');
  f.setParam('press', null);
  assert.deepEqual([f.params.crack, f.params.snare, f.params.damp, f.params.press], [0.8, 1, 0, 0]);
});

test('a missing position (null, absent or not a number) strikes at the pos parameter', () => {
  const at = (...pos) => stroke((e) => e.setParam('pos', 0.4), 'hit', ...pos);
  const given = at(0.4);
  assert.deepEqual(at(), given);
  assert.deepEqual(at(null), given);
  assert.deepEqual(at(undefined), given);
  assert.deepEqual(at(NaN), given);
  assert.notDeepEqual(at(0.3), given);
  const e = new RumbardEngine(48000);
  e.trigger('hit', 0.8, 0.3);
  assert.equal(e.params.pos, PARAM_DEFAULTS.pos, 'a given position leaves the parameter alone');
  assert.equal(e.curPos, 0.3);
});

test('configure takes each field from the object where it is defined, else from DEFAULT_CFG', () => {
  const e = new RumbardEngine(48000);
  e.configure({ body: 'war', size: undefined, extra: 1 });
  assert.deepEqual(e.cfg, { body: 'war', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 });
  assert.equal(e.body, api.BODIES.war);
  e.configure({ surface: 'maple', size: 48 });
  assert.deepEqual(e.cfg, { body: 'great', skin: 'cowhide', surface: 'maple', beater: 'stick', size: 48 });
  e.configure(null);
  assert.deepEqual(e.cfg, DEFAULT_CFG);
  assert.equal(e.version, 4);
  // Values are kept as given; a size that is not a usable number plays the default size.
  e.configure({ size: '20' });
  assert.equal(e.cfg.size, '20');
  assert.equal(e.f01, 2400 / 36);
});

test('scheduled events are plain records: a flam\'s stroke and the clatter\'s knocks', () => {
  const e = new RumbardEngine(48000);
  e.trigger('flam', 1, 0.85);
  const [k1, k2, main] = e.events;
  assert.deepEqual(main, { at: 1344, vel: 1, pos: 0.85, kind: 'head' });
  for (const knock of [k1, k2]) {
    assert.deepEqual(Object.keys(knock), ['at', 'type', 'k', 'amp']);
    assert.equal(knock.type, 'clat');
    assert.ok(knock.at >= 1 && knock.at <= 145 && Number.isInteger(knock.k) && knock.k >= 0 && knock.k < 8);
  }
  assert.equal(e.curPos, 0.9, 'the grace stroke at min(p + 0.08, 0.9)');
  render(e, 1345);
  assert.equal(e.hits, 2);
  assert.equal(e.curPos, 0.85);
});

test('calibrateConfig strikes every half second for two seconds of 128-sample blocks', () => {
  const proto = RumbardEngine.prototype;
  const { trigger, process } = proto;
  for (const [sr, blocks, strokes] of [[48000, 750, [0, 188, 376, 564]], [44100, 690, [0, 172, 344, 516, 688]]]) {
    let block = 0;
    const at = [];
    proto.trigger = function (kind, vel, pos) {
      assert.deepEqual([kind, vel, pos], ['hit', 0.8, undefined]);
      assert.equal(this.params.master, 0.02);
      at.push(block);
      return trigger.call(this, kind, vel, pos);
    };
    proto.process = function (L, R, n) {
      assert.equal(n, 128);
      block++;
      return process.call(this, L, R, n);
    };
    try {
      calibrateConfig({ body: 'war' }, sr);
    } finally {
      proto.trigger = trigger;
      proto.process = process;
    }
    assert.equal(block, blocks);
    assert.deepEqual(at, strokes);
  }
  const g = calibrateConfig(DEFAULT_CFG, 48000);
  assert.equal(calibrateConfig({ ...DEFAULT_CFG }, 48000), g, 'deterministic');
  assert.ok(g > 0.02 && g < 80);
});
