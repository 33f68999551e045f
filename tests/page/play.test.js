'use strict';
// Playing: pads, computer keys, head clicks and Web MIDI, as the messages reach the engine node.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session, near } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const padBox = (p, kind) => p.eval((k) => {
  const i = PADS.findIndex((x) => x.kind === k);
  const r = document.querySelectorAll('#pads .pad')[i].getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom };
}, kind);
const padClasses = (p, kind) => p.eval((k) => [...padEls[k].classList].filter((c) => c === 'hit' || c === 'held'), kind);

test('pads: nine in order, velocity by the height of the press, struck style for 90 ms', async () => {
  const p = await s.open();
  try {
    const labels = await p.page.$$eval('#pads .pad', (els) => els.map((e) => [e.firstChild.textContent, e.querySelector('.k').textContent]));
    assert.deepEqual(labels, [['Hit', 'A'], ['Centre', 'S'], ['Off-centre', 'D'], ['Edge', 'F'], ['Rim', 'G'], ['Dead', 'H'],
      ['Flam', 'J'], ['Roll', 'K hold'], ['Choke', 'L hold']]);
    await p.start();
    for (const [kind, f, vel] of [['hit', 0.1, 0.37], ['edge', 0.5, 0.65], ['rim', 0.9, 0.93], ['dead', 1, 1]]) {
      const b = await padBox(p, kind);
      await p.page.mouse.move(b.left + b.width / 2, f === 1 ? b.top + 0.01 : b.bottom - f * b.height);
      await p.page.mouse.down();
      await p.page.mouse.up();
      const sent = await p.take();
      assert.equal(sent.length, 1, kind);
      assert.deepEqual(Object.keys(sent[0]), ['type', 'kind', 'vel']);
      assert.equal(sent[0].kind, kind);
      near(sent[0].vel, vel, 0.012, kind);
    }
    assert.deepEqual(await padClasses(p, 'dead'), ['hit']);
    await p.run(89);
    assert.deepEqual(await padClasses(p, 'dead'), ['hit']);
    await p.run(1);
    assert.deepEqual(await padClasses(p, 'dead'), []);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
  } finally { await p.close(); }
});

test('held pads release where the pointer is let go, even outside the pad', async () => {
  const p = await s.open();
  try {
    await p.start();
    for (const kind of ['roll', 'choke']) {
      const b = await padBox(p, kind);
      await p.page.mouse.move(b.left + b.width / 2, b.top + b.height / 2);
      await p.page.mouse.down();
      assert.deepEqual((await p.take()).map((m) => [m.type, m.kind]), [['trigger', kind]]);
      assert.deepEqual(await padClasses(p, kind), ['held']);
      await p.page.mouse.move(10, 10);
      await p.page.mouse.up();
      assert.deepEqual(await p.take(), [{ type: 'release', kind }]);
      assert.deepEqual(await padClasses(p, kind), []);
    }
    const b = await padBox(p, 'flam');
    await p.page.mouse.move(b.left + 5, b.top + 5);
    await p.page.mouse.down();
    await p.page.mouse.up();
    assert.deepEqual((await p.take()).map((m) => m.type), ['trigger'], 'other pads have no release');
  } finally { await p.close(); }
});

test('computer keys play their strokes, harder with Shift; K and L hold', async () => {
  const p = await s.open();
  try {
    await p.start();
    const keys = { a: 'hit', s: 'centre', d: 'off', f: 'edge', g: 'rim', h: 'dead', j: 'flam' };
    for (const [key, kind] of Object.entries(keys)) {
      await p.page.keyboard.press(key);
      await p.page.keyboard.press('Shift+' + key.toUpperCase());
      assert.deepEqual(await p.take(), [{ type: 'trigger', kind, vel: 0.75 }, { type: 'trigger', kind, vel: 1 }], key);
    }
    await p.page.keyboard.down('k');
    await p.page.keyboard.down('k');
    await p.page.keyboard.down('k');
    assert.deepEqual(await p.take(), [{ type: 'trigger', kind: 'roll', vel: 0.75 }], 'auto-repeat does not retrigger');
    assert.deepEqual(await padClasses(p, 'roll'), ['held']);
    await p.page.keyboard.up('k');
    assert.deepEqual(await p.take(), [{ type: 'release', kind: 'roll' }]);
    await p.page.keyboard.down('Shift');
    await p.page.keyboard.down('L');
    await p.page.keyboard.up('L');
    await p.page.keyboard.up('Shift');
    assert.deepEqual(await p.take(), [{ type: 'trigger', kind: 'choke', vel: 1 }, { type: 'release', kind: 'choke' }]);
    // Keys that are not strokes, and browser shortcuts, play nothing.
    for (const key of ['q', 'Enter', 'Space', '1', 'Control+f', 'Alt+d']) await p.page.keyboard.press(key);
    assert.deepEqual(await p.take(), []);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
  } finally { await p.close(); }
});

test('keys in a selector or a text field are left alone; a focused slider still lets keys play', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.click('#helpBtn');
    await p.page.focus('#midiIn');
    await p.page.keyboard.press('a');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.eval(() => document.getElementById('help').hidden), false, 'Escape in the selector is the selector\'s');
    await p.page.click('#helpClose');
    await p.page.focus('#c_crack');
    await p.page.keyboard.press('g');
    assert.deepEqual(await p.take(), [{ type: 'trigger', kind: 'rim', vel: 0.75 }]);
  } finally { await p.close(); }
});

test('inside a plug-in host keys play nothing and Escape still closes the help window', async () => {
  const p = await s.open({ inDaw: true });
  try {
    assert.equal(await p.eval(() => IN_DAW), true);
    await p.start();
    await p.page.click('#helpBtn');
    for (const key of ['a', 'Shift+S', 'k', 'l']) await p.page.keyboard.press(key);
    assert.deepEqual(await p.take(), []);
    await p.page.keyboard.press('Escape');
    assert.equal(await p.eval(() => document.getElementById('help').hidden), true);
    // Pads still play inside a host.
    const b = await padBox(p, 'hit');
    await p.page.mouse.click(b.left + 5, b.top + b.height / 2);
    assert.equal((await p.take()).length, 1);
  } finally { await p.close(); }
});

test('outside a host IN_DAW is false', async () => {
  const p = await s.open();
  try {
    assert.equal(await p.eval(() => IN_DAW), false);
  } finally { await p.close(); }
});

// Canvas point of head coordinates (u, v) in head radii; the head picture is drawn on the next frame.
async function headPoint(p, u, v) {
  await p.run(40);
  return p.eval(([uu, vv]) => {
    const { O, ex, ey } = headGeom;
    const r = document.getElementById('cv').getBoundingClientRect();
    return { x: r.left + O.x + uu * (ex.x - O.x) + vv * (ey.x - O.x), y: r.top + O.y + uu * (ex.y - O.y) + vv * (ey.y - O.y) };
  }, [u, v]);
}
async function clickHead(p, u, v, shift = false) {
  const pt = await headPoint(p, u, v);
  if (shift) await p.page.keyboard.down('Shift');
  await p.page.mouse.click(pt.x, pt.y);
  if (shift) await p.page.keyboard.up('Shift');
  return p.take();
}

test('head clicks strike at the distance from the centre; clicks off the head are ignored', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.clickRow('Bendir'); // a frame drum: its head is the largest on the stage
    await p.run(120);
    await p.take();
    const cases = [[0, 0, 0], [0.5, 0, 0.5], [-0.5, 0, 0.5], [0, 0.5, 0.5], [0.6, -0.6, 0.8485], [0.97, 0, 0.95], [-1.005, 0, 0.95]];
    for (const [u, v, pos] of cases) {
      const sent = await clickHead(p, u, v);
      assert.equal(sent.length, 1, `${u},${v}`);
      assert.deepEqual(Object.keys(sent[0]), ['type', 'kind', 'vel', 'pos']);
      assert.equal(sent[0].kind, 'hit');
      near(sent[0].pos, pos, 0.02, `pos at ${u},${v}`);
    }
    for (const [u, v] of [[1.05, 0], [0, -1.1], [0.8, 0.8], [3, 0]]) assert.deepEqual(await clickHead(p, u, v), [], `${u},${v}`);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
  } finally { await p.close(); }
});

test('quicker head clicks hit harder; Shift hits at full force; the first click plays softly', async () => {
  const p = await s.open();
  try {
    await p.start();
    const vel = async (u, shift) => (await clickHead(p, u, 0, shift)).map((m) => m.vel);
    // headPoint advances the clock 40 ms before each click, so each wait below is 40 ms shorter.
    assert.deepEqual(await vel(0.2), [0.35], 'first click after load');
    await p.run(260);
    near((await vel(0.2))[0], 1.1 - 300 / 900, 1e-9, '300 ms apart');
    await p.run(60);
    near((await vel(0.2))[0], 1.1 - 100 / 900, 1e-9, '100 ms apart');
    await p.run(10);
    assert.deepEqual(await vel(0.2), [1], '50 ms apart');
    await p.run(960);
    assert.deepEqual(await vel(0.2), [0.35], 'one second apart');
    await p.run(960);
    assert.deepEqual(await vel(0.2, true), [1], 'Shift');
    // A click off the head does not count as a click.
    await p.run(160);
    assert.deepEqual(await clickHead(p, 2, 0), []);
    await p.run(160);
    near((await vel(0.2))[0], 1.1 - 400 / 900, 1e-9, 'gap measured from the last click on the head');
  } finally { await p.close(); }
});

test('without head geometry a click plays nothing; the title row never blocks a click', async () => {
  const p = await s.open();
  try {
    await p.start();
    const pt = await headPoint(p, 0, 0);
    await p.eval(() => { headGeom = null; });
    await p.page.mouse.click(pt.x, pt.y);
    assert.deepEqual(await p.take(), []);
    const title = await p.eval(() => {
      const r = document.getElementById('preName').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    assert.equal(await p.eval(({ x, y }) => document.elementFromPoint(x, y).id, title), 'cv');
  } finally { await p.close(); }
});

const midi = (p, bytes) => p.eval((b) => onMidi({ data: new Uint8Array(b) }), bytes);

test('Web MIDI notes play by pitch class; held notes release their stroke', async () => {
  const p = await s.open();
  try {
    await p.start();
    const notes = [[60, 'hit'], [61, 'roll'], [62, 'centre'], [63, 'choke'], [64, 'off'], [65, 'edge'], [66, 'flam'],
      [67, 'rim'], [68, 'roll'], [69, 'dead'], [70, 'choke'], [71, 'flam'], [0, 'hit'], [127, 'rim']];
    for (const [note, kind] of notes) {
      await midi(p, [0x93, note, 127]);
      await midi(p, [0x83, note, 0]);
    }
    const sent = await p.take();
    const want = [];
    for (const [, kind] of notes) {
      want.push({ type: 'trigger', kind, vel: 1 });
      if (kind === 'roll' || kind === 'choke') want.push({ type: 'release', kind });
    }
    assert.deepEqual(sent, want);

    await midi(p, [0x90, 61, 64]);
    assert.deepEqual(await p.take(), [{ type: 'trigger', kind: 'roll', vel: 64 / 127 }]);
    assert.deepEqual(await padClasses(p, 'roll'), ['held']);
    await midi(p, [0x90, 61, 0]);
    assert.deepEqual(await p.take(), [{ type: 'release', kind: 'roll' }], 'note-on at velocity 0 is a note-off');
    assert.deepEqual(await padClasses(p, 'roll'), []);

    // Two roll notes held together: either note-off ends the roll; a note-off holding nothing does nothing.
    await midi(p, [0x90, 61, 100]);
    await midi(p, [0x90, 68, 100]);
    await midi(p, [0x80, 68, 0]);
    await midi(p, [0x80, 68, 0]);
    await midi(p, [0x80, 60, 0]);
    await midi(p, [0x80, 61, 0]);
    assert.deepEqual((await p.take()).map((m) => m.type + ' ' + m.kind),
      ['trigger roll', 'trigger roll', 'release roll', 'release roll']);
    assert.deepEqual(await p.eval(() => heldNotes), {});
  } finally { await p.close(); }
});

test('Web MIDI controllers, pressure and bend', async () => {
  const p = await s.open();
  try {
    await p.start();
    await midi(p, [0xb0, 1, 127]);
    assert.deepEqual(await p.take(), [{ type: 'param', name: 'pos', value: 0.95 }]);
    assert.equal(await p.valueText('pos'), 'edge');
    assert.equal(await p.eval(() => state.params.pos), 0.95);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
    await midi(p, [0xb5, 1, 0]);
    assert.equal(await p.valueText('pos'), 'centre');
    await p.take();

    await midi(p, [0xb0, 64, 64]);
    assert.deepEqual(await padClasses(p, 'choke'), ['held']);
    await midi(p, [0xb0, 64, 63]);
    await midi(p, [0xb0, 7, 100]);
    await midi(p, [0xb0, 120, 0]);
    await midi(p, [0xb0, 123, 0]);
    assert.deepEqual(await p.take(), [{ type: 'trigger', kind: 'choke', vel: 1 }, { type: 'release', kind: 'choke' }]);

    await midi(p, [0xd0, 127]);
    await midi(p, [0xd2, 0]);
    await midi(p, [0xe0, 0, 64]);
    await midi(p, [0xe0, 127, 127]);
    await midi(p, [0xe0, 0, 0]);
    assert.deepEqual(await p.take(), [
      { type: 'param', name: 'press', value: 0.8 }, { type: 'param', name: 'press', value: 0 },
      { type: 'param', name: 'bend', value: 0 }, { type: 'param', name: 'bend', value: 8191 / 8192 * 2 },
      { type: 'param', name: 'bend', value: -2 },
    ]);
    assert.equal(await p.eval(() => 'press' in state.params && state.params.press), 0, 'pressure is not kept');
    assert.equal(await p.eval(() => state.params.bend), 0, 'bend is not kept');

    // Other messages, short or empty ones included, are ignored but still flash the dot.
    await midi(p, [0xf8]);
    await midi(p, []);
    await midi(p, [0xa0, 60, 10]);
    await midi(p, [0xc0, 5]);
    assert.deepEqual(await p.take(), []);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('the MIDI dot flashes for 160 ms after the latest message', async () => {
  const p = await s.open();
  try {
    const flashing = () => p.eval(() => document.getElementById('midiDot').classList.contains('flash'));
    await midi(p, [0x90, 60, 100]);
    assert.equal(await flashing(), true);
    await p.run(100);
    await midi(p, [0xf8]);
    await p.run(159);
    assert.equal(await flashing(), true);
    await p.run(1);
    assert.equal(await flashing(), false);
  } finally { await p.close(); }
});

test('MIDI inputs: status line, dot, pill and the input selector', async () => {
  const p = await s.open({ midi: [{ id: 'a', name: 'Keys' }, { id: 'b', name: 'Pads' }] });
  try {
    await p.start();
    await p.until(() => document.getElementById('midiStatus').textContent !== '');
    assert.equal(await p.text('#midiStatus'), 'Connected: Keys, Pads.');
    assert.equal(await p.eval(() => document.getElementById('midiDot').classList.contains('on')), true);
    assert.equal(await p.page.getAttribute('#midiPill', 'title'), 'Keys, Pads');
    const options = () => p.page.$$eval('#midiIn option', (els) => els.map((e) => [e.value, e.textContent]));
    assert.deepEqual(await options(), [['all', 'All inputs'], ['a', 'Keys'], ['b', 'Pads']]);
    const bound = () => p.eval(() => [...window.__midiAccess.inputs.values()].map((i) => i.onmidimessage === onMidi));
    assert.deepEqual(await bound(), [true, true]);

    await p.page.click('#helpBtn');
    await p.page.selectOption('#midiIn', 'b');
    assert.deepEqual(await bound(), [false, true]);
    assert.equal(await p.page.inputValue('#midiIn'), 'b');

    // An input added keeps the choice; the chosen input going away falls back to all inputs.
    await p.eval(() => {
      const acc = window.__midiAccess;
      acc.inputs.set('c', { id: 'c', name: 'Drums', onmidimessage: null });
      acc.onstatechange({});
    });
    assert.deepEqual(await bound(), [false, true, false]);
    assert.equal(await p.page.inputValue('#midiIn'), 'b');
    await p.eval(() => {
      const acc = window.__midiAccess;
      acc.inputs.delete('b');
      acc.onstatechange({});
    });
    assert.equal(await p.page.inputValue('#midiIn'), 'all');
    assert.deepEqual(await bound(), [true, true]);
    assert.equal(await p.text('#midiStatus'), 'Connected: Keys, Drums.');

    await p.eval(() => {
      const acc = window.__midiAccess;
      acc.inputs.clear();
      acc.onstatechange({});
    });
    assert.equal(await p.text('#midiStatus'), 'No MIDI inputs found yet.');
    assert.equal(await p.eval(() => document.getElementById('midiDot').classList.contains('on')), false);
    assert.equal(await p.page.getAttribute('#midiPill', 'title'), 'No MIDI inputs');
    assert.deepEqual(await options(), [['all', 'All inputs']]);
  } finally { await p.close(); }
});

test('MIDI status when Web MIDI is missing or refused', async () => {
  for (const [midiOpt, text] of [['absent', 'Web MIDI is not available in this browser (use Chrome or Edge).'],
    ['refused', 'MIDI access refused: Permission denied']]) {
    const p = await s.open({ midi: midiOpt });
    try {
      await p.start();
      await p.until(() => document.getElementById('midiStatus').textContent !== '');
      assert.equal(await p.text('#midiStatus'), text);
      // Pads still play.
      const b = await padBox(p, 'hit');
      await p.page.mouse.click(b.left + 5, b.top + 5);
      assert.equal((await p.take()).length, 1);
    } finally { await p.close(); }
  }
});
