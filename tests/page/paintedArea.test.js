'use strict';
// A moving picture clears and paints only the part of the canvas that the drum covers: every frame
// of a roll (shake, ripples, rings, the choke mark, a change of size) shows exactly the picture a
// paint of the whole canvas would, while the rest of the buffer is never cleared again.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');
const { giveLayout, giveFrame } = require('./pictureProbe');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

// After each paint of an animation frame, the same frame is painted again the plain way, onto a
// buffer cleared whole; the two must agree in every pixel. Clears of the whole buffer are counted
// apart.
// The body goes in with the page's own draw of its inked part: two draws of one image whose
// placements differ only in float rounding can sample a shade apart (Skia quantises the sampling
// phase), which says nothing about what was cleared. That the inked part loses nothing is checked
// on the body's own canvas instead: every pixel outside it is clear, and so are the two rows and
// columns just inside each edge that does not lie on the canvas's border, which smoothing reads.
const compareEachPaint = (p) => p.eval(() => {
  const painted = paint, clear = cvg.clearRect;
  const c = document.getElementById('cv');
  let reference = false;
  const checkedBodies = new Set();
  const inkOutside = (body) => {
    const bc = body.canvas, { sx, sy, sw, sh } = body.ink;
    const d = bc.getContext('2d').getImageData(0, 0, bc.width, bc.height).data;
    const left = sx > 0 ? sx + 2 : 0, top = sy > 0 ? sy + 2 : 0;
    const right = sx + sw < bc.width ? sx + sw - 2 : bc.width, bottom = sy + sh < bc.height ? sy + sh - 2 : bc.height;
    let count = 0;
    for (let y = 0, i = 3; y < bc.height; y++) {
      for (let x = 0; x < bc.width; x++, i += 4) {
        if (d[i] !== 0 && (x < left || x >= right || y < top || y >= bottom)) count++;
      }
    }
    return count;
  };
  window.__check = { paints: 0, differing: [], wholeClears: 0, largestClear: 0, inkLost: [] };
  cvg.clearRect = function (x, y, w, h) {
    const t = cvg.getTransform(), share = (w * t.a * h * t.d) / (c.width * c.height);
    if (reference) {
      // the whole paint made for the comparison
    } else if (share >= 1) window.__check.wholeClears++;
    else window.__check.largestClear = Math.max(window.__check.largestClear, share);
    return clear.call(this, x, y, w, h);
  };
  window.paint = function (...args) {
    painted(...args);
    const part = cvg.getImageData(0, 0, c.width, c.height).data;
    // The reference: the whole buffer cleared, then the frame drawn.
    const [g, view, body, shake, waves, choked] = args;
    reference = true;
    g.setTransform(DPR, 0, 0, DPR, 0, 0);
    g.clearRect(0, 0, W, H);
    if (body) {
      if (!checkedBodies.has(body.key)) {
        checkedBodies.add(body.key);
        const lost = inkOutside(body);
        if (lost) window.__check.inkLost.push({ body: body.key, pixels: lost });
      }
      const { sx, sy, sw, sh } = body.ink;
      g.drawImage(body.canvas, sx, sy, sw, sh, body.x + shake + sx / DPR, body.y + sy / DPR, sw / DPR, sh / DPR);
      drawHead(g, view, waves);
    }
    if (choked) showChoked(g);
    reference = false;
    const whole = cvg.getImageData(0, 0, c.width, c.height).data;
    let first = -1, count = 0;
    for (let i = 0; i < whole.length; i++) {
      if (part[i] === whole[i]) continue;
      if (first < 0) first = i;
      count++;
    }
    if (count) window.__check.differing.push({ x: (first >> 2) % c.width, y: Math.floor((first >> 2) / c.width), count });
    window.__check.paints++;
  };
});
const checked = (p) => p.eval(() => {
  const c = window.__check;
  window.__check = { paints: 0, differing: [], wholeClears: 0, largestClear: 0, inkLost: [] };
  return c;
});

// A roll as the plug-in shows it: engine frames every 33 ms with the boom up, the modes ringing and
// a stroke every 100 ms; the page's animation frames between.
const roll = async (p, ms, fields = () => ({})) => {
  for (let t = 0; t < ms; t += 33) {
    const hits = await p.eval(() => state.frame ? state.frame.hits : 0);
    await giveFrame(p, Object.assign({ boom: 150 * (0.4 + 0.6 * Math.abs(Math.sin(t / 90))),
      en: [6, 3, 2, 1.5, 1, 0.6, 0.4], hits: hits + (t % 99 === 0 ? 1 : 0), pos: (t % 400) / 400 }, fields(t)));
    await p.run(33);
  }
};

test('each frame of a roll shows what a paint of the whole canvas shows, and clears only the drum', async () => {
  const cases = [
    { label: 'the great drum' },
    { label: 'a war drum in a tall view, its rim above the body, choked now and then', cfg: { body: 'war', size: 20 },
      viewport: { width: 1400, height: 1400 },
      fields: (t) => ({ choke: t % 264 < 132 ? 1 : 0 }) },
    { label: 'a frame drum at a pixel ratio of 2', cfg: { body: 'frame', size: 16 }, scale: 2 },
    { label: 'a great drum changing size at a pixel ratio of 1.5', scale: 1.5,
      during: (p) => p.eval(() => { state.cfg = Object.assign({}, state.cfg, { size: 60 }); }),
      after: (p) => p.eval(() => { state.cfg = Object.assign({}, state.cfg, { size: 24 }); }) },
    { label: 'a narrow view whose drum fills its width', viewport: { width: 700, height: 900 } },
  ];
  for (const { label, cfg, fields, scale, viewport, during, after: later } of cases) {
    const p = await s.open({ scale, viewport });
    try {
      await p.start();
      if (cfg) await p.eval((c) => { state.cfg = Object.assign({}, state.cfg, c); }, cfg);
      await giveLayout(p);
      await giveFrame(p);
      await p.run(17);
      await compareEachPaint(p);
      await roll(p, 400, fields);
      if (during) await during(p);
      await roll(p, 400, fields);
      if (later) await later(p);
      await roll(p, 400, fields);
      const c = await checked(p);
      assert.ok(c.paints >= 60, `${label}: the roll painted (${c.paints} paints)`);
      assert.deepEqual(c.differing, [], `${label}: every frame as a whole paint shows it`);
      assert.deepEqual(c.inkLost, [], `${label}: the body's inked part holds all its ink`);
      assert.equal(c.wholeClears, 0, `${label}: no frame cleared the whole buffer`);
      assert.ok(c.largestClear > 0 && c.largestClear < 0.9, `${label}: the cleared part (${c.largestClear})`);
      assert.deepEqual(p.errors, []);
    } finally { await p.close(); }
  }
});

test('after the buffer is sized anew the next frame clears all of it, then only the drum again', async () => {
  const p = await s.open({});
  try {
    await p.start();
    await giveLayout(p);
    await giveFrame(p);
    await p.run(17);
    await compareEachPaint(p);
    await roll(p, 200);
    const wide = await p.eval(() => W);
    await p.page.setViewportSize({ width: 1200, height: 800 });
    await p.until((w) => W !== w && document.getElementById('cv').width === Math.round(W * DPR), wide);
    await roll(p, 200);
    const c = await checked(p);
    assert.deepEqual(c.differing, []);
    assert.deepEqual(c.inkLost, []);
    assert.equal(c.wholeClears, 1, 'one whole clear, for the new buffer');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
