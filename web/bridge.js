// Stand-in bridge between the page and the plug-in: it speaks the plug-in's protocol (says
// "hello" once the document has loaded, keeps what the "fromPlugin" batches carry, and sends
// strokes and snapshots on request) until the page's full bridge takes its place.
(function () {
  'use strict';
  var juce = window.__JUCE__;
  var settings = window.__HM__ || {};
  var seen = { batches: 0, layouts: 0, firstItem: null, layout: null, frame: null, syncs: [], level: 0 };

  function send(payload) {
    if (juce && juce.backend) juce.backend.emitEvent('toPlugin', payload);
  }

  function onPlugin(batch) {
    if (!batch || batch.t !== 'batch' || !Array.isArray(batch.list)) return;
    seen.batches++;
    if (seen.firstItem === null && batch.list.length > 0) seen.firstItem = batch.list[0];
    batch.list.forEach(function (item) {
      if (!item) return;
      if (item.t === 'engine' && item.m && item.m.type === 'layout') { seen.layouts++; seen.layout = item.m; }
      else if (item.t === 'engine' && item.m && item.m.type === 'frame') seen.frame = item.m;
      else if (item.t === 'sync') seen.syncs.push({ name: item.name, value: item.value });
      else if (item.t === 'level') seen.level = item.v;
    });
  }

  if (juce && juce.backend) juce.backend.addEventListener('fromPlugin', onPlugin);

  window.__HM_BRIDGE__ = {
    seen: seen,
    saved: settings.saved === undefined ? null : settings.saved,
    sr: settings.sr,
    inDaw: !!(juce && juce.initialisationData && juce.initialisationData.inDaw && juce.initialisationData.inDaw[0]),
    send: send,
    trigger: function (kind, vel) {
      send({ type: 'engine', m: { type: 'trigger', kind: kind || 'hit', vel: vel === undefined ? 0.8 : vel } });
    },
    snap: function (s) { send({ type: 'snap', s: s }); }
  };

  function start() { send({ type: 'hello' }); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
