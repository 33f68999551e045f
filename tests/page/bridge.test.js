'use strict';
// The bridge in the page as the plug-in serves it: the messages a load sends and when, the state
// snapshot and its restore, the plug-in's batches, MIDI and keys inside a host, and stored
// snapshots of every shape, on the bridge's own audio replacements and JUCE's page object.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { bridgeSession } = require('./bridgeHarness');

const s = bridgeSession();
before(() => s.setUp());
after(() => s.tearDown());

const GREAT = { body: 'great', skin: 'cowhide', surface: 'oak', beater: 'stick', size: 36 };
const WAR = { body: 'war', skin: 'goat', surface: 'oak', beater: 'felt', size: 30 };
const SNAP_KEYS = ['cfg', 'params', 'sel', 'edited', 'roomSize', 'name', 'user'];
const sound = (name, c = { body: 'frame', skin: 'calf', surface: 'oak', beater: 'hand', size: 18 }, s = { crack: 0.2, damp: 0.4 }) => ({ name, c, s });
// A stored snapshot as the page itself writes one, with some fields replaced.
const stored = (over = {}) => Object.assign({
  cfg: GREAT,
  params: { room: 0.25, pos: 0.15, tension: 0, bend: 0, damp: 0.15, press: 0, glide: 0.5, heelToe: 45, crack: 0.6,
    snare: 0, rollRate: 14, flamMs: 28, choke: 0, headLevel: 0.9, boomLevel: 0.9, shellLevel: 0.6, snareLevel: 0.7,
    air: 0.3, master: 1, calib: 1 },
  sel: { user: false, i: 0 }, edited: false, roomSize: 2.6, name: 'Great Drum', user: null,
}, over);

const payloads = (list) => list.map((r) => r.obj);
const byType = (list, type, mtype) => list.filter((r) => r.obj.type === type && (!mtype || r.obj.m.type === mtype));
const triggers = async (p) => byType(await p.sent(), 'engine', 'trigger');

// Start ran on the bridge's replacements: the overlay is gone, nothing went wrong, and the
// page's context and engine node are the bridge's objects, not the browser's.
async function assertStarted(p) {
  const st = await p.startState();
  assert.equal(st.startMsg, '', 'Start reported a failure');
  assert.equal(st.overlayHidden, true);
  assert.match(st.describe, /^\d+(\.\d+)? inch [a-z]+ drum, [a-z -]+ head, [a-z ]+$/);
  assert.deepEqual(await p.eval(() => ({
    sr: ctx.sampleRate === window.__HM__.sr,
    fakeCtx: !(ctx instanceof BaseAudioContext),
    fakeNode: !(node instanceof AudioNode),
    fakeConv: !(conv instanceof AudioNode),
  })), { sr: true, fakeCtx: true, fakeNode: true, fakeConv: true });
}
function assertNoErrors(p) {
  assert.deepEqual(p.errors.map(String), []);
  assert.deepEqual(p.consoleErrors, []);
}

test('a load sends hello, roomSize, wet, params and config at once, config again at 120 ms and the first snapshot at 700 ms', async () => {
  const p = await s.open();
  try {
    await assertStarted(p);
    const first = await p.sent();
    assert.ok(first.every((r) => r.name === 'toPlugin' && r.t === 0));
    const pageParams = await p.eval(() => state.params);
    const values = Object.assign({}, pageParams);
    delete values.room;
    assert.deepEqual(payloads(first), [
      { type: 'hello' },
      { type: 'roomSize', v: 2.6 },
      { type: 'wet', v: 0.9 * 0.25 },
      { type: 'engine', m: { type: 'params', values } },
      { type: 'engine', m: { type: 'config', cfg: GREAT } },
    ]);
    // Every page parameter but room, in the page's order, calib included.
    assert.deepEqual(Object.keys(first[3].obj.m.values), Object.keys(pageParams).filter((k) => k !== 'room'));
    assert.ok('calib' in first[3].obj.m.values);

    await p.run(119);
    assert.equal((await p.sent()).length, 5);
    await p.run(1);
    const second = (await p.sent()).slice(5);
    assert.deepEqual(second.map((r) => [r.t, r.obj]), [[120, { type: 'engine', m: { type: 'config', cfg: GREAT } }]]);

    await p.run(180); // booted at 300: nothing of its own yet
    assert.equal((await p.sent()).length, 6);
    await p.run(399);
    assert.deepEqual(await p.snaps(), []);
    await p.run(1);
    const snaps = await p.snaps();
    assert.deepEqual(snaps.map((r) => r.t), [700]);
    assert.equal((await p.sent()).length, 7);
    await p.run(2000);
    assert.equal((await p.sent()).length, 7, 'a quiet page sends nothing more');
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('the first snapshot of a first opening: keys in order, the page state, the title, no stored list, copied through JSON', async () => {
  const p = await s.open();
  try {
    await p.run(700);
    const [snap] = await p.snaps();
    const sv = snap.obj.s;
    assert.deepEqual(Object.keys(sv), SNAP_KEYS);
    assert.deepEqual(sv.cfg, GREAT);
    assert.deepEqual(sv.params, await p.eval(() => state.params));
    assert.equal(sv.params.room, 0.25);
    assert.equal(sv.params.crack, 0.6);
    assert.deepEqual(sv.sel, { user: false, i: 0 });
    assert.equal(sv.edited, false);
    assert.equal(sv.roomSize, 2.6);
    assert.equal(sv.name, 'Great Drum');
    assert.equal(sv.user, null);

    // What JSON cannot hold does not travel: a non-finite number becomes null, undefined drops out,
    // and the snapshot holds no references into the page.
    await p.eval(() => { state.params.tension = NaN; state.cfg.extra = undefined; });
    await p.pressPad('Hit');
    await p.run(400);
    const later = (await p.snaps())[1].obj.s;
    assert.equal(later.params.tension, null);
    assert.equal('extra' in later.cfg, false);
    assert.equal(await p.eval(() => Number.isNaN(state.params.tension)), true);
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('snapshots wait for 400 quiet ms: every pad stroke restarts the timer, and a two-second roll sends none until 400 ms after its last click', async () => {
  const p = await s.open();
  try {
    await p.run(1000); // the load's own snapshot went at 700
    assert.equal((await p.snaps()).length, 1);

    await p.pressPad('Hit');
    await p.run(399);
    await p.pressPad('Rim');
    await p.run(399);
    assert.equal((await p.snaps()).length, 1, 'each stroke restarted the 400 ms');
    await p.run(1);
    assert.deepEqual((await p.snaps()).map((r) => r.t), [700, 1799]);

    // A roll of clicks every 100 ms for two seconds.
    const t0 = await p.now();
    for (let i = 0; i < 20; i++) {
      await p.pressPad('Hit');
      await p.run(100);
    }
    assert.equal((await p.snaps()).length, 2);
    await p.run(299);
    assert.equal((await p.snaps()).length, 2);
    await p.run(1);
    assert.deepEqual((await p.snaps()).map((r) => r.t), [700, 1799, t0 + 1900 + 400]);
    const strokes = (await triggers(p)).filter((r) => r.t >= t0);
    assert.deepEqual(strokes.map((r) => r.t), Array.from({ length: 20 }, (_, i) => t0 + 100 * i));
    assert.ok(strokes.every((r) => r.obj.m.kind === 'hit' && r.obj.m.vel > 0.3 && r.obj.m.vel <= 1));
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('changes in the first 300 ms (a control, a stroke, a save, a sync) are sent but make no snapshot of their own; the one at 700 ms carries them', async () => {
  const p = await s.open();
  try {
    await p.run(50);
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'Early');
    await p.page.click('#saveBtn');
    await p.run(50);
    await p.setControl('crack', 0.8);
    await p.run(150);
    await p.pressPad('Edge');
    await p.run(49);
    await p.fromPlugin({ t: 'batch', list: [{ t: 'sync', name: 'pos', value: 0.5 }, { t: 'level', v: 0 }] });
    await p.run(1); // 300: booted
    const early = await p.sent();
    assert.deepEqual(byType(early, 'engine', 'param').filter((r) => r.t > 50).map((r) => [r.t, r.obj.m]), [[100, { type: 'param', name: 'crack', value: 0.8 }]]);
    assert.deepEqual(byType(early, 'engine', 'trigger').map((r) => [r.t, r.obj.m.kind]), [[250, 'edge']]);
    await p.run(1000);
    const snaps = await p.snaps();
    assert.deepEqual(snaps.map((r) => r.t), [700]);
    assert.equal(snaps[0].obj.s.params.crack, 0.8);
    assert.equal(snaps[0].obj.s.params.pos, 0.5);
    assert.equal(snaps[0].obj.s.edited, true);
    assert.deepEqual(JSON.parse(snaps[0].obj.s.user).map((e) => e.name), ['Early']);
    assertNoErrors(p);
  } finally { await p.close(); }
});

for (const c of [
  { sr: 48000, room: 3.7, frames: 177600, v: 3.7, shown: '3.7 s' },
  { sr: 44100, room: 0.7, frames: 30869, v: 30869 / 44100, shown: '0.7 s' },
]) {
  test(`a stored room length of ${c.room} s at ${c.sr} Hz is seeded as text, built into the impulse and reported as ${c.frames}/${c.sr} s`, async () => {
    const p = await s.open({ sr: c.sr, saved: stored({ roomSize: c.room }) });
    try {
      await assertStarted(p);
      assert.deepEqual(await p.eval(() => ({
        text: localStorage.getItem('rumbard.roomSize'), roomSecs, sr: ctx.sampleRate,
        frames: conv.buffer.length, rate: conv.buffer.sampleRate,
      })), { text: String(c.room), roomSecs: c.room, sr: c.sr, frames: c.frames, rate: c.sr });
      assert.equal(await p.valueText('roomSize'), c.shown);
      assert.deepEqual(byType(await p.sent(), 'roomSize').map((r) => r.obj.v), [c.v]);
      await p.run(700);
      assert.equal((await p.snaps())[0].obj.s.roomSize, c.v);
      assertNoErrors(p);
    } finally { await p.close(); }
  });
}

const namesIn = (text) => JSON.parse(text).map((e) => e.name);

test('a stored list joins the saved sounds in storage before the page reads them, its selection follows its sound; a stored user of null leaves them alone', async () => {
  // Storage holds a sound another instance's page saved; the snapshot carries this instance's.
  const list = JSON.stringify([sound('Dusk'), sound('Dawn', WAR, { crack: 0.45, pos: 0.4 })]);
  const p = await s.open({ saved: stored({ user: JSON.stringify([sound('Old')]) }) });
  try {
    const params = Object.assign({}, stored().params, { crack: 0.45, pos: 0.4 });
    const dawn = stored({ user: list, sel: { user: true, i: 1 }, cfg: WAR, params, name: 'Dawn' });
    await p.load({ saved: dawn });
    await assertStarted(p);
    assert.deepEqual(namesIn(await p.eval(() => localStorage.getItem('rumbard.user'))), ['Old', 'Dusk', 'Dawn']);
    assert.deepEqual((await p.presetNames()).slice(13), ['Old', 'Dusk', 'Dawn']);
    assert.deepEqual(await p.eval(() => ({ sel: state.sel, cfg: state.cfg, pos: state.params.pos, title: document.getElementById('preName').textContent })),
      { sel: { user: true, i: 2 }, cfg: WAR, pos: 0.4, title: 'Dawn' });
    assert.deepEqual(await p.page.$$eval('#preList .pre.sel .nm', (els) => els.map((e) => e.textContent)), ['Dawn']);
    const cfgs = () => p.sent().then((l) => byType(l, 'engine', 'config').map((r) => [r.t, r.obj.m.cfg]));
    await p.run(700);
    assert.deepEqual(await cfgs(), [[0, WAR], [120, WAR]]);
    const kept = await p.eval(() => localStorage.getItem('rumbard.user'));
    assert.equal((await p.snaps())[0].obj.s.user, kept);
    // The same snapshot again adds nothing twice, nor does one whose entries the page has since
    // written back in its own full form.
    await p.load({ saved: dawn });
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), kept);
    await p.eval(() => localStorage.setItem('rumbard.user', JSON.stringify(userPresets)));
    const full = await p.eval(() => localStorage.getItem('rumbard.user'));
    await p.load({ saved: stored({ user: JSON.stringify([sound('Old'), sound('Dusk')]), sel: { user: true, i: 1 }, name: 'Dusk' }) });
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), full);
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 1 });
    await p.eval((t) => localStorage.setItem('rumbard.user', t), kept);

    // user null, a user that is no text, a user text that is no list, and then no snapshot at
    // all: the stored list stays, and the snapshot carries it.
    for (const saved of [stored({ user: null, name: 'Temple Drum', sel: { user: false, i: 2 } }), stored({ user: 5 }),
      stored({ user: [sound('Array')] }), stored({ user: '{"not": "a list"}' }), null]) {
      await p.load({ saved });
      await assertStarted(p);
      assert.equal(await p.eval(() => localStorage.getItem('rumbard.user')), kept);
      assert.deepEqual((await p.presetNames()).slice(13), ['Old', 'Dusk', 'Dawn']);
      await p.run(700);
      assert.equal((await p.snaps())[0].obj.s.user, kept);
    }
    assert.equal(await p.eval(() => document.getElementById('preName').textContent), 'Great Drum');
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('a stored list that storage cannot read is kept aside before the snapshot\'s list is seeded', async () => {
  const p = await s.open();
  try {
    await p.eval(() => localStorage.setItem('rumbard.user', '[{"name": "Half'));
    await p.load({ saved: stored({ user: JSON.stringify([sound('Dusk')]), sel: { user: true, i: 0 }, name: 'Dusk' }) });
    await assertStarted(p);
    assert.equal(await p.eval(() => localStorage.getItem('rumbard.user.unreadable')), '[{"name": "Half');
    assert.deepEqual((await p.presetNames()).slice(13), ['Dusk']);
    assert.deepEqual(await p.eval(() => state.sel), { user: true, i: 0 });
    // With the second key taken by other text, nothing is written over: the page starts with
    // none of the unreadable list and keeps it, as it does in a browser.
    await p.eval(() => { localStorage.setItem('rumbard.user', '{oops'); localStorage.setItem('rumbard.user.unreadable', 'older'); });
    await p.load({ saved: stored({ user: JSON.stringify([sound('Dusk')]) }) });
    await assertStarted(p);
    assert.deepEqual(await p.eval(() => [localStorage.getItem('rumbard.user'), localStorage.getItem('rumbard.user.unreadable')]), ['{oops', 'older']);
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('two instances\' pages share the storage: what one saves or deletes shows in the other at once, and goes into both snapshots', async () => {
  const p = await s.open({ saved: stored({ user: JSON.stringify([sound('Mine')]) }) });
  const q = await p.another({ saved: stored({ user: JSON.stringify([sound('Theirs')]) }) });
  try {
    await p.run(1000);
    await p.take();
    await q.take();
    assert.deepEqual((await p.presetNames()).slice(13), ['Mine', 'Theirs']);
    assert.deepEqual((await q.presetNames()).slice(13), ['Mine', 'Theirs']);
    await q.page.click('#saveOpen');
    await q.page.fill('#saveName', 'New');
    await q.page.click('#saveBtn');
    await p.until(() => userPresets.length === 3);
    assert.deepEqual((await p.presetNames()).slice(13), ['Mine', 'Theirs', 'New']);
    await p.run(1);
    const userOf = (r) => namesIn(r.obj.s.user);
    assert.deepEqual(byType(await p.take(), 'snap').map(userOf), [['Mine', 'Theirs', 'New']]);
    assert.deepEqual(byType(await q.take(), 'snap').map(userOf), [['Mine', 'Theirs', 'New']]);
    await p.page.locator('#preList .pre', { hasText: 'Theirs' }).locator('.del').click();
    await p.page.locator('#preList .pre', { hasText: 'Theirs' }).locator('.del').click();
    await q.until(() => userPresets.length === 2);
    await p.run(1);
    assert.deepEqual(byType(await q.take(), 'snap').map(userOf), [['Mine', 'New']]);
    assertNoErrors(p);
    assertNoErrors(q);
  } finally { await q.page.close(); await p.close(); }
});

for (const sel of [{ user: true, i: 5 }, { user: false, i: 13 }]) {
  test(`a stored selection past the end of its list (${JSON.stringify(sel)}) selects nothing but restores the sound, drum, title and edited flag`, async () => {
    const params = Object.assign({}, stored().params, { room: 0.5, crack: 0.33, pos: 0.5, tension: -1.5, master: 0.7 });
    const p = await s.open({ saved: stored({ cfg: WAR, params, sel, edited: true, name: 'Gone Sound', user: JSON.stringify([sound('Only')]) }) });
    try {
      await assertStarted(p);
      assert.deepEqual(await p.eval(() => ({ sel: state.sel, cfg: state.cfg, edited: state.edited, shown: !document.getElementById('edited').hidden,
        title: document.getElementById('preName').textContent, desc: document.getElementById('preDesc').textContent })),
      { sel: null, cfg: WAR, edited: true, shown: true, title: 'Gone Sound', desc: '30 inch war drum, goatskin head, felt mallet' });
      assert.deepEqual(await p.page.$$eval('#preList .pre.sel', (els) => els.length), 0);
      assert.deepEqual([await p.valueText('pos'), await p.valueText('crack'), await p.valueText('tension'), await p.valueText('master'), await p.valueText('cfg_size')],
        ['50%', '33%', '-1.5 st', '70%', '30 in']);
      const sent = await p.sent();
      const values = byType(sent, 'engine', 'params')[0].obj.m.values;
      assert.deepEqual([values.crack, values.pos, values.tension, values.master], [0.33, 0.5, -1.5, 0.7]);
      assert.deepEqual(byType(sent, 'wet').map((r) => r.obj.v), [0.9 * 0.5]);
      assert.equal(await p.valueText('room'), '50%');
      await p.run(700);
      assert.deepEqual(byType(await p.sent(), 'engine', 'config').map((r) => [r.t, r.obj.m.cfg]), [[0, WAR], [120, WAR]]);
      const snap = (await p.snaps())[0].obj.s;
      assert.deepEqual([snap.sel, snap.edited, snap.name, snap.cfg], [null, true, 'Gone Sound', WAR]);
      assertNoErrors(p);
    } finally { await p.close(); }
  });
}

test('restored values beyond their controls\' ranges are held to them before the plug-in gets them', async () => {
  const params = Object.assign({}, stored().params, { room: 1e308, tension: -1e308, headLevel: 5, master: 9, crack: -1, rollRate: 0 });
  const p = await s.open({ saved: stored({ params, cfg: Object.assign({}, WAR, { size: 1e308 }), sel: null, name: 'Far' }) });
  try {
    await assertStarted(p);
    const held = { room: 1, tension: -12, headLevel: 2, master: 2, crack: 0, rollRate: 4 };
    const sent = await p.sent();
    const values = byType(sent, 'engine', 'params')[0].obj.m.values;
    for (const [k, v] of Object.entries(held)) if (k !== 'room') assert.equal(values[k], v, k);
    assert.deepEqual(byType(sent, 'wet').map((r) => r.obj.v), [0.9]);
    assert.equal(byType(sent, 'engine', 'config')[0].obj.m.cfg.size, 72);
    assert.equal(await p.eval(() => document.getElementById('preDesc').textContent), '72 inch war drum, goatskin head, felt mallet');
    await p.run(700);
    const snap = (await p.snaps())[0].obj.s;
    for (const [k, v] of Object.entries(held)) assert.equal(snap.params[k], v, k + ' in the snapshot');
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('with storage that throws, the stored list and room length live in memory, saving works and the list travels in the snapshot', async () => {
  const p = await s.open({ storage: 'throws', saved: stored({ user: JSON.stringify([sound('Dusk')]), roomSize: 3.7 }) });
  try {
    await assertStarted(p);
    assert.deepEqual((await p.presetNames()).slice(13), ['Dusk']);
    assert.equal(await p.eval(() => roomSecs), 3.7);
    await p.run(1000);
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'Kept');
    await p.page.click('#saveBtn');
    await p.run(1);
    assert.deepEqual((await p.presetNames()).slice(13), ['Dusk', 'Kept']);
    assert.equal(await p.eval(() => document.getElementById('preName').textContent), 'Kept');
    const snaps = await p.snaps();
    assert.equal(snaps.length, 2);
    assert.ok(snaps[1].t === 1000 || snaps[1].t === 1001, 'the save is kept in the plug-in at once');
    assert.deepEqual(JSON.parse(snaps[1].obj.s.user).map((e) => e.name), ['Dusk', 'Kept']);
    assert.equal(snaps[1].obj.s.roomSize, 3.7);
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('a sync from the plug-in moves the Position control and the state, goes back to nobody, and a snapshot follows 400 ms later', async () => {
  const p = await s.open();
  try {
    await p.run(1000);
    await p.take();
    assert.equal(await p.fromPlugin({ t: 'batch', list: [{ t: 'sync', name: 'pos', value: 0.6 }, { t: 'level', v: 0 }] }), 1);
    assert.deepEqual(await p.eval(() => ({ v: document.getElementById('c_pos').value, pos: state.params.pos, edited: state.edited })),
      { v: '0.6', pos: 0.6, edited: false });
    assert.equal(await p.valueText('pos'), '60%');
    await p.run(399);
    assert.deepEqual(await p.take(), [], 'nothing goes back to the plug-in, whose engine has the value');
    await p.run(1);
    const [snap] = await p.take();
    assert.deepEqual([snap.t, snap.obj.type, snap.obj.s.params.pos, snap.obj.s.edited], [1400, 'snap', 0.6, false]);
    assertNoErrors(p);
  } finally { await p.close(); }
});

test('a batch of the plug-in\'s shape reaches the page: layout and frame to its engine handler, the level to the analyser', async () => {
  const p = await s.open();
  try {
    await p.run(500);
    const modes = await p.eval(() => MEMBRANE.map((r) => [r.m, r.n, r.j]));
    const layout = { type: 'layout', version: 2, N: 24, f: modes.map((r) => 40 * r[2]), floor: false, modes };
    const frame = { type: 'frame', version: 2, en: modes.map((_, k) => (k < 4 ? 0.5 : 0.01)), glide: 1.01, hits: 3, pos: 0.15, boom: 0.02, choke: 0 };
    await p.fromPlugin({ t: 'batch', list: [{ t: 'engine', m: layout }, { t: 'engine', m: frame }, { t: 'level', v: 0.5 }] });
    assert.deepEqual(await p.eval(() => ({ layout: state.layout, frame: state.frame, basis: basis.length })), { layout, frame, basis: 24 });
    const peak = () => p.eval(() => { const a = new Float32Array(6); analyser.getFloatTimeDomainData(a); return Array.from(a); });
    assert.deepEqual(await peak(), [0.5, -0.5, 0.5, -0.5, 0.5, -0.5]);
    await p.run(50);
    assert.equal(await p.eval(() => document.getElementById('stGlide').textContent), '+12 cents');

    // A later frame alone, and a level that the plug-in wrote as null (a NaN), which reads as silence.
    await p.fromPlugin({ t: 'batch', list: [{ t: 'engine', m: Object.assign({}, frame, { glide: 1, hits: 4 }) }, { t: 'level', v: null }] });
    assert.deepEqual(await p.eval(() => [state.frame.hits, state.layout.version]), [4, 2]);
    assert.ok((await peak()).every((v) => v === 0));
    await p.run(50);
    assert.equal(await p.eval(() => document.getElementById('stGlide').textContent), 'steady');
    // Items of other kinds, and batches of other shapes, are passed over.
    for (const odd of [{ t: 'batch' }, { t: 'batch', list: 5 }, { t: 'batch', list: [null, 7, { t: 'nope' }, { t: 'engine' }] }, { t: 'sync', name: 5 }, null])
      await p.fromPlugin(odd);
    assert.equal(await p.eval(() => state.frame.hits), 4);
    assertNoErrors(p);
  } finally { await p.close(); }
});

for (const inDaw of [true, false]) {
  test(`after boot MIDI is left to the host; inDaw ${inDaw}: the A key ${inDaw ? 'plays nothing' : 'plays a hit'}, the pads play`, async () => {
    const p = await s.open({ inDaw });
    try {
      await p.run(300);
      assert.deepEqual(await p.eval(() => ({ status: document.getElementById('midiStatus').textContent, display: document.getElementById('midiIn').style.display })),
        { status: 'MIDI comes from the host.', display: 'none' });
      await p.page.keyboard.press('a');
      await p.page.keyboard.down('k');
      await p.page.keyboard.up('k');
      const keys = payloads(await p.take()).filter((o) => o.type === 'engine' && /trigger|release/.test(o.m.type)).map((o) => o.m);
      assert.deepEqual(keys, inDaw ? [] : [{ type: 'trigger', kind: 'hit', vel: 0.75 }, { type: 'trigger', kind: 'roll', vel: 0.75 }, { type: 'release', kind: 'roll' }]);
      await p.pressPad('Dead');
      assert.deepEqual(byType(await p.take(), 'engine', 'trigger').map((r) => r.obj.m.kind), ['dead']);
      assertNoErrors(p);
    } finally { await p.close(); }
  });
}

for (const inDaw of [false, true]) {
  const holder = inDaw ? 'the Roll pad held by the pointer' : 'K held';
  test(`inDaw ${inDaw}: ${holder} is released to the plug-in when the window loses the keyboard or the document is hidden`, async () => {
    const p = await s.open({ inDaw });
    try {
      await p.realFocus();
      await p.run(300);
      const strokes = async () => byType(await p.take(), 'engine').map((r) => r.obj.m).filter((m) => /trigger|release/.test(m.type));
      const box = await p.page.locator('#pads .pad', { hasText: 'Roll' }).first().boundingBox();
      await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      const hold = () => (inDaw ? p.page.mouse.down() : p.page.keyboard.down('k'));
      const letGo = () => (inDaw ? p.page.mouse.up() : p.page.keyboard.up('k'));
      await hold();
      assert.deepEqual((await strokes()).map((m) => [m.type, m.kind]), [['trigger', 'roll']]);
      const back = await p.focusElsewhere();
      assert.deepEqual(await strokes(), [{ type: 'release', kind: 'roll' }]);
      await back();
      await letGo();
      await hold();
      await p.take();
      await p.hideDocument();
      assert.deepEqual(await strokes(), [{ type: 'release', kind: 'roll' }]);
      await letGo();
      assert.deepEqual(await strokes(), []);
      assertNoErrors(p);
    } finally { await p.close(); }
  });
}

test('saving, deleting and importing saved sounds each send a snapshot at once with the new list', async () => {
  const p = await s.open();
  try {
    await p.run(1000);
    await p.take();
    const userOf = (r) => JSON.parse(r.obj.s.user).map((e) => e.name);
    // "At once": on the page's next timer turns, which the clock may place a few milliseconds
    // later, and long before the 400 ms debounce.
    const atOnce = (r, at) => (r.t >= at && r.t <= at + 5 ? at : r.t);
    await p.page.click('#saveOpen');
    await p.page.fill('#saveName', 'Mine');
    await p.page.click('#saveBtn');
    await p.run(1);
    let snaps = byType(await p.take(), 'snap');
    assert.deepEqual(snaps.map((r) => [atOnce(r, 1000), r.obj.s.sel, r.obj.s.name, userOf(r)]), [[1000, { user: true, i: 0 }, 'Mine', ['Mine']]]);
    // The page loads the new entry right after writing the list (its configuration going 120 ms
    // later); the selection goes in the snapshot 400 ms after that.
    await p.run(520);
    snaps = byType(await p.take(), 'snap');
    assert.deepEqual(snaps.map((r) => [r.t, r.obj.s.sel, r.obj.s.name, userOf(r)]), [[1520, { user: true, i: 0 }, 'Mine', ['Mine']]]);

    await p.run(480);
    await p.page.locator('#preList .pre', { hasText: 'Mine' }).locator('.del').click();
    assert.deepEqual(byType(await p.take(), 'snap'), [], 'the first click only arms');
    await p.page.locator('#preList .pre', { hasText: 'Mine' }).locator('.del').click();
    await p.run(1);
    snaps = byType(await p.take(), 'snap');
    assert.deepEqual(snaps.map((r) => [atOnce(r, 2000), r.obj.s.user]), [[2000, '[]']]);

    await p.run(1000);
    const file = JSON.stringify({ rumbard: 1, sounds: [sound('In One'), sound('In Two', WAR), { name: 'no body', c: {} }] });
    await p.page.setInputFiles('#importFile', { name: 'sounds.json', mimeType: 'application/json', buffer: Buffer.from(file) });
    // The file is read in real time; its snapshot follows on the page's clock right after.
    const end = Date.now() + 10000;
    while (await p.eval(() => userPresets.length) === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
    await p.run(1);
    snaps = byType(await p.take(), 'snap');
    assert.deepEqual(snaps.map((r) => [atOnce(r, 3000), userOf(r)]), [[3000, ['In One', 'In Two']]]);
    assertNoErrors(p);
  } finally { await p.close(); }
});

// Stored snapshots of every shape, as JUCE writes them back on one line; none may stop the page.
// Each holds several wrong fields at once; the top-level shapes that are no object stand alone.
const ONE_A = JSON.stringify([{ name: 'A', c: { body: 'war' } }]);
const BAD = [
  '5', '"text"', '[1, 2, 3]', 'true',
  '{"sel": "x", "params": {"pos": "x", "crack": null, "tension": {}, "nope": 3, "__proto__": {"pos": 0.9}}, "cfg": 5, "user": 5, "name": {}, "edited": "true", "roomSize": "x"}',
  '{"sel": {"user": true, "i": "0"}, "user": ' + JSON.stringify(ONE_A) + ', "cfg": {"body": 5, "size": "big"}, "name": 7, "roomSize": -3, "params": [1, 2]}',
  '{"sel": {"user": "yes", "i": -1}, "cfg": {"body": "moon", "skin": null, "beater": "heel", "size": -4}, "user": {"a": 1}, "params": "pos", "roomSize": 99}',
  '{"sel": [0], "cfg": [1], "user": "not json", "maxParticles": 5, "octave": "x", "edited": 1}',
  '{"sel": {"user": false, "i": 1.5}, "cfg": null, "user": "[5, null, {}]", "name": "", "params": null}',
  '{"__proto__": {"sel": {"user": false, "i": 3}, "cfg": 5}, "sel": null}',
  '{}',
];

async function checkStillWorks(p, label) {
  await assertStarted(p);
  await p.run(300);
  await p.pressPad('Hit');
  const sent = await p.sent();
  assert.equal(byType(sent, 'engine', 'trigger').length, 1, label + ': a pad plays');
  const cfg = byType(sent, 'engine', 'config').map((r) => r.obj.m.cfg);
  assert.ok(cfg.length >= 1 && cfg.every((c) => ['great', 'war', 'frame'].includes(c.body) && Number.isFinite(c.size) && c.size > 0), label + ': the engine gets a usable drum');
  const values = byType(sent, 'engine', 'params')[0].obj.m.values;
  assert.ok(Object.values(values).every((v) => typeof v === 'number' && Number.isFinite(v)), label + ': every parameter is a number');
  await p.run(400);
  const snaps = await p.snaps();
  assert.equal(snaps.length, 1, label + ': a snapshot goes out');
  assert.deepEqual(Object.keys(snaps[0].obj.s).filter((k) => SNAP_KEYS.includes(k)), SNAP_KEYS.filter((k) => k in snaps[0].obj.s));
  assert.deepEqual(p.errors.map(String), [], label);
  assert.deepEqual(p.consoleErrors, [], label);
}

test('stored snapshots of any shape leave the page working: started, playing, described, snapshotting', async () => {
  // Four pages at a time, each in its own context.
  const queue = BAD.slice();
  const failures = [];
  await Promise.all(Array.from({ length: 4 }, async () => {
    while (queue.length) {
      const text = queue.shift();
      const p = await s.open({ savedText: text });
      try { await checkStillWorks(p, text); } catch (e) { failures.push(e.message); } finally { await p.close(); }
    }
  }));
  assert.deepEqual(failures, []);
});

test('no text of a stored snapshot runs as script or markup: names show as text', async () => {
  const names = ['<img src=x onerror="window.__pwned=1">', '</script><script>window.__pwned=1</script>', '<!--<script>', 'Dröhn \u2603'];
  const user = JSON.stringify(names.map((n) => sound(n)));
  for (const title of names.slice(0, 2)) {
    const p = await s.open({ saved: stored({ user, sel: { user: true, i: 1 }, name: title }) });
    try {
      await checkStillWorks(p, title);
      await new Promise((r) => setTimeout(r, 100)); // an image's error event would come on real time
      assert.deepEqual(await p.eval(() => ({
        pwned: window.__pwned, imgs: document.querySelectorAll('#preList img, #preName img, #preList script').length,
        title: document.getElementById('preName').textContent, stored: localStorage.getItem('rumbard.user'),
      })), { pwned: undefined, imgs: 0, title, stored: user });
      assert.deepEqual((await p.presetNames()).slice(13), names);
      const snap = (await p.snaps())[0].obj.s;
      assert.equal(snap.name, title);
      assert.equal(snap.user, user);
    } finally { await p.close(); }
  }
});

test('without window.__JUCE__ the page still runs on the bridge\'s replacements and nothing is thrown', async () => {
  const p = await s.open({ juce: false, sr: 96000, saved: stored({ cfg: WAR, name: 'Far Away' }) });
  try {
    assert.equal(await p.eval(() => window.__JUCE__), undefined);
    await assertStarted(p);
    assert.equal(await p.eval(() => ctx.sampleRate), 96000);
    await p.run(1000);
    assert.equal(await p.eval(() => document.getElementById('midiStatus').textContent), 'MIDI comes from the host.');
    await p.pressPad('Flam');
    await p.page.keyboard.press('s');
    await p.setControl('room', 0.5);
    await p.run(1000);
    assert.deepEqual(await p.eval(() => ({ title: document.getElementById('preName').textContent, cfg: state.cfg, room: state.params.room })),
      { title: 'Far Away', cfg: WAR, room: 0.5 });
    assertNoErrors(p);
  } finally { await p.close(); }
});
