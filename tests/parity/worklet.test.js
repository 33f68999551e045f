'use strict';
// The page's audio-worklet processor, run in Node with a stand-in for the worklet's registration:
// the messages the page sends reach its engine as the plug-in's do, its output is the native
// engine's for the same messages, and it answers with layouts and frames.
//
//   node tests/parity/worklet.test.js [path/to/parity_runner]
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineText } = require('./engineText');
const { playNative } = require('./session');
const { sampleClose } = require('./compare');
const { runnerPath } = require('./runner');

const { text } = engineText();

// Loads the engine text the way the worklet does: with registerProcessor, AudioWorkletProcessor
// and sampleRate as globals. Returns the registered processors by name.
function loadWorklet(sampleRate) {
  const registered = {};
  class AudioWorkletProcessor {
    constructor() {
      this.port = {
        onmessage: null,
        sent: [],
        postMessage(message, transfer) { this.sent.push({ message, transfer }); },
      };
    }
  }
  const registerProcessor = (name, cls) => { registered[name] = cls; };
  new Function('registerProcessor', 'AudioWorkletProcessor', 'sampleRate', text)(
    registerProcessor, AudioWorkletProcessor, sampleRate);
  return registered;
}

// A page session: each message the page would post, mirrored as a command for the native runner.
function pageSession(proc) {
  const commands = [`engine ${proc.engine.sr}`];
  const outputs = [];
  const tok = (v) => (v === undefined || v === null ? '-' : typeof v === 'string' ? `"${v}"` : String(v));
  return {
    commands,
    outputs,
    send(m) {
      proc.port.onmessage({ data: m });
      if (m.type === 'params') for (const [k, v] of Object.entries(m.values)) commands.push(`param ${tok(k)} ${v}`);
      else if (m.type === 'param') commands.push(`param ${tok(m.name)} ${m.value}`);
      else if (m.type === 'config') {
        const c = m.cfg;
        commands.push(`config ${tok(c.body)} ${tok(c.skin)} ${tok(c.surface)} ${tok(c.beater)} ${tok(c.size)}`);
      } else if (m.type === 'trigger') commands.push(`trigger ${tok(m.kind)} ${m.vel} ${tok(m.pos)}`);
      else if (m.type === 'release') commands.push(`release ${tok(m.kind)}`);
    },
    quanta(count, channels = 2) {
      for (let q = 0; q < count; q++) {
        const out = Array.from({ length: channels }, () => new Float32Array(128));
        assert.equal(proc.process([], [out], {}), true);
        outputs.push(...out);
        commands.push(channels === 2 ? 'render 128' : channels === 1 ? 'renderL 128' : 'renderNone 128');
      }
    },
  };
}

const PAGE_PARAMS = {
  pos: 0.2, tension: -2, bend: 0, damp: 0.2, press: 0, glide: 0.6, heelToe: 45, crack: 0.7, snare: 0.4,
  rollRate: 18, flamMs: 24, choke: 0, headLevel: 1.1, boomLevel: 0.8, shellLevel: 0.7, snareLevel: 0.9,
  air: 0.3, master: 0.9, calib: 1,
};

test('the processor is registered as "rumbard" only where the registration exists', () => {
  assert.deepEqual(Object.keys(loadWorklet(48000)), ['rumbard']);
  // In the page and in the calibration worker there is no registerProcessor: the text defines
  // the engine and nothing fails.
  const api = new Function(`${text}\n;return { RumbardEngine, calibrateConfig };`)();
  assert.equal(typeof api.RumbardEngine, 'function');
});

test('the page\'s messages play through the processor exactly as through the native engine', (t) => {
  const Processor = loadWorklet(44100).rumbard;
  const proc = new Processor();
  const s = pageSession(proc);
  s.send({ type: 'params', values: PAGE_PARAMS });
  s.send({ type: 'config', cfg: { body: 'war', skin: 'calf', surface: 'oak', beater: 'rawhide', size: 28 } });
  s.quanta(2);
  s.send({ type: 'trigger', kind: 'hit', vel: 0.9 });
  s.quanta(20);
  s.send({ type: 'trigger', kind: 'flam', vel: 1, pos: 0.3 });
  s.quanta(12, 1);
  s.send({ type: 'param', name: 'calib', value: 1.7 });
  s.send({ type: 'trigger', kind: 'roll', vel: 0.7, pos: null });
  s.quanta(30);
  s.send({ type: 'param', name: 'pos', value: 0.6 });
  s.quanta(10, 0);
  s.send({ type: 'release', kind: 'roll' });
  s.send({ type: 'bogus', name: 'master', value: 0 });
  s.send({ type: 'trigger', kind: 'dead', vel: 0.8 });
  s.quanta(15);
  s.send({ type: 'trigger', kind: 'choke', vel: 1 });
  s.quanta(5);
  s.send({ type: 'release', kind: 'choke' });
  s.send({ type: 'config', cfg: { body: 'frame', skin: 'goat', surface: 'oak', beater: 'hand', size: 18 } });
  s.send({ type: 'trigger', kind: 'hit', vel: 1 });
  s.quanta(25);

  const native = playNative(runnerPath(), s.commands.join('\n'));
  const script = Float64Array.from(s.outputs.flatMap((ch) => [...ch]));
  assert.equal(native.length, script.length);
  let differing = 0;
  for (let i = 0; i < native.length; i++) {
    if (native[i] !== script[i]) differing++;
    assert.ok(sampleClose(native[i], script[i]), `sample ${i}: native ${native[i]}, worklet ${script[i]}`);
  }
  t.diagnostic(`${native.length} samples, ${differing} not bit-identical`);
});

test('the processor sends a layout at construction and after each "config", and a frame every 8 quanta', () => {
  const Processor = loadWorklet(48000).rumbard;
  const proc = new Processor();
  const sent = proc.port.sent;
  assert.equal(sent.length, 1);
  const layout = sent[0].message;
  assert.deepEqual(Object.keys(layout), ['type', 'version', 'N', 'f', 'floor', 'modes']);
  assert.equal(layout.type, 'layout');
  assert.equal(layout.version, 1);
  assert.equal(layout.N, 24);
  assert.ok(Array.isArray(layout.f) && layout.f.length === 24);
  assert.deepEqual(layout.f, [...proc.engine.mF]);
  assert.equal(layout.floor, false);
  assert.deepEqual(layout.modes[1], [1, 1, 3.8317]);
  assert.equal(layout.modes.length, 24);

  const s = pageSession(proc);
  s.send({ type: 'trigger', kind: 'hit', vel: 1 });
  s.quanta(7);
  assert.equal(sent.length, 1, 'no frame before the 8th quantum');
  s.quanta(1);
  assert.equal(sent.length, 2);
  const { message: frame, transfer } = sent[1];
  assert.deepEqual(Object.keys(frame), ['type', 'version', 'en', 'glide', 'hits', 'pos', 'boom', 'choke']);
  assert.equal(frame.type, 'frame');
  assert.equal(frame.hits, 1);
  assert.equal(frame.pos, 0.15);
  assert.ok(frame.en instanceof Float32Array && frame.en.length === 24);
  assert.deepEqual([...frame.en], [...Float32Array.from(proc.engine.men)]);
  assert.ok(frame.glide > 1 && frame.boom > 0);
  assert.equal(frame.choke, 0);
  assert.deepEqual(transfer, [frame.en.buffer], 'the mode energies are transferred, not copied');

  s.quanta(16);
  assert.equal(sent.filter((x) => x.message.type === 'frame').length, 3);

  s.send({ type: 'config', cfg: { body: 'frame', skin: 'hair', surface: 'oak', beater: 'felt', size: 20 } });
  const last = sent[sent.length - 1].message;
  assert.equal(last.type, 'layout');
  assert.equal(last.version, 2);
  assert.deepEqual(last.f, [...proc.engine.mF]);
  s.send({ type: 'param', name: 'tension', value: 5 });
  assert.equal(sent[sent.length - 1].message, last, 'a retune sends no layout');
});

test('no message value makes the processor output non-numbers', () => {
  const Processor = loadWorklet(48000).rumbard;
  const proc = new Processor();
  const s = pageSession(proc);
  const odd = [NaN, Infinity, -Infinity, 1e308, -1e308, 'abc', '', null, undefined, {}, [], true];
  const kinds = ['hit', 'centre', 'off', 'edge', 'rim', 'dead', 'flam', 'roll', 'choke'];
  const rendered = [];
  for (const v of odd) {
    for (const name of Object.keys(PAGE_PARAMS)) proc.port.onmessage({ data: { type: 'param', name, value: v } });
    proc.port.onmessage({ data: { type: 'params', values: { pos: v, damp: v } } });
    for (const kind of kinds) proc.port.onmessage({ data: { type: 'trigger', kind, vel: v, pos: v } });
    proc.port.onmessage({ data: { type: 'config', cfg: { body: v, skin: v, surface: v, beater: v, size: v } } });
    for (const kind of kinds) proc.port.onmessage({ data: { type: 'trigger', kind, vel: v, pos: v } });
    for (let q = 0; q < 12; q++) {
      const out = [new Float32Array(128), new Float32Array(128)];
      proc.process([], [out], {});
      rendered.push(...out);
    }
  }
  for (const m of [null, undefined, 'trigger', 42, { type: 'config', cfg: null }, { type: 'params', values: null },
    { type: 'params', values: [1, 2] }]) proc.port.onmessage({ data: m });
  s.quanta(10);
  rendered.push(...s.outputs);
  for (const ch of rendered) for (const v of ch) assert.ok(Number.isFinite(v), `output ${v}`);
  for (const { message } of proc.port.sent) {
    if (message.type === 'layout') assert.ok(message.f.every(Number.isFinite), 'layout frequencies are numbers');
  }
});

test('while it plays, the processor allocates next to nothing per quantum (its frames), so the audio thread has no garbage to collect', (t) => {
  const v8 = require('node:v8');
  if (typeof v8.GCProfiler !== 'function') {
    t.skip('this Node has no v8.GCProfiler');
    return;
  }
  const Processor = loadWorklet(48000).rumbard;
  const proc = new Processor();
  const out = [[new Float32Array(128), new Float32Array(128)]];
  const kinds = ['hit', 'rim', 'flam', 'dead', 'edge', 'centre', 'off'];
  const play = (quanta) => {
    for (let q = 0; q < quanta; q++) {
      if (q % 30 === 0) proc.port.onmessage({ data: { type: 'trigger', kind: kinds[(q / 30) % kinds.length], vel: 0.8 } });
      proc.process([], out, {});
    }
  };
  play(3000);
  // The heap's growth over ten seconds of play in which no collection ran is what those quanta
  // allocated (an allocation-heavy quantum makes collections run in every such span).
  const QUANTA = 3750;
  let perQuantum = null;
  for (let tries = 0; tries < 8 && perQuantum === null; tries++) {
    const profiler = new v8.GCProfiler();
    profiler.start();
    const heap = () => { const h = v8.getHeapStatistics(); return h.used_heap_size + (h.external_memory || 0); };
    const before = heap();
    play(QUANTA);
    const grown = heap() - before;
    if (profiler.stop().statistics.length === 0) perQuantum = grown / QUANTA;
  }
  assert.notEqual(perQuantum, null, 'every span of ten seconds of play had a collection in it');
  assert.ok(perQuantum < 1024, `${perQuantum} bytes allocated per quantum`);
  assert.ok(proc.port.sent.some(({ message }) => message.type === 'frame'), 'frames went out all along');
});
