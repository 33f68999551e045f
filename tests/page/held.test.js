'use strict';
// Held strokes (a roll on K, a choke on L, either on its pad) end when their key or pointer can no
// longer be seen to let go: the window loses the keyboard, the key-up lands in the name field, the
// document is hidden or the page goes away. Each ends once, with the release the engine expects.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session, wait } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const HELD = [['k', 'roll'], ['l', 'choke']];
const heldStyle = (p, kind) => p.eval((k) => padEls[k].classList.contains('held'), kind);

const ENDINGS = {
  'the window loses the keyboard': async (p) => { const back = await p.focusElsewhere(); await back(); },
  'the key-up lands in the name field': async (p, key) => {
    await p.page.click('#saveOpen');
    assert.equal(await p.eval(() => document.activeElement.id), 'saveName');
    await p.page.keyboard.up(key);
  },
  'the document is hidden': (p) => p.hideDocument(),
};

for (const [ending, end] of Object.entries(ENDINGS)) {
  test(`a held roll and a held choke end when ${ending}, once`, async () => {
    for (const [key, kind] of HELD) {
      const p = await s.open();
      try {
        await p.realFocus();
        await p.start();
        await p.page.keyboard.down(key);
        assert.deepEqual(await p.take(), [{ type: 'trigger', kind, vel: 0.75 }], key);
        assert.equal(await heldStyle(p, kind), true);
        await end(p, key);
        assert.deepEqual(await p.take(), [{ type: 'release', kind }], `${key}: ${ending}`);
        assert.equal(await heldStyle(p, kind), false, `${key}: the pad is no longer lit`);
        await p.page.keyboard.up(key);
        assert.deepEqual(await p.take(), [], `${key}: the late key-up ends nothing more`);
      } finally { await p.close(); }
    }
  });
}

test('a held roll and choke end when the page goes away', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.keyboard.down('k');
    await p.page.keyboard.down('l');
    await p.take();
    // What the page posts while it goes, kept past the reload in the tab's session storage.
    await p.eval(() => window.addEventListener('pagehide', () => sessionStorage.setItem('posted', JSON.stringify(__posted))));
    await p.page.reload();
    const posted = await p.eval(() => JSON.parse(sessionStorage.getItem('posted')));
    assert.deepEqual(posted, [{ type: 'release', kind: 'roll' }, { type: 'release', kind: 'choke' }]);
  } finally { await p.close(); }
});

test('a pad held by the pointer ends when the window loses the keyboard; a stroke held twice ends with its last holder', async () => {
  const p = await s.open();
  try {
    await p.realFocus();
    await p.start();
    const centre = (kind) => p.eval((k) => {
      const r = padEls[k].getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, kind);
    const roll = await centre('roll');
    await p.page.mouse.move(roll.x, roll.y);
    await p.page.mouse.down();
    assert.deepEqual((await p.take()).map((m) => m.type), ['trigger']);
    const back = await p.focusElsewhere();
    assert.deepEqual(await p.take(), [{ type: 'release', kind: 'roll' }]);
    assert.equal(await heldStyle(p, 'roll'), false);
    await back();
    await p.page.mouse.up();
    assert.deepEqual(await p.take(), [], 'the late pointer release ends nothing more');

    // K and the Roll pad both hold the roll: it ends when the second lets go.
    await p.page.keyboard.down('k');
    await p.page.mouse.down();
    assert.deepEqual((await p.take()).map((m) => m.type), ['trigger', 'trigger']);
    await p.page.mouse.up();
    assert.deepEqual(await p.take(), []);
    assert.equal(await heldStyle(p, 'roll'), true);
    await p.page.keyboard.up('k');
    assert.deepEqual(await p.take(), [{ type: 'release', kind: 'roll' }]);
    // A K or L let go that held nothing (pressed in the name field) ends nothing.
    await p.page.click('#saveOpen');
    await p.page.keyboard.press('k');
    await p.page.keyboard.press('l');
    assert.deepEqual(await p.take(), []);
    assert.equal(await p.eval(() => document.getElementById('saveName').value), 'kl');
  } finally { await p.close(); }
});

// The page's own engine in the browser's audio worklet: strokes counted from its frames.
test('in the browser\'s own audio a roll held on K stops striking, and a choke on L lets go, once the window loses the keyboard', async () => {
  const p = await s.open({ audio: 'real' });
  try {
    await p.realFocus();
    await p.start();
    await p.until(() => state.frame !== null);
    const hits = () => p.eval(() => state.frame.hits);
    const h0 = await hits();
    await p.page.keyboard.down('k');
    await p.until((h) => state.frame.hits >= h + 3, h0);
    let back = await p.focusElsewhere();
    // A marker posted after the release comes back in a frame once the worklet has taken both.
    await p.eval(() => node.port.postMessage({ type: 'param', name: 'choke', value: 0.01 }));
    await p.until(() => state.frame.choke === 0.01);
    const h1 = await hits();
    await wait(700);
    assert.equal(await hits(), h1, 'no strokes after the release');
    await back();
    await p.page.keyboard.up('k');

    await p.page.keyboard.down('l');
    await p.until(() => state.frame.choke > 0.01);
    back = await p.focusElsewhere();
    await p.until(() => state.frame.choke === 0);
    await back();
    await p.page.keyboard.up('l');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
