'use strict';
// The page's own audio in the browser: the Start handler's graph around the script engine's
// worklet, the worklet's layouts and frames, the loudness calibration in its worker, the room
// impulse, and what happens when the worklet or the worker cannot be had. Most of these run the
// browser's real audio context, worklet and worker; the page's timers run on a paused clock.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session, near, wait } = require('./harness');
const { roomLevels } = require('../support/roomLevels');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const calibs = (sent) => sent.filter((m) => m.type === 'param' && m.name === 'calib');

test('Start builds the graph: dry and, through the convolver, wet into the trim, the analyser and the output', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    const sent = await p.start();
    // The calibration's answer comes from its worker in real time: on a loaded machine it can be
    // in already, after the two messages of Start.
    const calibration = (m) => m.type === 'param' && m.name === 'calib';
    assert.deepEqual(sent.filter((m) => !calibration(m)).map((m) => m.type), ['params', 'config']);
    assert.ok(sent.slice(0, 2).every((m) => !calibration(m)), 'Start sends its own two messages first');
    const g = await p.eval(() => {
      const named = new Map([[node, 'node'], [dryGain, 'dry'], [wetGain, 'wet'], [conv, 'conv'], [analyser, 'analyser'],
        [ctx.destination, 'out']]);
      const name = (n) => named.get(n) || (n instanceof GainNode ? 'trim' : n.constructor.name);
      const trims = __connections.map(([a]) => a).filter((n) => name(n) === 'trim');
      return {
        edges: __connections.map(([a, b]) => name(a) + '>' + name(b)).sort(),
        trim: trims.length ? trims[0].gain.value : null,
        dry: dryGain.gain.value,
        wet: wetGain.gain.value,
        fft: analyser.fftSize,
        normalize: conv.normalize,
        impulse: [conv.buffer.numberOfChannels, conv.buffer.length, conv.buffer.sampleRate],
        want: [2, Math.floor(ctx.sampleRate * roomSecs), ctx.sampleRate],
        node: [node instanceof AudioWorkletNode, node.numberOfInputs, node.numberOfOutputs],
        overlay: document.getElementById('start').style.display,
        msg: document.getElementById('startMsg').hidden,
      };
    });
    assert.deepEqual(g.edges, ['analyser>out', 'conv>wet', 'dry>trim', 'node>conv', 'node>dry', 'trim>analyser', 'wet>trim']);
    near(g.trim, Math.pow(10, -5.2 / 20), 1e-6, 'trim');
    assert.equal(g.dry, 1);
    near(g.wet, 0.9 * 0.25, 1e-6, 'wet gain');
    assert.equal(g.fft, 1024);
    assert.equal(g.normalize, false, 'the impulse comes at the room\'s level and is not scaled again');
    assert.deepEqual(g.impulse, g.want);
    assert.deepEqual(g.node, [true, 0, 1]);
    assert.equal(g.overlay, 'none');
    assert.equal(g.msg, true);
    // Both the page and the worklet run the script engine; the worklet's first layout arrives.
    await p.until(() => state.layout !== null && state.frame !== null);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('the worklet answers with a layout and a frame every 1024 samples; a pad stroke raises the hits and draws a ring', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    await p.start();
    await p.until(() => state.layout !== null && state.frame !== null && state.frame.version === state.layout.version);
    const lay = await p.eval(() => ({ ...state.layout, f: state.layout.f.length }));
    assert.equal(lay.type, 'layout');
    assert.equal(lay.floor, false);
    assert.equal(lay.f, lay.N);
    assert.equal(lay.modes.length, 24);
    assert.deepEqual(lay.modes[0], [0, 1, 2.4048]);

    // Frames counted against the context's own clock, which advances with every rendered quantum.
    await p.eval(() => {
      window.__frames = 0;
      window.__count = (e) => { if (e.data && e.data.type === 'frame') window.__frames++; };
      node.port.addEventListener('message', window.__count);
      window.__t0 = ctx.currentTime;
    });
    await wait(2500);
    const rate = await p.eval(() => {
      node.port.removeEventListener('message', window.__count);
      const f = state.frame;
      return { frames: window.__frames, expected: (ctx.currentTime - window.__t0) * ctx.sampleRate / 1024,
        en: f.en instanceof Float32Array, n: f.en.length, keys: Object.keys(f) };
    });
    assert.ok(rate.expected > 10, `the context ran (${rate.expected} frames due)`);
    // Messages reach the page a little after their quantum. On a loaded machine the page's thread can
    // fall a third of a second behind and then take a backlog of frames at once, so the count runs
    // over 2.5 s and is held to a frame every 1024 samples within 20 % (every 512 or 2048 would be
    // twice or half as many).
    near(rate.frames, rate.expected, 4 + 0.2 * rate.expected, 'frames in 2.5 s');
    assert.deepEqual(rate.keys, ['type', 'version', 'en', 'glide', 'hits', 'pos', 'boom', 'choke']);
    assert.equal(rate.en, true);
    assert.equal(rate.n, 24);

    await p.run(50);
    const hits = await p.eval(() => state.frame.hits);
    assert.deepEqual(await p.eval(() => flashes.length), 0);
    const pad = p.page.locator('#pads .pad').first();
    await pad.click();
    await p.until((h) => state.frame.hits === h + 1, hits);
    await p.run(17);
    const struck = await p.eval(() => ({ rings: flashes.map((f) => f.pos), pos: state.frame.pos, waves: renderWaves(0) }));
    assert.deepEqual(struck.rings, [struck.pos]);
    near(struck.pos, 0.15, 1e-9, 'the stroke lands at the strike position');
    assert.equal(struck.waves, true, 'the ringing head shows its modes');

    // Messages with values that are not numbers leave the output finite, and the drum still plays.
    await p.eval(() => {
      node.port.postMessage({ type: 'params', values: { tension: NaN, damp: Infinity, master: -Infinity } });
      node.port.postMessage({ type: 'param', name: 'pos', value: NaN });
      node.port.postMessage({ type: 'trigger', kind: 'edge', vel: NaN, pos: Infinity });
      node.port.postMessage({ type: 'params', values: { tension: 0, damp: 0.15, master: 1, pos: 0.3 } });
      node.port.postMessage({ type: 'trigger', kind: 'hit', vel: 1 });
    });
    const out = { finite: true, peak: 0 };
    for (let i = 0; i < 12; i++) {
      await wait(25);
      const read = await p.eval(() => {
        const buf = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(buf);
        let finite = true, peak = 0;
        for (const v of buf) { if (!Number.isFinite(v)) finite = false; else peak = Math.max(peak, Math.abs(v)); }
        return { finite, peak };
      });
      out.finite = out.finite && read.finite;
      out.peak = Math.max(out.peak, read.peak);
    }
    assert.equal(out.finite, true);
    assert.ok(out.peak > 1e-3, `the drum sounds after the bad messages (peak ${out.peak})`);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('a configuration change gets a new layout at once and later its calibration; of two quick changes the first answer is dropped', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    await p.start();
    // Start asks for the first calibration.
    await p.until(() => state.params.calib !== 1);
    await p.until(() => state.layout !== null);
    await p.take();
    const v0 = await p.eval(() => state.layout.version);

    await p.page.click('#bodyTiles .mt[data-key="war"]');
    await p.run(120);
    // The worker answers on real time, so on a quick machine its answer may already be in.
    let sent = await p.take();
    assert.deepEqual(sent.filter((m) => !(m.type === 'param' && m.name === 'calib')).map((m) => m.type), ['config']);
    await p.until((v) => state.layout.version > v, v0);
    if (calibs(sent).length === 0) {
      await p.until(() => __posted.some((m) => m.type === 'param' && m.name === 'calib'));
      sent = sent.concat(await p.take());
    }
    const first = calibs(sent);
    const want = await p.eval(() => calibrateConfig(state.cfg, ctx.sampleRate));
    assert.deepEqual(first, [{ type: 'param', name: 'calib', value: want }]);
    assert.equal(await p.eval(() => state.params.calib), want);

    // Two changes 200 ms apart, with the worker's answers held until both requests are out.
    await p.eval(() => {
      window.__held = [];
      calWorker.onmessage = (e) => window.__held.push(e);
    });
    const id0 = await p.eval(() => calId);
    await p.page.click('#skinTiles .mt[data-key="goat"]');
    await p.run(120);
    const goat = await p.eval(() => calibrateConfig(state.cfg, ctx.sampleRate));
    await p.run(80);
    await p.page.click('#skinTiles .mt[data-key="calf"]');
    await p.run(120);
    const calf = await p.eval(() => calibrateConfig(state.cfg, ctx.sampleRate));
    assert.notEqual(goat, calf);
    assert.equal(await p.eval(() => calId), id0 + 2);
    await p.until(() => window.__held.length === 2);
    await p.eval(() => { for (const e of window.__held.splice(0)) onCalibration(e); calWorker.onmessage = onCalibration; });
    const held = calibs(await p.take());
    assert.deepEqual(held, [{ type: 'param', name: 'calib', value: calf }]);
    assert.equal(await p.eval(() => state.params.calib), calf);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

// Samples of the plug-in's room impulse for 2.6 s (left, right), printed from its makeRoomImpulse.
const NATIVE_IMPULSE = {
  48000: [[1, -1.27818721e-05, 7.08912239e-06], [299, -0.000846368435, 0.00491198758], [300, -0.00265477807, 0.00498875929],
    [12345, 0.000437998242, -0.0004484448], [100000, -3.09034476e-05, 1.50085771e-06]],
  44100: [[1, -1.3953616e-05, 2.79868073e-06], [1000, 0.00167106022, 0.0026855215], [60000, -1.5477146e-05, 9.77364471e-05],
    [100000, -8.22719903e-06, -4.98395502e-06]],
};

test('the room impulse is the plug-in\'s: the same samples for the same length and rate, at -58 dB RMS at 44.1 kHz', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    for (const sr of [48000, 44100]) {
      const r = await p.eval(([rate, at]) => {
        const ac = new OfflineAudioContext(2, 1, rate);
        const a = makeImpulse(ac, 2.6, 3.2), b = makeImpulse(ac, 2.6, 3.2);
        const l = a.getChannelData(0), rr = a.getChannelData(1);
        let sum = 0, same = true;
        for (const [d, e] of [[l, b.getChannelData(0)], [rr, b.getChannelData(1)]]) {
          for (let i = 0; i < d.length; i++) { sum += d[i] * d[i]; if (d[i] !== e[i]) same = false; }
        }
        return {
          shape: [a.numberOfChannels, a.length, a.sampleRate], first: [l[0], rr[0]], same,
          rms: Math.sqrt(sum / (2 * a.length)), at: at.map(([i]) => [i, l[i], rr[i]]),
          short: makeImpulse(new OfflineAudioContext(2, 1, 48000), 0.4, 3.2).length,
        };
      }, [sr, NATIVE_IMPULSE[sr]]);
      assert.deepEqual(r.shape, [2, Math.floor(2.6 * sr), sr]);
      assert.ok(r.first.every((v) => v === 0), 'it fades in from silence');
      assert.equal(r.same, true, 'two calls give the same impulse');
      near(r.rms, Math.pow(10, -58 / 20) * 44100 / sr, 1e-8, `RMS at ${sr} Hz`);
      for (const [i, left, right] of NATIVE_IMPULSE[sr]) {
        const [, l, rr] = r.at.find(([k]) => k === i);
        near(l, left, Math.abs(left) * 1e-7, `left sample ${i} at ${sr} Hz`);
        near(rr, right, Math.abs(right) * 1e-7, `right sample ${i} at ${sr} Hz`);
      }
      assert.equal(r.short, 19200);
    }
  } finally { await p.close(); }
});

test('the room\'s wet level through the browser\'s convolver is the plug-in\'s within 1 dB at 0, 25, 50 and 100 %', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    const rooms = [0, 0.25, 0.5, 1];
    const r = await p.eval(roomLevels, rooms);
    assert.equal(r.normalize, false);
    rooms.forEach((room, i) => near(r.browser[i], r.plain[i], 1, `level 1.5 s into a hit at room ${room * 100} %`));
    // The room is heard: at full room the tail is well above the dry one.
    assert.ok(r.plain[3] > r.plain[0] + 6, `the room raises the tail (${r.plain[0]} to ${r.plain[3]} dB)`);
  } finally { await p.close(); }
});

test('a context that does not run after Start is said so; the next click or key tries again, and a running context clears it', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    // A context held suspended, as one with no audio output stays.
    await p.eval(() => {
      window.__resumes = 0;
      window.__held = true;
      const state = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'state').get;
      Object.defineProperty(BaseAudioContext.prototype, 'state', {
        configurable: true, get() { return window.__held ? 'suspended' : state.call(this); },
      });
      AudioContext.prototype.resume = function () { window.__resumes++; return Promise.resolve(); };
    });
    await p.start();
    const shown = () => p.eval(() => ({
      msg: document.getElementById('startMsg').hidden ? null : document.getElementById('startMsg').textContent,
      overlay: document.getElementById('start').style.display !== 'none',
    }));
    await p.run(2000);
    assert.deepEqual(await shown(), { msg: null, overlay: false }, 'it waits a few seconds first');
    await p.run(1500);
    assert.deepEqual(await shown(),
      { msg: 'No sound: the browser could not start audio output. Click or press a key to try again.', overlay: true });

    const before = await p.eval(() => window.__resumes);
    await p.page.keyboard.press('x');
    assert.deepEqual(await shown(), { msg: null, overlay: false });
    assert.equal(await p.eval(() => window.__resumes), before + 1, 'the key resumes the context');
    await p.run(3500);
    assert.equal((await shown()).overlay, true, 'still not running: said again');
    await p.page.mouse.click(700, 450);
    assert.equal(await p.eval(() => window.__resumes), before + 2, 'the click resumes the context');
    assert.equal(await p.eval(() => node !== null && ctx !== null), true, 'the graph stays as built');
    await p.run(3500);
    assert.equal((await shown()).overlay, true);

    // Once the context runs, the word goes away by itself.
    await p.eval(() => { window.__held = false; ctx.dispatchEvent(new Event('statechange')); });
    assert.deepEqual(await shown(), { msg: null, overlay: false });
    await p.run(5000);
    assert.deepEqual(await shown(), { msg: null, overlay: false });
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('when no worklet module loads, Start stops with its error and the overlay says why; a data URL refused falls back to a blob', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    await p.eval(() => {
      window.__addModule = AudioWorklet.prototype.addModule;
      window.__tried = [];
      AudioWorklet.prototype.addModule = function (url) {
        window.__tried.push(url.slice(0, 5));
        return Promise.reject(new DOMException('module refused', 'AbortError'));
      };
    });
    await p.page.click('#startBtn');
    await p.until(() => !document.getElementById('startMsg').hidden);
    const failed = await p.eval(() => ({
      tried: window.__tried, msg: document.getElementById('startMsg').textContent,
      overlay: document.getElementById('start').style.display, audio: [ctx, node, dryGain, wetGain, conv, analyser],
      covers: document.elementFromPoint(700, 450).closest('#start') !== null,
    }));
    assert.deepEqual(failed.tried, ['data:', 'blob:']);
    assert.equal(failed.msg, 'Sound could not start: module refused');
    assert.notEqual(failed.overlay, 'none');
    assert.equal(failed.covers, true);
    assert.deepEqual(failed.audio, [null, null, null, null, null, null]);
    assert.ok(await p.errorArrives(/module refused/), 'the handler ends with its error');
    // Engine messages are still dropped and calibration waits for Start.
    await p.eval(() => pickBody('frame'));
    await p.run(200);
    assert.deepEqual(await p.take(), []);
    assert.equal(await p.eval(() => calWorker), null);

    // A second Start, where only data URLs are refused, loads the module from a blob.
    await p.eval(() => {
      window.__tried = [];
      AudioWorklet.prototype.addModule = function (url) {
        window.__tried.push(url.slice(0, 5));
        return url.startsWith('data:') ? Promise.reject(new DOMException('no data URLs', 'SecurityError'))
          : window.__addModule.call(this, url);
      };
    });
    await p.start();
    assert.deepEqual(await p.eval(() => window.__tried), ['data:', 'blob:']);
    assert.equal(await p.eval(() => document.getElementById('startMsg').hidden), true);
    await p.until(() => state.layout !== null && state.frame !== null);
  } finally { await p.close(); }
});

test('without a calibration worker the page still starts; answers that are late, unknown or not numbers are dropped', async () => {
  const p = await s.open();
  try {
    await p.eval(() => { window.Worker = function () { throw new Error('workers are disabled'); }; });
    await p.start();
    assert.equal(await p.eval(() => calWorker), null);
    await p.page.click('#bodyTiles .mt[data-key="war"]');
    await p.run(200);
    assert.deepEqual((await p.take()).map((m) => m.type), ['config']);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }

  const q = await s.open();
  try {
    await q.eval(() => {
      window.__requests = [];
      window.Worker = class {
        constructor(url) { this.url = url; window.__worker = this; }
        postMessage(m) { window.__requests.push(m); }
      };
    });
    await q.start();
    const req = await q.eval(() => ({ r: window.__requests, url: window.__worker.url.slice(0, 5), sr: ctx.sampleRate }));
    assert.equal(req.url, 'blob:');
    assert.deepEqual(req.r, [{ id: 1, cfg: { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 }, sr: req.sr }]);
    const answer = (a) => q.eval((x) => window.__worker.onmessage({ data: x }), a);
    for (const a of [{ id: 1, gain: NaN }, { id: 1, gain: Infinity }, { id: 1, gain: '2' }, { id: 2, gain: 2 }, { id: 0, gain: 2 }, null]) {
      await answer(a);
    }
    assert.deepEqual(await q.take(), []);
    assert.equal(await q.eval(() => state.params.calib), 1);
    await answer({ id: 1, gain: 0.5 });
    assert.deepEqual(await q.take(), [{ type: 'param', name: 'calib', value: 0.5 }]);
    assert.equal(await q.eval(() => state.params.calib), 0.5);
    assert.deepEqual(q.errors, []);
  } finally { await q.close(); }
});
