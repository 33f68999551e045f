// Lets the instrument page play the plug-in's engine: the page's audio graph, worker and (when
// storage fails) local storage are replaced, so what the page does to its graph becomes "toPlugin"
// messages; the plug-in's "fromPlugin" batches reach the page's handlers; and the page's state is
// kept in the plug-in as a snapshot, seeded back into storage and restored on every load.
(function () {
  'use strict';
  var HM = window.__HM__ || { sr: 48000, userKey: '', saved: null };
  var userKey = typeof HM.userKey === 'string' ? HM.userKey : '';
  var saved = HM.saved !== null && typeof HM.saved === 'object' && !Array.isArray(HM.saved) ? HM.saved : null;
  var level = 0, node = null, snapTimer = 0, booted = false, roomSize = null;
  var roomKey = userKey ? userKey.replace(/\.user$/, '.roomSize') : '';

  function has(o, k) { return o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k); }
  function present(o, k) { return has(o, k) && o[k] !== null && o[k] !== undefined; }
  function backend() { return window.__JUCE__ ? window.__JUCE__.backend : undefined; }
  function toPlugin(o) { var b = backend(); if (b) b.emitEvent('toPlugin', o); }
  function call(name) { if (typeof window[name] === 'function') window[name](); }
  function el(id) { return document.getElementById(id); }

  function parseList(text) {
    try { var v = JSON.parse(text); return Array.isArray(v) ? v : null; } catch (e) { return null; }
  }
  // The stored saved sounds join the list the view's storage holds: another instance's page may
  // have saved there since, and what either holds stays. Into an empty store the stored list
  // goes before the page reads it; a stored text that is not a list is first kept aside under the
  // page's own key for such text. A list already there is joined once the page's scripts have
  // run (joinUser), so that entries are compared as the page holds them.
  var joinLater = null;
  function seedUser(store) {
    var mine = parseList(saved.user);
    if (!mine) return;
    var text = store.getItem(userKey), held = text ? parseList(text) : [];
    if (!held) {
      var aside = userKey + '.unreadable', there = store.getItem(aside);
      if (there !== null && there !== text) return;
      store.setItem(aside, text);
      held = [];
    }
    if (held.length) joinLater = mine;
    else store.setItem(userKey, saved.user);
  }
  // Adds the stored sounds that the list in storage lacks, and lets the page read it again.
  function joinUser() {
    if (!joinLater) return;
    var clean = typeof window.cleanEntry === 'function' ? window.cleanEntry : function (e) { return e; };
    var keyOf = function (e) { var c = clean(e); return c ? JSON.stringify(c) : null; };
    var store = window.localStorage, held = parseList(store.getItem(userKey));
    if (!held) return;
    var count = {}, joined = held.slice();
    held.forEach(function (e) { var k = keyOf(e); if (k !== null) count[k] = (count[k] || 0) + 1; });
    joinLater.forEach(function (e) {
      var k = keyOf(e);
      if (k === null) return;
      if (count[k]) count[k]--;
      else joined.push(e);
    });
    if (joined.length === held.length) return;
    var text = JSON.stringify(joined);
    store.setItem(userKey, text);
    window.dispatchEvent(new StorageEvent('storage', { key: userKey, newValue: text }));
  }
  // The stored saved-sound list and room length go into storage before the page reads them. Only
  // a text can be a list; any other stored value would only wipe the list the view keeps.
  function seed(store) {
    if (saved && typeof saved.user === 'string' && userKey) {
      try { seedUser(store); } catch (e) { /* storage refused the write */ }
    }
    if (saved && saved.roomSize && roomKey) {
      try { store.setItem(roomKey, String(saved.roomSize)); } catch (e) { /* storage refused the write */ }
    }
  }
  try { seed(window.localStorage); } catch (e) { /* no storage at all */ }
  try {
    window.localStorage.getItem('x');
  } catch (e) {
    var mem = {};
    var store = {
      getItem: function (k) { return has(mem, String(k)) ? mem[String(k)] : null; },
      setItem: function (k, v) { mem[String(k)] = String(v); },
      removeItem: function (k) { delete mem[String(k)]; }
    };
    try {
      Object.defineProperty(window, 'localStorage', { value: store, configurable: true, writable: true });
      seed(store);
    } catch (e2) { /* the page's own storage guards absorb the failures */ }
  }

  function snapshot() {
    var s = { cfg: state.cfg, params: state.params, sel: state.sel, edited: !!state.edited };
    if ('maxParticles' in state) s.maxParticles = state.maxParticles;
    if ('octave' in state) s.octave = state.octave;
    if (roomSize) s.roomSize = roomSize;
    var name = el('preName');
    if (name) s.name = name.textContent;
    try { s.user = userKey ? window.localStorage.getItem(userKey) : null; } catch (e) { /* left out */ }
    return JSON.parse(JSON.stringify(s));
  }
  function sendSnap() {
    try { toPlugin({ type: 'snap', s: snapshot() }); } catch (e) { /* the next change schedules another */ }
  }
  function scheduleSnap() {
    if (!booted) return;
    clearTimeout(snapTimer);
    snapTimer = setTimeout(sendSnap, 400);
  }

  function Gain() {
    var self = this, value = 1;
    this.wet = false;
    this.gain = {
      get value() { return value; },
      set value(v) {
        value = v;
        if (self.wet) toPlugin({ type: 'wet', v: v });
        scheduleSnap();
      },
      setValueAtTime: function (x) { this.value = x; },
      setTargetAtTime: function (x) { this.value = x; },
      linearRampToValueAtTime: function (x) { this.value = x; }
    };
  }
  Gain.prototype.connect = Gain.prototype.disconnect = function () {};

  function Convolver() { this.normalize = true; this._buffer = null; }
  Object.defineProperty(Convolver.prototype, 'buffer', {
    get: function () { return this._buffer; },
    set: function (b) {
      this._buffer = b;
      if (b && b.duration) {
        roomSize = b.duration;
        toPlugin({ type: 'roomSize', v: roomSize });
        scheduleSnap();
      }
    }
  });
  Convolver.prototype.connect = function (g) {
    if (g instanceof Gain) { g.wet = true; toPlugin({ type: 'wet', v: g.gain.value }); }
  };
  Convolver.prototype.disconnect = function () {};

  function Analyser() { this.fftSize = 1024; this.frequencyBinCount = 512; }
  Analyser.prototype.getFloatTimeDomainData = function (a) { for (var i = 0; i < a.length; i++) a[i] = i % 2 ? -level : level; };
  Analyser.prototype.getByteTimeDomainData = function (a) { a.fill(128); };
  Analyser.prototype.getByteFrequencyData = function (a) { a.fill(0); };
  Analyser.prototype.getFloatFrequencyData = function (a) { a.fill(-120); };
  Analyser.prototype.connect = Analyser.prototype.disconnect = function () {};

  function AudioBufferStandIn(ch, len, sr) {
    this.numberOfChannels = ch; this.length = len; this.sampleRate = sr; this.duration = len / sr;
    this.data = [];
    for (var c = 0; c < ch; c++) this.data.push(new Float32Array(len));
  }
  AudioBufferStandIn.prototype.getChannelData = function (c) { return this.data[c]; };

  function resolved() { return Promise.resolve(); }
  function FakeContext() {
    this.sampleRate = HM.sr; this.baseLatency = 0; this.state = 'running'; this.destination = {};
    this.audioWorklet = { addModule: resolved };
  }
  Object.defineProperty(FakeContext.prototype, 'currentTime', { get: function () { return performance.now() / 1000; } });
  FakeContext.prototype.resume = FakeContext.prototype.suspend = FakeContext.prototype.close = resolved;
  FakeContext.prototype.createGain = function () { return new Gain(); };
  FakeContext.prototype.createConvolver = function () { return new Convolver(); };
  FakeContext.prototype.createAnalyser = function () { return new Analyser(); };
  FakeContext.prototype.createBuffer = function (ch, len, sr) { return new AudioBufferStandIn(ch, len, sr); };

  function EngineNode() {
    node = this;
    this.port = {
      onmessage: null,
      postMessage: function (m) { toPlugin({ type: 'engine', m: m }); scheduleSnap(); },
      start: function () {}
    };
    toPlugin({ type: 'hello' });
  }
  EngineNode.prototype.connect = EngineNode.prototype.disconnect = function () {};

  function WorkerStandIn() {}
  WorkerStandIn.prototype.postMessage = WorkerStandIn.prototype.terminate = function () {};

  window.AudioContext = window.webkitAudioContext = FakeContext;
  window.AudioWorkletNode = EngineNode;
  window.Worker = WorkerStandIn;

  function onPlugin(m) {
    if (!m || typeof m !== 'object') return;
    if (m.t === 'batch') {
      if (Array.isArray(m.list)) m.list.forEach(onPlugin);
    } else if (m.t === 'level') {
      level = Number(m.v) || 0;
    } else if (m.t === 'engine') {
      if (node && typeof node.port.onmessage === 'function') node.port.onmessage({ data: m.m });
    } else if (m.t === 'sync' && typeof m.name === 'string') {
      state.params[m.name] = m.value;
      syncCtl(m.name, m.value);
      scheduleSnap();
    }
  }

  // A stored selection of a saved sound names an entry of the stored list, which may stand
  // elsewhere in the list the page holds once other pages' sounds have joined it.
  // The page holds its entries as its own cleaner (when it has one) makes them.
  function savedIndex(s, i) {
    var mine = typeof s.user === 'string' ? parseList(s.user) : null;
    if (!mine || i >= mine.length) return i;
    var clean = typeof window.cleanEntry === 'function' ? window.cleanEntry : function (e) { return e; };
    var key = JSON.stringify(clean(mine[i])), nth = 0, j;
    for (j = 0; j < i; j++) if (JSON.stringify(clean(mine[j])) === key) nth++;
    for (j = 0; j < userPresets.length; j++) if (JSON.stringify(userPresets[j]) === key && nth-- === 0) return j;
    return i;
  }

  // The stored snapshot comes from a host project, so every field is checked before the page sees it.
  function restore(s) {
    try {
      // A stored null selection means nothing was selected, as does an entry that no longer exists.
      if (has(s, 'sel')) {
        var sel = s.sel, user = !!sel && sel.user === true, list = user ? userPresets : PRESETS;
        var i = sel && Number.isInteger(sel.i) && sel.i >= 0 ? (user ? savedIndex(s, sel.i) : sel.i) : -1;
        if (i >= 0 && i < list.length) loadPreset(user, i);
        else state.sel = null;
      }
    } catch (e) { console.error(e); }
    if (s.cfg && typeof s.cfg === 'object' && !Array.isArray(s.cfg)) {
      // The page's own cleaner (unknown kit keys, unusable sizes), when it has one.
      state.cfg = typeof window.cleanCfg === 'function' ? window.cleanCfg(s.cfg) : JSON.parse(JSON.stringify(s.cfg));
    }
    ['maxParticles', 'octave'].forEach(function (k) { if (present(s, k) && k in state) state[k] = s[k]; });
    if (s.params && typeof s.params === 'object') {
      Object.keys(s.params).forEach(function (k) {
        var v = s.params[k];
        if (!has(state.params, k) || typeof v !== 'number' || !isFinite(v)) return;
        // Held to the control's range by the page's own cleaner, when it has one.
        if (typeof window.cleanParam === 'function') v = window.cleanParam(k, v);
        state.params[k] = v;
        syncCtl(k, v);
      });
    }
    if (state.cfg && state.cfg.size) syncCtl('size', state.cfg.size);
    ['renderSkins', 'syncTiles', 'renderFills', 'renderPresets', 'describe', 'showOct'].forEach(call);
    var name = el('preName');
    if (name && typeof s.name === 'string' && s.name) name.textContent = s.name;
    state.edited = false;
    var edited = el('edited');
    if (edited) edited.hidden = true;
    if (s.edited === true) markEdited();
  }

  // A saved-sound list written back (save, delete, import) is kept in the plug-in at once: right
  // after the page's handler, which selects a new sound only after writing the list.
  // Its own timer: the page's changes that follow still restart the debounce as usual.
  window.addEventListener('rumbard:sounds', function () {
    if (booted) setTimeout(sendSnap, 0);
  });

  document.addEventListener('DOMContentLoaded', function () {
    var b = backend();
    if (b) b.addEventListener('fromPlugin', onPlugin);
    try { joinUser(); } catch (e) { console.error(e); }
    if (saved) {
      try { restore(saved); } catch (e) { console.error(e); }
    }
    var start = el('startBtn');
    if (start) start.click();
    setTimeout(function () {
      booted = true;
      var status = el('midiStatus');
      if (status) status.textContent = 'MIDI comes from the host.';
      var midiIn = el('midiIn');
      if (midiIn) midiIn.style.display = 'none';
      scheduleSnap();
    }, 300);
  });
})();
