'use strict';
// Saved sounds: saving, two-click deletion, export and import, and outside input.
const fs = require('node:fs');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

const entry = (name, body = 'war', extra = {}) => Object.assign({ name, c: { body, skin: 'goat', surface: 'oak', beater: 'felt', size: 26 } }, extra);

test('saving: an empty name gives "Sound 1", equal names stand side by side, the new entry is loaded', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.clickRow('Davul');
    await p.setControl('crack', 0.8);
    await p.take();
    await p.saveSound('   ');
    assert.equal(await p.eval(() => document.getElementById('saveRow').hidden), true);
    assert.equal(await p.text('#preName'), 'Sound 1');
    assert.deepEqual(await p.selectedNames(), ['Sound 1']);
    assert.deepEqual(await p.edited(), { flag: false, shown: false });
    const sent = await p.take();
    assert.equal(sent.length, 13);
    assert.deepEqual(sent.find((m) => m.name === 'crack'), { type: 'param', name: 'crack', value: 0.8 });
    await p.run(120);
    assert.deepEqual(await p.take(), [{ type: 'config', cfg: { body: 'war', skin: 'goat', surface: 'oak', beater: 'stick', size: 22 } }]);

    await p.saveSound('  Boom  ');
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'Boom');
    await p.page.press('#saveName', 'Enter');
    const list = await p.storedSounds();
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
    // The saved entry is a copy: changing the drum afterwards leaves it as saved.
    await p.page.click('#bodyTiles [data-key="frame"]');
    assert.deepEqual(await p.eval(() => [state.cfg.body, userPresets[2].c.body]), ['frame', 'war']);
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
    assert.deepEqual((await p.storedSounds()).map((e) => e.name), ['B', 'C']);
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

test('deleting asks about the row clicked: a click on another row of the same name only arms that row', async () => {
  // Two rows alike in every field too: the one clicked twice goes, and the selection stays on its twin.
  const twins = [entry('Twin', 'war'), entry('Twin', 'frame'), entry('Twin', 'frame')];
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify(twins) } });
  try {
    await p.start();
    await p.clickRow('Twin', 2);
    await p.clickDelete('Twin', 0);
    await p.clickDelete('Twin', 1);
    assert.equal(await p.text('#preDesc'), 'Click x again to delete "Twin"');
    assert.deepEqual(await p.eval(() => userPresets.map((e) => e.c.body)), ['war', 'frame', 'frame']);
    await p.clickDelete('Twin', 1);
    assert.deepEqual(await p.eval(() => userPresets.map((e) => e.c.body)), ['war', 'frame']);
    assert.deepEqual((await p.storedSounds()).map((e) => e.c.body), ['war', 'frame']);
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 1 });
    assert.deepEqual(await p.page.$$eval('#preList .pre.sel', (els) => els.length), 1);
    await p.clickDelete('Twin', 1);
    await p.clickDelete('Twin', 1);
    assert.equal(await p.eval(() => state.sel), null);
    assert.deepEqual((await p.storedSounds()).map((e) => e.c.body), ['war']);
  } finally { await p.close(); }
});

test('export, then import of the page\'s own export adds none of the sounds twice', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.saveSound('One');
    await p.clickRow('Bendir');
    await p.saveSound('Two');
    await p.page.click('#helpBtn');
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#exportBtn')]);
    assert.equal(download.suggestedFilename(), 'rumbard-sounds.json');
    const text = fs.readFileSync(await download.path(), 'utf8');
    const list = await p.eval(() => userPresets);
    assert.equal(text, JSON.stringify({ rumbard: 1, sounds: list }, null, 1));
    assert.equal(await p.importText(text), 'Imported 0 sounds. Skipped: 2 were already saved.');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['One', 'Two']);
    assert.deepEqual((await p.storedSounds()).map((e) => e.name), ['One', 'Two']);
    assert.deepEqual(await p.eval(() => window.__soundEvents.map((d) => d.count)), [1, 2]);
    // Into a page without them, the file brings both back as they were.
    const q = await s.open();
    try {
      await q.start();
      assert.equal(await q.importText(text), 'Imported 2 sounds.');
      assert.deepEqual(await q.eval(() => userPresets), list);
    } finally { await q.close(); }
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

test('import says in the help window how many came in and why the others did not', async () => {
  const good = (n) => entry(n);
  const unread = 'Nothing imported: that file could not be read as saved sounds.';
  const cases = [
    ['a bare array', JSON.stringify([good('A')]), 'Imported 1 sound.', 1],
    ['three new, one already saved, two unknown bodies', JSON.stringify({ sounds: [good('A'), entry('X', 'tuba'), good('B'), entry('Y', 'constructor'), good('C'), good('D')] }),
      'Imported 3 sounds. Skipped: 1 was already saved; 2 are not sounds of this instrument.', 3],
    ['a sound twice in one file, once already saved', JSON.stringify([good('E'), good('E'), good('Kept')]), 'Imported 1 sound. Skipped: 2 were already saved.', 1],
    ['an object without sounds', JSON.stringify({ rumbard: 1 }), 'Imported 0 sounds.', 0],
    ['entries without name or c', JSON.stringify([{ c: { body: 'war' } }, { name: '', c: { body: 'war' } }, { name: 'n' }, { name: 5, c: { body: 'war' } }, 'text', null, [good('in')]]),
      'Imported 0 sounds. Skipped: 7 are not sounds of this instrument.', 0],
    ['one entry that is no sound', JSON.stringify([5]), 'Imported 0 sounds. Skipped: 1 is not a sound of this instrument.', 0],
    ['broken JSON', '{"sounds": [', unread, 0],
    ['null', 'null', unread, 0],
    ['a list that cannot be walked', '{"sounds": 5}', unread, 0],
    ['an object as the list', '{"sounds": {"0": {"name": "A", "c": {"body": "war"}}}}', unread, 0],
    ['binary bytes', '\u0000\u00ff\u00fe garbage', unread, 0],
    ['an empty file', '', unread, 0],
  ];
  const p = await s.open({ seed: { 'rumbard.user': JSON.stringify([good('Kept')]) } });
  try {
    await p.start();
    let total = 1;
    for (const [label, text, said, added] of cases) {
      assert.equal(await p.importText(text), said, label);
      total += added;
      assert.equal(await p.eval(() => userPresets.length), total, label);
      // The words stay while the help window is open.
      await p.run(3000);
      assert.equal(await p.text('#importMsg'), said, label);
    }
    assert.equal((await p.storedSounds()).length, total);
    // Closing the help window clears them; an import that ends with the help window closed says
    // it on the page, until read.
    await p.page.click('#helpClose');
    assert.equal(await p.eval(() => document.getElementById('importMsg').hidden), true);
    await p.page.setInputFiles('#importFile', { name: 'late.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify([good('Late')])) });
    await p.until(() => !document.getElementById('notice').hidden);
    assert.equal(await p.text('#notice span'), 'Imported 1 sound.');
    await p.run(3000);
    assert.equal(await p.eval(() => document.getElementById('notice').hidden), false);
    await p.page.click('#noticeClose');
    assert.equal(await p.eval(() => document.getElementById('notice').hidden), true);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('the same file can be imported twice in a row', async () => {
  const p = await s.open();
  try {
    await p.start();
    const text = JSON.stringify([entry('Again')]);
    assert.equal(await p.importText(text, 'same.json'), 'Imported 1 sound.');
    assert.equal(await p.importText(text, 'same.json'), 'Imported 0 sounds. Skipped: 1 was already saved.');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['Again']);
  } finally { await p.close(); }
});

test('names are shown as plain text, never as mark-up', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  const p = await s.open();
  try {
    await p.start();
    assert.equal(await p.importText(JSON.stringify([entry(evil)])), 'Imported 1 sound.');
    await p.page.click('#helpClose');
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), [evil]);
    await p.clickRow(evil);
    assert.equal(await p.text('#preName'), evil);
    await p.clickDelete(evil);
    assert.equal(await p.text('#preDesc'), `Click x again to delete "${evil}"`);
    assert.equal(await p.page.locator('img, b').count(), 0);
    assert.equal(await p.eval(() => window.__pwned), undefined);
  } finally { await p.close(); }
});

test('a huge or deeply nested file neither freezes nor breaks the page', async () => {
  const p = await s.open();
  try {
    await p.start();
    const huge = JSON.stringify([{ name: 'x'.repeat(2 * 1024 * 1024 + 1), c: { body: 'war' } }]);
    assert.equal(await p.importText(huge), 'Nothing imported: the file is larger than 2 MB, the most an import reads.');
    const deep = '['.repeat(200000) + ']'.repeat(200000);
    const said = await p.importText(deep);
    assert.ok(['Imported 0 sounds. Skipped: 1 is not a sound of this instrument.', 'Nothing imported: that file could not be read as saved sounds.'].includes(said), said);
    // An entry nested far deeper than a saved sound is skipped, so export and saving keep working.
    const deepEntry = '[{"name": "Deep", "c": {"body": "war", "x": ' + '['.repeat(100000) + ']'.repeat(100000) + '}},' +
      ' {"name": "Flat", "c": {"body": "war", "x": [[[1]]]}}]';
    assert.equal(await p.importText(deepEntry), 'Imported 1 sound. Skipped: 1 is not a sound of this instrument.');
    assert.deepEqual((await p.presetNames()).slice(13), ['Flat']);
    const [download] = await Promise.all([p.page.waitForEvent('download'), p.page.click('#exportBtn')]);
    assert.ok(fs.readFileSync(await download.path(), 'utf8').startsWith('{'));
    await p.page.click('#helpClose');
    // An import fills the list up to 3000 saved sounds and skips the rest ('Flat' and 'Mine' are in it).
    await p.saveSound('Mine');
    const many = JSON.stringify(Array.from({ length: 4000 }, (_, i) => ({ name: 'S' + i, c: { body: 'frame' } })));
    assert.equal(await p.importText(many), 'Imported 2998 sounds. Skipped: 1002 beyond the limit of 3000 saved sounds.');
    assert.equal(await p.eval(() => userPresets.length), 3000);
    await p.page.click('#helpClose');
    // The rows far down the list are made as they come into view.
    await p.page.locator('#preList .blk').last().scrollIntoViewIfNeeded();
    await p.page.locator('#preList .pre').filter({ hasText: /^S2997x$/ }).click();
    assert.equal(await p.text('#preName'), 'S2997');
    assert.equal(await p.importText(JSON.stringify([{ name: 'More', c: { body: 'war' } }])), 'Imported 0 sounds. Skipped: 1 beyond the limit of 3000 saved sounds.');
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('stored lists that cannot be read start the page with none, and are kept aside before the next save', async () => {
  for (const text of ['{oops', '{"a": 1}', '"text"', '42', 'null']) {
    const p = await s.open({ seed: { 'rumbard.user': text } });
    try {
      assert.deepEqual(await p.eval(() => userPresets), [], text);
      assert.equal(await p.page.locator('#preList .pre').count(), 13);
      assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), text, 'left as it is until a save');
      await p.start();
      await p.saveSound('New');
      assert.equal(await p.eval(() => localStorage.getItem('rumbard.user.unreadable')), text);
      assert.deepEqual((await p.storedSounds()).map((e) => e.name), ['New']);
    } finally { await p.close(); }
  }
});

test('junk entries of a stored list are skipped, and the whole list is kept aside before the next save', async () => {
  // A text already kept aside is not written over: the next free key takes the new one.
  const text = JSON.stringify([null, 7, { name: 'NoCfg' }, {}, { name: { a: 1 } }, { name: 'Odd c', c: 5 }, { name: 'Ok', c: { body: 'war' } }]);
  const p = await s.open({ seed: { 'rumbard.user': text, 'rumbard.user.unreadable': 'older' } });
  try {
    await p.start();
    assert.deepEqual(await p.presetNames().then((n) => n.slice(13)), ['NoCfg', 'Ok']);
    await p.clickRow('NoCfg');
    assert.deepEqual(await p.eval(() => state.cfg), { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 });
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 0 });
    await p.clickRow('Ok');
    assert.equal(await p.eval(() => state.cfg.body), 'war');
    await p.clickDelete('NoCfg');
    await p.clickDelete('NoCfg');
    assert.deepEqual((await p.storedSounds()).map((e) => e.name), ['Ok']);
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user.unreadable')), 'older');
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user.unreadable.2')), text);
    assert.deepEqual(await p.selectedNames(), ['Ok']);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
