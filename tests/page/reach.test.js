'use strict';
// Every control of the page within reach on short and narrow windows: scrolled into view by what a
// user can scroll (no box that hides its overflow), wholly shown, and hit by a real click; and the
// mouse wheel scrolls what is cut off.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const CONTROLS = '#helpBtn, #preList .pre, #saveOpen, .mats .mt, #cv, input[type=range], #pads .pad';

// Brings control i into view as the browser scrolls to it, then reports where it is and what holds
// it: the boxes that had to scroll, whether each of them lets a user scroll it, and whether the
// control is wholly inside the window and every box that clips it.
const bringIntoView = (p, i, controls = CONTROLS) => p.eval(([sel, n]) => {
  const e = document.querySelectorAll(sel)[n];
  const scrolled = [];
  for (let a = e.parentElement; a; a = a.parentElement) {
    a.__top = a.scrollTop;
    a.__left = a.scrollLeft;
  }
  e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const r = e.getBoundingClientRect();
  const shown = [{ left: 0, top: 0, right: innerWidth, bottom: innerHeight }];
  // The window's scrolling takes the body's overflow when the root element leaves its own visible.
  const root = document.documentElement;
  const viewport = getComputedStyle(root).overflowY === 'visible' ? getComputedStyle(document.body) : getComputedStyle(root);
  for (let a = e.parentElement; a; a = a.parentElement) {
    const cs = a === root ? viewport : getComputedStyle(a);
    const scrollable = (v) => v === 'auto' || v === 'scroll';
    if (a.scrollTop !== a.__top || a.scrollLeft !== a.__left) {
      scrolled.push({ box: a.className || a.tagName,
        userScrolls: (a.scrollTop === a.__top || scrollable(cs.overflowY)) && (a.scrollLeft === a.__left || scrollable(cs.overflowX)) });
    }
    if (a !== root && a !== document.body && (cs.overflowY !== 'visible' || cs.overflowX !== 'visible')) {
      const c = a.getBoundingClientRect();
      shown.push({ left: c.left, top: c.top, right: c.left + a.clientLeft + a.clientWidth, bottom: c.top + a.clientTop + a.clientHeight });
    }
  }
  const inside = shown.every((c) => r.left >= c.left - 0.5 && r.top >= c.top - 0.5 && r.right <= c.right + 0.5 && r.bottom <= c.bottom + 0.5);
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const hit = document.elementFromPoint(x, y);
  const name = e.id || (e.textContent || e.className).trim().slice(0, 24) || e.className;
  return { name, x, y, inside, hits: hit !== null && (hit === e || e.contains(hit)), scrolled };
}, [controls, i]);

for (const [width, height] of [[1366, 650], [1280, 560], [1150, 650], [900, 600]]) {
  test(`at ${width}x${height} every control scrolls into view, wholly shown, and takes a click`, async () => {
    const p = await s.open({ viewport: { width, height } });
    try {
      await p.start();
      // Which control a press landed on, by its place among the controls (a click may rebuild a list).
      await p.eval((sel) => {
        window.__pressed = [];
        document.addEventListener('pointerdown', (e) => {
          const c = e.target.closest(sel);
          window.__pressed.push(c ? [...document.querySelectorAll(sel)].indexOf(c) : -1);
        }, true);
      }, CONTROLS);
      const count = () => p.eval((sel) => document.querySelectorAll(sel).length, CONTROLS);
      assert.ok(await count() > 50, `${await count()} controls`);
      for (let i = 0; i < await count(); i++) {
        const at = await bringIntoView(p, i);
        for (const box of at.scrolled) assert.ok(box.userScrolls, `${at.name}: reached only by scrolling ${box.box}, which a user cannot scroll`);
        assert.ok(at.inside, `${at.name}: cut off at ${JSON.stringify(at)}`);
        assert.ok(at.hits, `${at.name}: something else lies over its centre`);
        await p.page.mouse.click(at.x, at.y);
        assert.deepEqual(await p.eval(() => window.__pressed.splice(0)), [i], `${at.name}: the click went elsewhere`);
        await p.page.keyboard.press('Escape'); // closes the help window the help button opened
      }
      const wide = await p.eval(() => document.scrollingElement.scrollWidth - innerWidth);
      assert.ok(wide <= 0, `no sideways scrolling (${wide} px too wide)`);
      assert.deepEqual(p.errors, []);
    } finally { await p.close(); }
  });
}

test('the help window\'s controls are within reach on short windows', async () => {
  const HELP = '#helpClose, #midiIn, #exportBtn, #importBtn';
  for (const [width, height] of [[1366, 650], [900, 600], [900, 400]]) {
    const p = await s.open({ viewport: { width, height } });
    try {
      await p.start();
      await p.page.click('#helpBtn');
      for (let i = 0; i < 4; i++) {
        const at = await bringIntoView(p, i, HELP);
        for (const box of at.scrolled) assert.ok(box.userScrolls, `${width}x${height} ${at.name}: reached only by scrolling ${box.box}`);
        assert.ok(at.inside && at.hits, `${width}x${height} ${at.name}: not wholly shown (${JSON.stringify(at)})`);
      }
      const close = await bringIntoView(p, 0, HELP);
      await p.page.mouse.click(close.x, close.y);
      assert.equal(await p.eval(() => document.getElementById('help').hidden), true, `${width}x${height}: the close button closes it`);
    } finally { await p.close(); }
  }
});

test('the mouse wheel scrolls the kit on a short three-column page and the whole page on a narrow one', async () => {
  const p = await s.open({ viewport: { width: 1366, height: 650 } });
  try {
    await p.start();
    const last = () => p.eval(() => {
      const tiles = document.querySelectorAll('#beaterList .mt');
      const r = tiles[tiles.length - 1].getBoundingClientRect();
      const k = document.querySelector('.kit').getBoundingClientRect();
      return { tileBottom: r.bottom, kitBottom: k.bottom, kitTop: k.top };
    });
    const before = await last();
    assert.ok(before.tileBottom > before.kitBottom, 'the last beater starts cut off');
    await p.page.mouse.move(420, (before.kitTop + before.kitBottom) / 2);
    await p.page.mouse.wheel(0, 600);
    await p.until(() => {
      const tiles = document.querySelectorAll('#beaterList .mt');
      return tiles[tiles.length - 1].getBoundingClientRect().bottom <= document.querySelector('.kit').getBoundingClientRect().bottom;
    });

    await p.page.setViewportSize({ width: 900, height: 600 });
    await p.page.mouse.move(450, 300);
    for (let i = 0; i < 20; i++) await p.page.mouse.wheel(0, 400);
    await p.until(() => document.getElementById('pads').getBoundingClientRect().bottom <= innerHeight);
  } finally { await p.close(); }
});
