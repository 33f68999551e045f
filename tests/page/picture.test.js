'use strict';
// The drum picture, checked on the drawn canvas: ripples only for a ringing drum of the current
// configuration, one ring per animation frame with new strokes, the "choked" mark, the pitch-glide
// and audio status texts, the fit of small and large drums, and the device pixel ratio. Layouts
// and frames are handed to the page's engine-message handler as the worklet or the plug-in sends
// them; the animation frames run on the paused clock, so each drawing is reproducible.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session, ARTIFACTS, near, wait } = require('./harness');
const { giveLayout, giveFrame, frameDrawn, keep, changedBox } = require('./pictureProbe');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

// Bounding box (drawing-buffer pixels) of the opaque drawing: shell, hardware and head, not the shadow.
const opaqueBox = (p) => p.eval(() => {
  const c = document.getElementById('cv');
  const d = cvg.getImageData(0, 0, c.width, c.height).data;
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let i = 3; i < d.length; i += 4) {
    if (d[i] < 250) continue;
    const x = ((i - 3) / 4) % c.width, y = Math.floor((i - 3) / 4 / c.width);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { x0, y0, x1, y1, W, H, DPR, buffer: [c.width, c.height] };
});

test('a silent drum shows the plain skin, a frame of another configuration no ripples, a ringing drum its modes', async () => {
  const p = await s.open();
  try {
    await frameDrawn(p);
    await keep(p, 'plain');
    const v = await giveLayout(p);
    await giveFrame(p, { en: [0.00005, 0.00004] });
    await frameDrawn(p);
    assert.equal(await changedBox(p, 'plain'), null, 'envelope sum below 1e-4');
    await giveFrame(p, { en: [5, 2, 1], version: v + 1 });
    await frameDrawn(p);
    assert.equal(await changedBox(p, 'plain'), null, 'a frame of another configuration');

    await giveFrame(p, { en: [5, 2, 1, 0.5] });
    await frameDrawn(p);
    const box = await changedBox(p, 'plain');
    assert.ok(box, 'the ringing head changes');
    const head = await p.eval(() => {
      const { O, ex, ey } = headGeom;
      return { x0: 2 * O.x - ex.x, x1: ex.x, y0: ey.y, y1: 2 * O.y - ey.y };
    });
    assert.ok(box.x0 >= head.x0 - 1 && box.x1 <= head.x1 + 1 && box.y0 >= head.y0 - 1 && box.y1 <= head.y1 + 1,
      `the ripples stay on the head: ${JSON.stringify(box)} inside ${JSON.stringify(head)}`);
    // The phases turn while the drum rings and start again with a new layout.
    assert.ok(await p.eval(() => phases[0] !== 0));
    await giveLayout(p);
    assert.deepEqual(await p.eval(() => Array.from(phases).filter((x) => x !== 0)), []);

    // A skin texture is made once per skin, the same each time it is made.
    const skins = await p.eval(() => {
      const sum = (c) => { let h = 0; for (const v of c.getContext('2d').getImageData(0, 0, 512, 512).data) h = (h * 31 + v) % 1000000007; return h; };
      const a = skinTexture('cowhide', SKINS.cowhide.color, false);
      const again = skinTexture('cowhide', SKINS.cowhide.color, false) === a;
      const first = sum(a);
      delete headTex['cowhide' + SKINS.cowhide.color];
      const remade = sum(skinTexture('cowhide', SKINS.cowhide.color, false));
      const all = Object.keys(SKINS).map((k) => sum(skinTexture(k, SKINS[k].color, k === 'hair')));
      return { again, same: first === remade, distinct: new Set(all).size };
    });
    assert.deepEqual(skins, { again: true, same: true, distinct: 5 });
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('new strokes send one ring per animation frame from the strike position; rings fade out in 0.625 s', async () => {
  const p = await s.open();
  try {
    await giveFrame(p, { version: -1 });
    await frameDrawn(p);
    await keep(p, 'still');
    await giveFrame(p, { version: -1, hits: 5, pos: 0.5 });
    await frameDrawn(p);
    assert.deepEqual(await p.eval(() => flashes.map((f) => f.pos)), [0.5]);
    const box = await changedBox(p, 'still');
    const want = await p.eval(() => ({ x: DPR * (headGeom.O.x + (headGeom.ex.x - headGeom.O.x) * 0.5), y: DPR * headGeom.O.y }));
    assert.ok(box, 'a ring is drawn');
    near((box.x0 + box.x1) / 2, want.x, 1.5, 'ring centre x');
    near((box.y0 + box.y1) / 2, want.y, 1.5, 'ring centre y');
    assert.ok(box.x1 - box.x0 <= 2 * (4 + 40 * 0.06 + 2), `a new ring is small (${box.x1 - box.x0} px)`);

    // Two frames of the engine between animation frames: one more ring.
    await giveFrame(p, { version: -1, hits: 6, pos: 0.2 });
    await giveFrame(p, { version: -1, hits: 9, pos: 0.8 });
    await frameDrawn(p);
    assert.deepEqual(await p.eval(() => flashes.map((f) => f.pos)), [0.5, 0.8]);
    await p.run(700);
    assert.equal(await p.eval(() => flashes.length), 0);
    assert.equal(await changedBox(p, 'still'), null, 'the head is plain again');
  } finally { await p.close(); }
});

test('the pitch-glide and audio status texts and the "choked" mark', async () => {
  const p = await s.open();
  try {
    assert.equal(await p.text('#stGlide'), '-');
    const cases = [[1, 'steady'], [1.0004, 'steady'], [1.0005, 'steady'], [0.97, 'steady'], [1.01, '+12 cents'], [1.0595, '+71 cents']];
    for (const [glide, text] of cases) {
      await giveFrame(p, { glide });
      await frameDrawn(p);
      assert.equal(await p.eval(() => document.getElementById('stGlide').textContent), text, `glide ${glide}`);
    }
    // The mark's corner of the stage: 16 px in, its baseline 30 px above the bottom.
    const corner = () => p.eval(() => {
      const d = cvg.getImageData(Math.round(10 * DPR), Math.round((H - 46) * DPR), Math.round(70 * DPR), Math.round(22 * DPR)).data;
      let ink = 0;
      for (let i = 3; i < d.length; i += 4) ink += d[i];
      return ink;
    });
    for (const [choke, marked] of [[0, false], [0.5, false], [0.51, true], [1, true]]) {
      await giveFrame(p, { choke });
      await frameDrawn(p);
      assert.equal((await corner()) > 0, marked, `choke ${choke}`);
    }
    await p.eval(() => { state.frame = null; });
    await frameDrawn(p);
    assert.equal(await corner(), 0, 'no frame, no mark');

    // The audio line shows only while the help window is open and an audio context exists.
    await p.eval(() => showHelp(true));
    await frameDrawn(p);
    assert.equal(await p.text('#stat'), '');
    await p.eval(() => showHelp(false));
    await p.start();
    await p.eval(() => { __ctx.baseLatency = 0.0127; });
    await frameDrawn(p);
    assert.equal(await p.eval(() => document.getElementById('stat').textContent), '', 'help closed');
    await p.page.click('#helpBtn');
    await frameDrawn(p);
    assert.equal(await p.text('#stat'), 'audio 48000 Hz, 13 ms base latency');
    await p.eval(() => { __ctx.baseLatency = undefined; });
    await frameDrawn(p);
    assert.equal(await p.text('#stat'), 'audio 48000 Hz, 0 ms base latency');
  } finally { await p.close(); }
});

test('a 72-inch great drum and a 12-inch frame drum both fill the stage, each in its own proportions; the boom shakes it', async () => {
  const p = await s.open();
  try {
    const fit = async (cfg) => {
      await p.eval((c) => { state.cfg = Object.assign({}, DEFAULT_CFG, c); }, cfg);
      await frameDrawn(p);
      return opaqueBox(p);
    };
    const CV = Math.cos(52 * Math.PI / 180), SV = Math.sin(52 * Math.PI / 180);
    for (const [cfg, aspect] of [
      [{ body: 'great', size: 72 }, 2 * 1.12 / (2 * 1.06 * CV + 2 * SV)],
      [{ body: 'frame', size: 12 }, 2 / (2 * CV + 0.28 * SV)],
    ]) {
      const b = await fit(cfg);
      near(b.y0, 58, 2, `${cfg.body} top`);
      // The bulge's allowance in the fit leaves the great drum a few pixels short of the bottom.
      assert.ok(b.y1 + 1 <= b.H - 22 + 1, `${cfg.body} stays above the bottom margin`);
      near(b.y1 + 1, b.H - 22, 0.03 * (b.H - 80), `${cfg.body} bottom`);
      near((b.x1 + 1 - b.x0) / (b.y1 + 1 - b.y0), aspect, 0.03, `${cfg.body} width to height`);
      near((b.x0 + b.x1 + 1) / 2, b.W / 2, 1.5, `${cfg.body} centred`);
    }
  } finally { await p.close(); }

  // The air boom shakes the drum sideways, by at most 1.25 px at full boom, and not at all without it.
  const r = await s.open();
  try {
    const offsets = async (boom) => {
      const xs = [];
      for (let i = 0; i < 8; i++) {
        await giveFrame(r, { version: -1, boom });
        await frameDrawn(r);
        xs.push(await r.eval(() => headGeom.O.x - W / 2));
      }
      return xs;
    };
    assert.deepEqual(await offsets(0), Array(8).fill(0));
    const full = await offsets(400);
    assert.ok(full.every((x) => Math.abs(x) <= 1.25), JSON.stringify(full));
    assert.ok(new Set(full).size > 1, 'fresh each frame');
    assert.ok((await offsets(15)).every((x) => Math.abs(x) <= 0.125 + 1e-9), 'a tenth of full boom');
  } finally { await r.close(); }

  // On a narrow, tall stage the width decides: the frame drum spans 72% of it, centred in the height.
  const q = await s.open({ viewport: { width: 700, height: 1400 } });
  try {
    await q.eval(() => { state.cfg = Object.assign({}, DEFAULT_CFG, { body: 'frame', size: 12 }); });
    await frameDrawn(q);
    const b = await opaqueBox(q);
    near((b.x1 + 1 - b.x0) / b.W, 0.72, 0.01, 'width');
    near((b.y0 + b.y1 + 1) / 2, (58 + b.H - 22) / 2, 2, 'centred in the height');
  } finally { await q.close(); }
});

test('at a device pixel ratio of 2 the drawing buffer is twice the box and the picture is drawn at full resolution', async () => {
  const one = await s.open();
  let box1;
  try {
    await frameDrawn(one);
    box1 = await opaqueBox(one);
    assert.equal(box1.DPR, 1);
  } finally { await one.close(); }
  const p = await s.open({ scale: 2 });
  try {
    await frameDrawn(p);
    const b = await opaqueBox(p);
    assert.equal(b.DPR, 2);
    assert.deepEqual(b.buffer, [2 * b.W, 2 * b.H]);
    assert.deepEqual([b.W, b.H], [box1.W, box1.H]);
    for (const k of ['x0', 'y0', 'x1', 'y1']) near(b[k], 2 * box1[k] + (k.endsWith('1') ? 1 : 0), 2, k);
    // The rim's highlight, one CSS pixel wide, is two buffer pixels wide: a line drawn at full resolution.
    const rim = await p.eval(() => {
      const { O, ey } = headGeom;
      const x = Math.round(2 * O.x), top = Math.round(2 * ey.y) - 12;
      const col = cvg.getImageData(x, top, 1, 24).data;
      const alpha = [];
      for (let i = 3; i < col.length; i += 4) alpha.push(col[i]);
      return alpha.findIndex((a) => a > 0);
    });
    assert.ok(rim > 0 && rim < 12, 'the far rim lies where the head geometry says');
  } finally { await p.close(); }
});

test('a screenshot of the stage after a few strokes on the real engine', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    await p.start();
    await p.until(() => state.layout !== null && state.frame !== null && state.frame.version === state.layout.version);
    for (const key of ['a', 'f', 'a']) {
      await p.page.keyboard.press(key);
      await wait(110);
      await p.run(40);
    }
    await p.until(() => state.frame.hits >= 3);
    await p.run(20);
    const shown = await p.eval(() => ({ waves: renderWaves(0), rings: flashes.length }));
    assert.equal(shown.waves, true);
    assert.ok(shown.rings >= 1);
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await p.page.locator('.stage').screenshot({ path: path.join(ARTIFACTS, 'stage-strokes.png') });
    const file = await p.screenshot('page-strokes-1400x900.png');
    assert.ok(fs.statSync(file).size > 10000);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
