'use strict';
// A picture with nothing new to show is left alone: over a second of animation frames, with the
// engine's frames arriving every 33 ms as the plug-in sends them, the canvas is neither painted
// nor changed and the page's text is not rewritten. Whatever changes the picture shows on the
// next animation frame: a stroke, a tile, the size, the boom, the choke, ripples, a resize of the
// view and a change of the device pixel ratio.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');
const { giveLayout, giveFrame, frameDrawn, keep, changedBox } = require('./pictureProbe');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

// Counts every call that paints on the picture's canvas, and every change made to the document.
const watch = (p) => p.eval(() => {
  window.__paints = 0;
  window.__mutations = 0;
  for (const name of ['clearRect', 'fillRect', 'strokeRect', 'drawImage', 'putImageData', 'fill', 'stroke', 'fillText', 'strokeText']) {
    const paint = cvg[name];
    cvg[name] = function (...args) { window.__paints++; return paint.apply(this, args); };
  }
  new MutationObserver((list) => { window.__mutations += list.length; })
    .observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
});
// Paints and document changes counted since the last call (mutation records arrive as a microtask,
// so they are read in a later evaluation than the one that made them).
const counted = (p) => p.eval(() => {
  const c = { paints: window.__paints, mutations: window.__mutations, frameTime: lastT };
  window.__paints = 0;
  window.__mutations = 0;
  return c;
});
// A second as the plug-in runs it: a frame from the engine every 33 ms, the page's animation frames between.
const engineSecond = async (p, fields = () => ({})) => {
  for (let i = 0; i < 30; i++) {
    await giveFrame(p, fields(i));
    await p.run(33);
  }
};
// Opens the page as the plug-in shows it: Start done, a layout, a silent frame drawn once, watched.
const openStill = async (opts) => {
  const p = await s.open(opts);
  await p.start();
  await giveLayout(p);
  await giveFrame(p);
  await frameDrawn(p);
  await watch(p);
  return p;
};
// The drawing buffer's size and the share of its pixels that are painted.
const buffer = (p) => p.eval(() => {
  const c = document.getElementById('cv');
  const d = cvg.getImageData(0, 0, c.width, c.height).data;
  let inked = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i] > 0) inked++;
  return { W, H, DPR, size: [c.width, c.height], inked: inked / (c.width * c.height) };
});

test('an idle picture paints nothing and rewrites no text, whatever still state it shows', async () => {
  const p = await openStill();
  try {
    const cases = [
      ['a silent drum', async () => {}, () => ({})],
      ['a drum dying away below the silence threshold', async () => {}, (i) => ({ en: [0.00009 * Math.pow(0.8, i), 1e-7] })],
      ['a choked drum', async () => {}, () => ({ choke: 1 })],
      ['a held pitch glide', async () => {}, () => ({ glide: 1.01 })],
      ['the help window open with its audio line', () => p.eval(() => showHelp(true)), () => ({})],
      ['a larger war drum', () => p.eval(() => { state.cfg = Object.assign({}, state.cfg, { body: 'war', size: 60 }); }), () => ({})],
      ['no engine frame at all', () => p.eval(() => { state.frame = null; }), null],
    ];
    for (const [label, setUp, fields] of cases) {
      await setUp();
      if (fields) await giveFrame(p, fields(0));
      await frameDrawn(p);
      await keep(p, label);
      const was = await counted(p);
      if (fields) await engineSecond(p, fields);
      else await p.run(1000);
      const c = await counted(p);
      assert.ok(c.frameTime - was.frameTime >= 950, `${label}: the animation frames ran (${c.frameTime - was.frameTime} ms)`);
      assert.deepEqual({ paints: c.paints, mutations: c.mutations }, { paints: 0, mutations: 0 }, label);
      assert.equal(await changedBox(p, label), null, `${label}: the canvas is unchanged`);
    }
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('whatever changes the picture shows on the next animation frame, and the picture is still again after it', async () => {
  const cases = [
    { label: 'a stroke', change: (p) => p.eval(() => lastHits + 1).then((hits) => giveFrame(p, { hits, pos: 0.4 })), moving: 'ring' },
    { label: 'a body tile', change: (p) => p.page.click('#bodyTiles .mt[data-key="war"]') },
    { label: 'a skin tile', change: (p) => p.page.click('#skinTiles .mt[data-key="synthetic"]') },
    { label: 'a size change', change: (p) => p.setControl('cfg_size', 30) },
    { label: 'the choke', change: (p) => giveFrame(p, { choke: 0.51 }), hold: { choke: 0.51 } },
    { label: 'the boom', change: (p) => giveFrame(p, { boom: 400 }), moving: 'shake' },
    { label: 'a ringing drum', change: (p) => giveFrame(p, { en: [5, 2, 1] }), moving: 'ripples' },
  ];
  const p = await openStill();
  try {
    // Each case leaves its change in place: the next starts from the picture it left.
    for (const { label, change, moving, hold = {} } of cases) {
      await keep(p, label);
      await counted(p);
      await change(p);
      await frameDrawn(p);
      assert.ok((await counted(p)).paints > 0, `${label}: painted`);
      assert.ok(await changedBox(p, label), `${label}: shows on the next frame`);
      if (moving) {
        // While it moves, every frame paints; once it has stopped, the picture is still again.
        await keep(p, label + ' moving');
        await frameDrawn(p);
        assert.ok((await counted(p)).paints > 0, `${label}: paints while ${moving} move`);
        if (moving !== 'ring') assert.ok(await changedBox(p, label + ' moving'), `${label}: the ${moving} move`);
        await giveFrame(p);
        await p.run(700);
      }
      await giveFrame(p, hold);
      await frameDrawn(p);
      await counted(p);
      await keep(p, label + ' after');
      await engineSecond(p, () => hold);
      assert.equal((await counted(p)).paints, 0, `${label}: still afterwards`);
      assert.equal(await changedBox(p, label + ' after'), null, `${label}: unchanged afterwards`);
    }
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('a resize of the view and a change of the device pixel ratio show on the next animation frame', async () => {
  const p = await openStill({ viewport: { width: 1400, height: 900 } });
  try {
    const cdp = await p.context.newCDPSession(p.page);
    const cases = [
      ['a narrower and lower view', { width: 1100, height: 760, deviceScaleFactor: 1 }],
      ['a pixel ratio of 2', { width: 1100, height: 760, deviceScaleFactor: 2 }],
      ['a pixel ratio of 1.5 in a wider view', { width: 1500, height: 760, deviceScaleFactor: 1.5 }],
    ];
    let last = { width: 1400, height: 900 };
    for (const [label, metrics] of cases) {
      const was = await buffer(p);
      // The page's own size observer runs before the test's, so once this one has been called the
      // page has seen the new box; a change of the ratio alone no observer of the CSS box sees.
      await p.eval(() => {
        window.__resized = false;
        const o = new ResizeObserver(() => { window.__resized = true; }, { box: 'content-box' });
        window.__observer = o;
      });
      await p.eval(() => {
        // The first call reports the box as it is: wait for it before the change.
        window.__observer.observe(document.getElementById('cv'));
      });
      await p.until(() => window.__resized);
      await p.eval(() => { window.__resized = false; });
      await cdp.send('Emulation.setDeviceMetricsOverride', Object.assign({ mobile: false }, metrics));
      const boxChanges = metrics.width !== last.width || metrics.height !== last.height;
      await p.until(([m, box]) => window.devicePixelRatio === m.deviceScaleFactor && innerWidth === m.width &&
        (!box || window.__resized), [metrics, boxChanges]);
      await p.eval(() => window.__observer.disconnect());
      last = metrics;
      await counted(p);
      await frameDrawn(p);
      const now = await buffer(p);
      assert.ok((await counted(p)).paints > 0, `${label}: painted`);
      assert.notDeepEqual(now.size, was.size, `${label}: a new buffer`);
      assert.deepEqual(now.size, [Math.round(now.W * now.DPR), Math.round(now.H * now.DPR)], `${label}: buffer size`);
      assert.equal(now.DPR, metrics.deviceScaleFactor, label);
      assert.ok(now.inked > 0.1, `${label}: the drum is drawn (${now.inked})`);
    }
    // A resize that leaves the box as it was still sizes, and so clears, the buffer: the next frame
    // paints the same picture again.
    await frameDrawn(p);
    await keep(p, 'same box');
    await counted(p);
    await p.eval(() => window.dispatchEvent(new Event('resize')));
    await frameDrawn(p);
    assert.ok((await counted(p)).paints > 0, 'the cleared buffer is painted');
    assert.equal(await changedBox(p, 'same box'), null, 'the same picture');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
