'use strict';
// Every value of a saved or imported sound is held to its control's range before it reaches the
// engine, the audio graph, the controls or the stored list; one that is not a finite number
// takes the control's default. A load of any such sound completes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

// key: [min, max, default, the value text at max, at min]. heelToe and glide have no control.
const RANGES = {
  heelToe: [0, 200, 45], crack: [0, 1, 0.5, '100%', '0%'], pos: [0, 0.95, 0.15, 'edge', 'centre'],
  tension: [-12, 12, 0, '+12.0 st', '-12.0 st'], damp: [0, 1, 0.15, '100%', '0%'], glide: [0, 1, 0.5],
  snare: [0, 1, 0, '100%', '0%'], rollRate: [4, 30, 14, '30.0 /s', '4.0 /s'], flamMs: [8, 70, 28, '70 ms', '8 ms'],
  headLevel: [0, 2, 0.9, '2.00', '0.00'], boomLevel: [0, 2, 0.9, '2.00', '0.00'], shellLevel: [0, 2, 0.6, '2.00', '0.00'],
  snareLevel: [0, 2, 0.7, '2.00', '0.00'], room: [0, 1, 0.25, '100%', '0%'],
};
// Values as JSON text (1e999 reads as Infinity) and what each becomes.
const VALUES = [
  ['1e308', (r) => r[1], 'max'], ['-1e308', (r) => r[0], 'min'], ['-5', (r) => Math.max(-5, r[0]), null],
  ['1e999', (r) => r[2], null], ['-1e999', (r) => r[2], null], ['null', (r) => r[2], null], ['"0.5"', (r) => r[2], null],
  ['true', (r) => r[2], null], ['{}', (r) => r[2], null],
];
const SIZES = [['1e308', 72], ['-1e308', 36], ['80', 72], ['5', 12], ['0', 36], ['-5', 36], ['1e999', 36], ['"40"', 36], ['null', 36], ['40', 40]];

const cfgText = (size) => '{"body": "war", "skin": "goat", "surface": "oak", "beater": "felt", "size": ' + size + '}';

test('the ranges the page holds sound values to are the controls\' ranges', async () => {
  const p = await s.open();
  try {
    const shown = await p.eval(() => Object.fromEntries([...document.querySelectorAll('input[type=range]')].map((i) => [i.id.slice(2), [Number(i.min), Number(i.max)]])));
    const held = await p.eval(() => Object.assign({ cfg_size: SIZE_RANGE }, PARAM_RANGES));
    for (const k of Object.keys(shown)) if (k !== 'roomSize') assert.deepEqual(held[k], shown[k], k);
    for (const [k, r] of Object.entries(RANGES)) assert.deepEqual(held[k], [r[0], r[1]], k);
  } finally { await p.close(); }
});

test('every sound value out of range or not a number is held to its control before engine, graph, controls and stored list', async () => {
  const cases = [];
  for (const [k, r] of Object.entries(RANGES)) {
    for (const [text, want, end] of VALUES) cases.push({ name: `${k}=${text}`, text: `{"name": "${k}=${text.replace(/"/g, '\'')}", "c": ${cfgText(36)}, "s": {"${k}": ${text}}}`, k, want: want(r), shown: end === 'max' ? r[3] : end === 'min' ? r[4] : undefined });
  }
  for (const [text, want] of SIZES) cases.push({ name: `size=${text}`, text: `{"name": "size=${text.replace(/"/g, '\'')}", "c": ${cfgText(text)}}`, size: want });
  const p = await s.open({ seed: { 'rumbard.user': '[' + cases.map((c) => c.text).join(', ') + ']' } });
  try {
    await p.start();
    // Stored as read from storage: the list holds each case, already held to range.
    const list = await p.eval(() => userPresets);
    assert.equal(list.length, cases.length);
    for (const [i, c] of cases.entries()) {
      await p.take();
      await p.page.locator('#preList .pre').nth(13 + i).click();
      assert.equal(await p.text('#preName'), list[i].name, c.name + ': the load completed');
      const sent = await p.take();
      assert.equal(sent.length, 13, c.name);
      for (const m of sent) assert.ok(Number.isFinite(m.value), `${c.name}: ${m.name} is ${m.value}`);
      if (c.k) {
        const got = await p.eval((k) => ({ param: state.params[k], stored: userPresets.find((e, j) => state.sel.i === j).s[k], wet: wetGain.gain.value }), c.k);
        assert.equal(got.param, c.want, c.name);
        assert.equal(got.stored, c.want, c.name + ' in the list');
        if (c.k === 'room') assert.equal(got.wet, 0.9 * c.want, c.name + ': the wet gain');
        else assert.equal(sent.find((m) => m.name === c.k).value, c.want, c.name + ': the engine');
        if (c.shown) assert.equal(await p.valueText(c.k), c.shown, c.name + ': the control');
      } else {
        await p.run(120);
        const config = (await p.take()).filter((m) => m.type === 'config');
        assert.equal(config.length, 1, c.name);
        assert.equal(config[0].cfg.size, c.size, c.name + ': the engine');
        assert.equal(await p.text('#preDesc'), `${c.size} inch war drum, goatskin head, felt mallet`, c.name);
        assert.equal(await p.valueText('cfg_size'), `${c.size} in`, c.name);
      }
    }
    // Written back with the next change: every value of the stored list within its range.
    await p.clickDelete(cases[0].name.replace(/"/g, '\''));
    await p.clickDelete(cases[0].name.replace(/"/g, '\''));
    const kept = await p.storedSounds();
    assert.equal(kept.length, cases.length - 1);
    for (const e of kept) {
      for (const [k, r] of Object.entries(RANGES)) assert.ok(e.s[k] >= r[0] && e.s[k] <= r[1], `${e.name}: ${k} ${e.s[k]}`);
      assert.ok(e.c.size >= 12 && e.c.size <= 72, `${e.name}: size ${e.c.size}`);
    }
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('an imported sound with room 1e308 loads whole: title, list, tiles, controls and engine all move to it', async () => {
  const p = await s.open();
  try {
    await p.start();
    const file = '[{"name": "Loud", "c": {"body": "frame", "skin": "hair", "surface": {"x": 1}, "beater": "fist", "size": 1e308}, "s": {"room": 1e308, "headLevel": 1e308, "tension": 1e308}}]';
    assert.equal(await p.importText(file), 'Imported 1 sound.');
    await p.page.click('#helpClose');
    await p.take();
    await p.clickRow('Loud');
    assert.deepEqual(await p.selectedNames(), ['Loud']);
    assert.equal(await p.text('#preName'), 'Loud');
    assert.equal(await p.text('#preDesc'), '72 inch frame drum, hair-on hide head, fist');
    assert.deepEqual(await p.eval(() => [...document.querySelectorAll('#bodyTiles .sel, #skinTiles .sel, #beaterList .sel')].map((b) => b.dataset.key)), ['frame', 'hair', 'fist']);
    assert.deepEqual(await p.eval(() => [wetGain.gain.value, state.params.headLevel, state.params.tension]), [0.9, 2, 12]);
    await p.run(120);
    assert.deepEqual((await p.take()).filter((m) => m.type === 'config')[0].cfg, { body: 'frame', skin: 'hair', surface: 'oak', beater: 'fist', size: 72 });
    // Saving it again stores the values as held.
    await p.saveSound('Again');
    const again = (await p.storedSounds()).pop();
    assert.deepEqual([again.s.room, again.s.headLevel, again.s.tension, again.c.size], [1, 2, 12, 72]);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
