'use strict';
// The page's room level, measured inside the page (passed to a browser's evaluate, so it is
// self-contained and uses only the page's own globals): a "hit" at 0.8 from the page's script
// engine at 48 kHz, through the room that the Start handler builds (`makeRoom`), rendered by the
// browser's convolver offline. Returns, for each wet share in `rooms` (the page's Room control),
// the level in dB (RMS over both channels) from 1.5 to 1.6 s of (dry + wet 0.9 room) times the
// output trim, beside the same mix with the room computed as a plain convolution with the same
// impulse, which is what the plug-in's room computes.
async function roomLevels(rooms) {
  const sr = 48000;
  const n = 2 * sr;
  const from = Math.round(1.5 * sr);
  const to = Math.round(1.6 * sr);
  const engine = new RumbardEngine(sr);
  engine.trigger('hit', 0.8);
  const dry = [new Float32Array(n), new Float32Array(n)];
  for (let i = 0; i < n; i += 128) engine.process(dry[0].subarray(i, i + 128), dry[1].subarray(i, i + 128), 128);

  const ac = new OfflineAudioContext(2, n, sr);
  const input = ac.createBuffer(2, n, sr);
  input.copyToChannel(dry[0], 0);
  input.copyToChannel(dry[1], 1);
  const source = ac.createBufferSource();
  source.buffer = input;
  const room = makeRoom(ac);
  source.connect(room);
  room.connect(ac.destination);
  source.start();
  const rendered = await ac.startRendering();
  const wet = [rendered.getChannelData(0), rendered.getChannelData(1)];

  // The plain convolution over the measured span only.
  const impulse = [room.buffer.getChannelData(0), room.buffer.getChannelData(1)];
  const plain = [new Float64Array(to - from), new Float64Array(to - from)];
  for (let c = 0; c < 2; c++) {
    const h = impulse[c];
    const x = dry[c];
    for (let t = from; t < to; t++) {
      let sum = 0;
      for (let k = Math.max(0, t - h.length + 1); k <= t; k++) sum += x[k] * h[t - k];
      plain[c][t - from] = sum;
    }
  }

  const level = (wetAt, share) => {
    let sum = 0;
    for (let c = 0; c < 2; c++) {
      for (let t = from; t < to; t++) {
        const y = (dry[c][t] + 0.9 * share * wetAt(c, t)) * OUTPUT_TRIM;
        sum += y * y;
      }
    }
    return 10 * Math.log10(sum / (2 * (to - from)));
  };
  return {
    normalize: room.normalize,
    browser: rooms.map((r) => level((c, t) => wet[c][t], r)),
    plain: rooms.map((r) => level((c, t) => plain[c][t - from], r)),
  };
}

module.exports = { roomLevels };
