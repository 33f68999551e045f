'use strict';
// Saved sounds: saving, two-click deletion, export and import, outside input and failing storage.
const fs = require('node:fs');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

async function save(p, name) {
  await p.page.click('#saveOpen');
  await p.page.fill('#saveName', name);
  await p.page.click('#saveBtn');
}
async function importText(p, text, name = 'sounds.json') {
  await p.page.setInputFiles('#importFile', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
  await p.until(() => /^(Imported|That file)/.test(document.getElementById('preDesc').textContent) &&
    document.getElementById('importFile').value === '', undefined, 20000);
  return p.text('#preDesc');
}
const stored = (p) => p.eval(() => JSON.parse(localStorage.getItem('rumbard.user')));
const entry = (name, body = 'war', extra = {}) => Object.assign({ name, c: { body, skin: 'goat', surface: 'oak', beater: 'felt', size: 26 } }, extra);

test('saving: an empty name gives "Sound 1", equal names stand side by side, the new entry is loaded', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.clickRow('Davul');
    await p.setControl('crack', 0.8);
    await p.take();
    await save(p, '   ');
    assert.equal(await p.eval(() => document.getElementById('saveRow').hidden), true);
    assert.equal(await p.text('#preName'), 'Sound 1');
    assert.deepEqual(await p.selectedNames(), ['Sound 1']);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
    const sent = await p.take();
    assert.equal(sent.length, 13);
    assert.deepEqual(sent.find((m) => m.name === 'crack'), { type: 'param', name: 'crack', value: 0.8 });
    await p.run(120);
    assert.deepEqual(await p.take(), [{ type: 'config', cfg: { body: 'war', skin: 'goat', surface: 'oak', beater: 'stick', size: 22 } }]);

    await save(p, '  Boom  ');
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'Boom');
    await p.page.press('#saveName', 'Enter');
    const list = await stored(p);
    assert.deepEqual(list.map((e) => e.name), ['Sound 1', 'Boom', 'Boom']);
    assert.deepEqual(Object.keys(list[0].s), ['heelToe', 'crack', 'pos', 'tension', 'damp', 'glide', 'snare', 'rollRate', 'flamMs',
      'headLevel', 'boomLevel', 'shellLevel', 'snareLevel', 'room']);
    assert.equal(list[0].s.crack, 0.8);
    assert.equal(list[0].s.pos, 0.3);
    assert.deepEqual(list[0].c, { body: 'war', skin: 'goat', surface: 'oak', beater: 'stick', size: 22 });
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['Sound 1', 'Boom', 'Boom']);
    assert.deepEqual(await p.page.$$eval('#preList .grp', (els) => els.map((e) => e.textContent)).then((g) => g[3]), 'Saved');
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 2 });
    assert.deepEqual(await p.eval(() => window.__soundEvents.map((d) => d.count)), [1, 2, 3]);
  } finally { await p.close(); }
});

test('the name field keeps its keys: typing plays nothing and Escape hides the row', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.click('#saveOpen');
    assert.equal(await p.eval(() => document.activeElement.id), 'saveName');
    assert.equal(await p.page.getAttribute('#saveName', 'placeholder'), 'Name this sound');
    await p.page.keyboard.type('asdfghjkl');
    assert.deepEqual(await p.take(), []);
    assert.equal(await p.page.inputValue('#saveName'), 'asdfghjkl');
    await p.page.fill('#saveName', 'x'.repeat(60));
    assert.equal((await p.page.inputValue('#saveName')).length, 40);
    await p.page.keyboard.press('Escape');
    assert.equal(await p.eval(() => document.getElementById('saveRow').hidden), true);
    assert.deepEqual(await p.eval(() => userPresets.length), 0);
  } finally { await p.close(); }
});

test('deleting takes two clicks within 2000 ms and keeps the selection on the same sound', async () => {
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([entry('A'), entry('B'), entry('C')]) } });
  try {
    await p.start();
    await p.clickRow('C');
    await p.run(120);
    await p.take();
    await p.clickDelete('A');
    assert.equal(await p.text('#preDesc'), 'Click x again to delete "A"');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['A', 'B', 'C']);
    await p.run(2001);
    await p.clickDelete('A');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['A', 'B', 'C'], 'a late second click only arms again');
    await p.run(1999);
    await p.clickDelete('A');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['B', 'C']);
    assert.deepEqual(await p.selectedNames(), ['C']);
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 1 });
    assert.deepEqual((await stored(p)).map((e) => e.name), ['B', 'C']);
    assert.deepEqual(await p.eval(() => window.__soundEvents), [{ count: 2 }]);
    assert.deepEqual(await p.take(), [], 'deleting sends nothing to the engine');
  } finally { await p.close(); }
});

test('deleting the selected sound leaves nothing selected; resets then give the defaults', async () => {
  const big = entry('Big', 'great', { c: { body: 'great', skin: 'hair', surface: 'oak', beater: 'fist', size: 60 }, s: { crack: 0.9, pos: 0.4 } });
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([big]) } });
  try {
    await p.start();
    await p.clickRow('Big');
    await p.clickDelete('Big');
    await p.clickDelete('Big');
    assert.equal(await p.eval(() => state.sel), null);
    assert.equal(await p.text('#preName'), 'Big');
    assert.deepEqual(await p.selectedNames(), []);
    assert.equal(await p.page.locator('#preList .grp', { hasText: 'Saved' }).count(), 0);
    await p.dblclickControl('crack');
    assert.equal(await p.valueText('crack'), '50%');
    await p.dblclickControl('pos');
    assert.equal(await p.valueText('pos'), '15%');
    await p.dblclickControl('cfg_size');
    assert.equal(await p.valueText('cfg_size'), '36 in');
  } finally { await p.close(); }
});

test('a second click on a row of the same name deletes the row clicked second', async () => {
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([entry('Twin', 'war'), entry('Twin', 'frame')]) } });
  try {
    await p.start();
    await p.clickDelete('Twin', 0);
    await p.clickDelete('Twin', 1);
    const left = await p.eval(() => userPresets);
    assert.deepEqual(left.map((e) => e.c.body), ['war']);
  } finally { await p.close(); }
});

test('export, then import of the page\'s own export appends every entry again', async () => {
  const p = await s.open();
  try {
    await p.start();
    await save(p, 'One');
    await p.clickRow('Bendir');
    await save(p, 'Two');
    await p.page.click('#helpBtn');
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#exportBtn')]);
    assert.equal(download.suggestedFilename(), 'rumbard-sounds.json');
    const text = fs.readFileSync(await download.path(), 'utf8');
    const list = await p.eval(() => userPresets);
    assert.equal(text, JSON.stringify({ rumbard: 1, sounds: list }, null, 1));
    assert.equal(await importText(p, text), 'Imported 2 sounds');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['One', 'Two', 'One', 'Two']);
    assert.deepEqual((await stored(p)).map((e) => e.name), ['One', 'Two', 'One', 'Two']);
    assert.deepEqual(await p.eval(() => window.__soundEvents.map((d) => d.count)), [1, 2, 4]);
    assert.deepEqual(await p.selectedNames(), ['Two']);
    await p.run(1800);
    assert.equal(await p.text('#preDesc'), '16 inch frame drum, goatskin head, hand');
  } finally { await p.close(); }
});

test('export with no saved sounds holds an empty list', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.page.click('#helpBtn');
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#exportBtn')]);
    assert.deepEqual(JSON.parse(fs.readFileSync(await download.path(), 'utf8')), { rumbard: 1, sounds: [] });
  } finally { await p.close(); }
});

test('import counts the acceptable entries and refuses files it cannot read', async () => {
  const good = (n) => entry(n);
  const cases = [
    ['a bare array', JSON.stringify([good('A')]), 'Imported 1 sound', 1],
    ['three good and two unknown bodies', JSON.stringify({ sounds: [good('A'), entry('X', 'tuba'), good('B'), entry('Y', 'constructor'), good('C')] }), 'Imported 3 sounds', 3],
    ['an object without sounds', JSON.stringify({ rumbard: 1 }), 'Imported 0 sounds', 0],
    ['entries without name or c', JSON.stringify([{ c: { body: 'war' } }, { name: '', c: { body: 'war' } }, { name: 'n' }, { name: 5, c: { body: 'war' } }, 'text', null, [good('in')]]), 'Imported 0 sounds', 0],
    ['broken JSON', '{"sounds": [', 'That file could not be read', 0],
    ['null', 'null', 'That file could not be read', 0],
    ['a list that cannot be walked', '{"sounds": 5}', 'That file could not be read', 0],
    ['an object as the list', '{"sounds": {"0": {"name": "A", "c": {"body": "war"}}}}', 'That file could not be read', 0],
    ['binary bytes', '\u0000\u00ff\u00fe garbage', 'That file could not be read', 0],
    ['an empty file', '', 'That file could not be read', 0],
  ];
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([good('Kept')]) } });
  try {
    await p.start();
    let total = 1;
    for (const [label, text, flashText, added] of cases) {
      assert.equal(await importText(p, text), flashText, label);
      total += added;
      assert.equal(await p.eval(() => userPresets.length), total, label);
      await p.run(1800);
    }
    assert.equal((await stored(p)).length, total);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('the same file can be imported twice in a row', async () => {
  const p = await s.open();
  try {
    await p.start();
    const text = JSON.stringify([entry('Again')]);
    assert.equal(await importText(p, text, 'same.json'), 'Imported 1 sound');
    await p.run(1800);
    assert.equal(await importText(p, text, 'same.json'), 'Imported 1 sound');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['Again', 'Again']);
  } finally { await p.close(); }
});

test('names are shown as plain text, never as mark-up', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  const p = await s.open();
  try {
    await p.start();
    assert.equal(await importText(p, JSON.stringify([entry(evil)])), 'Imported 1 sound');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), [evil]);
    await p.clickRow(evil);
    assert.equal(await p.text('#preName'), evil);
    await p.clickDelete(evil);
    assert.equal(await p.text('#preDesc'), `Click x again to delete "${evil}"`);
    assert.equal(await p.page.locator('img, b').count(), 0);
    assert.equal(await p.eval(() => window.__pwned), undefined);
  } finally { await p.close(); }
});

test('imported values that are not finite numbers never reach the engine', async () => {
  // 1e999 parses as Infinity; strings, null and booleans are not numbers either.
  const text = '[{"name": "Odd", "c": {"body": "war", "skin": "goat", "beater": "felt", "size": 1e999},' +
    ' "s": {"crack": 1e999, "pos": "0.5", "damp": null, "tension": -1e999, "snare": true, "room": {}, "glide": 0.9}},' +
    ' {"name": "Neg", "c": {"body": "frame", "size": -12}}, {"name": "Zero", "c": {"body": "frame", "size": 0}},' +
    ' {"name": "Text", "c": {"body": "frame", "size": "40"}}, {"name": "Huge", "c": {"body": "great", "size": 80}}]';
  const p = await s.open();
  try {
    await p.start();
    assert.equal(await importText(p, text), 'Imported 5 sounds');
    await p.run(1800);
    await p.clickRow('Odd');
    const sent = await p.take();
    assert.equal(sent.length, 13);
    for (const m of sent) assert.ok(Number.isFinite(m.value), `${m.name} is ${m.value}`);
    const v = Object.fromEntries(sent.map((m) => [m.name, m.value]));
    assert.deepEqual([v.crack, v.pos, v.damp, v.tension, v.snare, v.glide], [0.5, 0.15, 0.15, 0, 0, 0.9]);
    assert.equal(await p.eval(() => state.params.room), 0.25);
    await p.run(120);
    assert.deepEqual(await p.take(), [{ type: 'config', cfg: { body: 'war', skin: 'goat', surface: 'oak', beater: 'felt', size: 36 } }]);
    for (const name of ['Neg', 'Zero', 'Text']) {
      await p.clickRow(name);
      await p.run(120);
      const config = (await p.take()).filter((m) => m.type === 'config');
      assert.equal(config[0].cfg.size, 36, name);
      assert.equal(await p.text('#preDesc'), '36 inch frame drum, cowhide head, wood stick');
    }
    // A size beyond the control's range is a usable number: it reaches the engine as it is.
    await p.clickRow('Huge');
    await p.run(120);
    assert.equal((await p.take()).filter((m) => m.type === 'config')[0].cfg.size, 80);
    assert.equal(await p.text('#preDesc'), '80 inch great drum, cowhide head, wood stick');
    assert.equal(await p.valueText('cfg_size'), '72 in');
    // The stored entries stay exactly as they were read.
    assert.equal(await p.eval(() => userPresets[1].c.size), -12);
  } finally { await p.close(); }
});

test('a huge or deeply nested file neither freezes nor breaks the page', async () => {
  const p = await s.open();
  try {
    await p.start();
    const huge = JSON.stringify([{ name: 'x'.repeat(2 * 1024 * 1024 + 1), c: { body: 'war' } }]);
    assert.equal(await importText(p, huge), 'That file could not be read');
    await p.run(1800);
    const deep = '['.repeat(200000) + ']'.repeat(200000);
    const flashed = await importText(p, deep);
    assert.ok(['Imported 0 sounds', 'That file could not be read'].includes(flashed), flashed);
    await p.run(1800);
    // An entry nested far deeper than a saved sound is skipped, so export and saving keep working.
    const deepEntry = '[{"name": "Deep", "c": {"body": "war", "x": ' + '['.repeat(100000) + ']'.repeat(100000) + '}},' +
      ' {"name": "Flat", "c": {"body": "war", "x": [[[1]]]}}]';
    assert.equal(await importText(p, deepEntry), 'Imported 1 sound');
    assert.deepEqual((await p.presetNames()).slice(13), ['Flat']);
    await p.run(1800);
    await p.page.click('#helpBtn');
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#exportBtn')]);
    assert.ok(fs.readFileSync(await download.path(), 'utf8').startsWith('{'));
    await p.page.click('#helpClose');
    // An import fills the list up to 3000 saved sounds and skips the rest ('Flat' and 'Mine' are in it).
    await save(p, 'Mine');
    const many = JSON.stringify(Array.from({ length: 4000 }, (_, i) => ({ name: 'S' + i, c: { body: 'frame' } })));
    assert.equal(await importText(p, many), 'Imported 2998 sounds');
    assert.equal(await p.page.locator('#preList .pre').count(), 13 + 3000);
    await p.page.locator('#preList .pre').last().click();
    assert.equal(await p.text('#preName'), 'S2997');
    await p.run(1800);
    assert.equal(await importText(p, JSON.stringify([{ name: 'More', c: { body: 'war' } }])), 'Imported 0 sounds');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('stored lists that are not usable start the page with no saved sounds', async () => {
  for (const text of ['{oops', '{"a": 1}', '"text"', '42', 'null', '']) {
    const p = await s.open({ seed: { 'rumbard.user': text } });
    try {
      assert.deepEqual(await p.eval(() => userPresets), [], text);
      assert.equal(await p.page.locator('#preList .pre').count(), 13);
    } finally { await p.close(); }
  }
});

test('odd stored entries are listed and load as the defaults', async () => {
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([null, 7, { name: 'NoCfg' }, { name: 'Ok', c: { body: 'war' } }]) } });
  try {
    await p.start();
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['', '', 'NoCfg', 'Ok']);
    await p.page.locator('#preList .pre').nth(13).click();
    assert.deepEqual(await p.eval(() => state.cfg), { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 });
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 0 });
    await p.clickRow('Ok');
    assert.equal(await p.eval(() => state.cfg.body), 'war');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('storage that throws or is full is skipped: saving, deleting and importing still work', async () => {
  for (const storage of ['throws', 'full']) {
    const p = await s.open({ storage, seed: { 'rumbard.roomSize': '3.7', 'rumbard.user': JSON.stringify([entry('Old')]) } });
    try {
      await p.start();
      if (storage === 'throws') {
        assert.deepEqual(await p.eval(() => userPresets), []);
        assert.equal(await p.eval(() => roomSecs), 2.6);
      }
      const before = await p.eval(() => userPresets.length);
      await save(p, 'Kept here');
      assert.equal(await p.text('#preName'), 'Kept here');
      await p.setControl('roomSize', 4);
      assert.equal(await p.eval(() => roomSecs), 4);
      assert.equal(await importText(p, JSON.stringify([entry('In')])), 'Imported 1 sound');
      await p.clickDelete('Kept here');
      await p.clickDelete('Kept here');
      assert.deepEqual(await p.eval(() => userPresets.map((e) => e.name)).then((n) => n.slice(before)), ['In']);
      assert.deepEqual(p.errors, [], storage);
    } finally { await p.close(); }
  }
});
