'use strict';
// Hands the picture engine messages as the worklet or the plug-in sends them, runs its animation
// frames on the paused clock, and compares what the canvas shows with what it showed before.

// A layout of the page's own engine for the configuration shown; returns its version.
const giveLayout = (p) => p.eval(() => {
  const e = new RumbardEngine(48000);
  e.configure(state.cfg);
  onEngineMessage({ data: { type: 'layout', version: e.version, N: e.N, f: Array.from(e.mF), floor: false,
    modes: MEMBRANE.map((r) => [r.m, r.n, r.j]) } });
  return e.version;
});
// A frame of the layout's version, no new strokes, no boom (so no shake) unless fields say so.
const giveFrame = (p, fields = {}) => p.eval((f) => {
  const en = new Float32Array(24);
  if (f.en) en.set(f.en);
  onEngineMessage({ data: Object.assign({ type: 'frame', version: state.layout ? state.layout.version : 1, glide: 1,
    hits: lastHits, pos: 0, boom: 0, choke: 0 }, f, { en }) });
}, fields);
const frameDrawn = (p) => p.run(17);

// The canvas's pixels kept in the page under a name, and comparisons against them.
const keep = (p, name) => p.eval((n) => {
  const c = document.getElementById('cv');
  (window.__kept = window.__kept || {})[n] = cvg.getImageData(0, 0, c.width, c.height).data.slice();
}, name);
// Bounding box (in drawing-buffer pixels) of the pixels that differ from the kept ones; null when none.
const changedBox = (p, name) => p.eval((n) => {
  const c = document.getElementById('cv');
  const now = cvg.getImageData(0, 0, c.width, c.height).data, was = window.__kept[n];
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let i = 0; i < now.length; i += 4) {
    if (now[i] === was[i] && now[i + 1] === was[i + 1] && now[i + 2] === was[i + 2] && now[i + 3] === was[i + 3]) continue;
    const x = (i / 4) % c.width, y = Math.floor(i / 4 / c.width);
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}, name);

module.exports = { giveLayout, giveFrame, frameDrawn, keep, changedBox };
