'use strict';
// Saved sounds in the browser's storage, shared by every open page of the instrument: two pages
// saving and deleting in turn, a store that is full or refused, and stored text that cannot be read.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

async function remove(p, name) {
  await p.clickDelete(name);
  await p.clickDelete(name);
}
const storedNames = async (p) => ((await p.storedSounds()) || []).map((e) => e.name);
const savedNames = async (p) => (await p.presetNames()).slice(13);
const notice = (p) => p.eval(() => (document.getElementById('notice').hidden ? null : document.getElementById('noticeText').textContent));
// Waits until the page lists exactly these saved sounds.
const lists = (p, names) => p.until((n) => JSON.stringify(userPresets.map((e) => e.name)) === JSON.stringify(n), names);

test('two pages saving and deleting in turn keep exactly the sounds both meant to keep, and each shows the other\'s change at once', async () => {
  const a = await s.open();
  const b = await a.another();
  try {
    await a.start();
    await b.start();
    // The turns that lost sounds when each page wrote back the list it held, then a longer run
    // in an order drawn from a fixed seed.
    const fixed = [[a, 'save', 'A1'], [b, 'save', 'B1'], [a, 'save', 'A2'], [b, 'delete', 'B1']];
    let seed = 7, next = 0;
    const draw = (n) => { seed = (seed * 48271) % 2147483647; return seed % n; };
    const expected = [];
    for (let t = 0; t < fixed.length + 16; t++) {
      let [page, op, name] = fixed[t] || [];
      if (!page) {
        page = draw(2) ? a : b;
        if (expected.length && draw(3) === 0) { op = 'delete'; name = expected[draw(expected.length)]; }
        else { op = 'save'; name = 'S' + next++; }
      }
      if (op === 'save') { await page.saveSound(name); expected.push(name); }
      else { await remove(page, name); expected.splice(expected.indexOf(name), 1); }
      await lists(page === a ? b : a, expected);
      const label = `${page === a ? 'A' : 'B'} ${op} ${name}`;
      assert.deepEqual(await storedNames(a), expected, label);
      assert.deepEqual(await savedNames(a), expected, label);
      assert.deepEqual(await savedNames(b), expected, label);
    }
    // A sound selected in one page stays selected there while the other deletes above it and
    // adds below it; deleted there, nothing is selected, and the title stays.
    const [first, second] = expected;
    await b.clickRow(second);
    await remove(a, first);
    await lists(b, expected.slice(1));
    await a.saveSound('Last');
    await lists(b, expected.slice(1).concat(['Last']));
    assert.deepEqual(await b.selectedNames(), [second]);
    assert.deepEqual(await b.eval(() => state.sel), { user: true, i: 0 });
    await remove(a, second);
    await lists(b, expected.slice(2).concat(['Last']));
    assert.deepEqual(await b.selectedNames(), []);
    assert.equal(await b.eval(() => state.sel), null);
    assert.equal(await b.text('#preName'), second);
    assert.deepEqual([a.errors, b.errors], [[], []]);
  } finally {
    await b.close();
    await a.close();
  }
});

test('a stored list another page damaged is shown as far as it can be read and kept aside before this page writes', async () => {
  const a = await s.open();
  const b = await a.another();
  try {
    await a.start();
    await a.saveSound('Mine');
    await lists(b, ['Mine']);
    const junk = JSON.stringify([{ name: 'Fine', c: { body: 'war' } }, 5, { nm: 'no name' }]);
    await b.eval((t) => localStorage.setItem('rumbard.user', t), junk);
    await lists(a, ['Fine']);
    assert.equal(await a.eval(() => localStorage.getItem('rumbard.user')), junk, 'only read, not written');
    assert.equal(await a.eval(() => localStorage.getItem('rumbard.user.unreadable')), null);
    await b.eval(() => localStorage.setItem('rumbard.user', '{broken'));
    await lists(a, []);
    await a.saveSound('After');
    assert.deepEqual(await storedNames(a), ['After']);
    assert.equal(await a.eval(() => localStorage.getItem('rumbard.user.unreadable')), '{broken');
    await lists(b, ['After']);
    // Storage cleared by the browser: the list is empty in every page.
    await b.eval(() => localStorage.clear());
    await lists(a, []);
    assert.deepEqual([a.errors, b.errors], [[], []]);
  } finally {
    await b.close();
    await a.close();
  }
});

// Fills the page's storage to the last few bytes with keys of its own.
function fillStorage() {
  let n = 0;
  for (let size = 1 << 20; size >= 8; size >>= 1) {
    const text = 'x'.repeat(size);
    for (;;) {
      try { localStorage.setItem('filler' + n, text); n++; } catch (e) { break; }
    }
  }
  return n;
}

test('a full store: a save or import that does not fit lists nothing new, says so until closed, and the stored list stays', async () => {
  const p = await s.open();
  try {
    await p.start();
    await p.saveSound('First');
    const before = await p.eval(() => localStorage.getItem('rumbard.user'));
    assert.ok(await p.eval(fillStorage) > 0);
    await p.clickRow('Davul');
    await p.saveSound('Second');
    const full = "Not saved: the browser's storage for this page is full.";
    assert.equal(await notice(p), full);
    assert.deepEqual(await savedNames(p), ['First']);
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), before);
    // The name typed is still there to save again, and the sound shown is still the one played.
    assert.deepEqual(await p.eval(() => [document.getElementById('saveRow').hidden, document.getElementById('saveName').value]), [false, 'Second']);
    assert.equal(await p.text('#preName'), 'Davul');
    assert.deepEqual(await p.eval(() => state.sel), { user: false, i: 7 });
    await p.run(10000);
    assert.equal(await notice(p), full, 'the words stay until read');

    const big = JSON.stringify([{ name: 'In', c: { body: 'war' } }, { name: 'x'.repeat(4000), c: { body: 'frame' } }]);
    assert.equal(await p.importText(big), "Nothing imported: the browser's storage for this page is full.");
    assert.deepEqual(await savedNames(p), ['First']);
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), before);
    await p.page.click('#helpClose');

    // Deleting makes the stored list smaller, so it fits; then, with room again, saving works.
    await remove(p, 'First');
    assert.deepEqual(await storedNames(p), []);
    assert.equal(await notice(p), null);
    await p.eval(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('filler')) localStorage.removeItem(k); });
    await p.saveSound('Second');
    assert.deepEqual(await storedNames(p), ['Second']);
    assert.equal(await p.text('#preName'), 'Second');
    // A store that refuses even a smaller list: the row stays, as it does in storage.
    await p.eval(() => { Storage.prototype.setItem = () => { throw new DOMException('Quota exceeded', 'QuotaExceededError'); }; });
    await remove(p, 'Second');
    assert.equal(await notice(p), "Not deleted: the browser's storage for this page is full.");
    assert.deepEqual(await savedNames(p), ['Second']);
    assert.deepEqual(await p.selectedNames(), ['Second']);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('storage that the browser refuses: saving and importing list nothing and say why', async () => {
  const p = await s.open({ storage: 'throws' });
  try {
    await p.start();
    assert.deepEqual(await p.eval(() => [userPresets.length, roomSecs]), [0, 2.6]);
    await p.saveSound('Here');
    assert.equal(await notice(p), 'Not saved: the browser does not let this page store anything.');
    assert.deepEqual(await savedNames(p), []);
    assert.equal(await p.text('#preName'), 'Great Drum');
    assert.equal(await p.importText(JSON.stringify([{ name: 'In', c: { body: 'war' } }])), 'Nothing imported: the browser does not let this page store anything.');
    assert.deepEqual(await savedNames(p), []);
    // The room length still works for the open page.
    await p.page.click('#helpClose');
    await p.setControl('roomSize', 4);
    assert.equal(await p.eval(() => roomSecs), 4);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});
