'use strict';
// How close the two engines must come. The engines compute the same formulas in the same order;
// what remains is the last bit of the platform's pow, exp, sin and cos (V8's and the C library's
// differ now and then by one unit in the last place of a double), which moves an output sample
// by a unit or two of its 32-bit float at most.
//
//   samples: equal, or within 4 float ulps of the larger magnitude, or within 1e-10 absolute
//            (-200 dB; this covers samples near a zero crossing, whose ulps are tiny);
//   probes:  counts, clock, generator state and queue length exactly; the other doubles within
//            1e-9 relative;
//   calibration gains: within 1e-9 relative.
const { PROBE_EXACT } = require('./session');

function ulp32(x) {
  const a = Math.abs(x);
  if (a < 2 ** -126) return 2 ** -149;
  return 2 ** (Math.floor(Math.log2(a)) - 23);
}

function sampleClose(a, b) {
  if (a === b) return true;
  const d = Math.abs(a - b);
  return d <= 4 * ulp32(Math.max(Math.abs(a), Math.abs(b))) || d <= 1e-10;
}

function relClose(a, b, rel) {
  if (a === b || (Number.isNaN(a) && Number.isNaN(b))) return true;
  return Math.abs(a - b) <= rel * Math.max(Math.abs(a), Math.abs(b));
}

// Compares the native stream with the script's, stretch by stretch. Returns the mismatches (at
// most `limit`) and figures for the report.
function compareStreams(native, script, { kinds, limit = 10 } = {}) {
  const mismatches = [];
  const stats = { samples: 0, differing: 0, maxUlps: 0, maxAbs: 0, nonFinite: 0 };
  if (native.length !== script.values.length) {
    mismatches.push(`stream lengths differ: native ${native.length}, script ${script.values.length}`);
    return { mismatches, stats };
  }
  for (const seg of script.segments) {
    if (kinds && !kinds.includes(seg.kind)) continue;
    for (let i = 0; i < seg.length; i++) {
      const a = native[seg.start + i];
      const b = script.values[seg.start + i];
      let ok;
      let what;
      if (seg.kind === 'samples') {
        stats.samples++;
        if (!Number.isFinite(a) || !Number.isFinite(b)) stats.nonFinite++;
        ok = sampleClose(a, b);
        if (a !== b) {
          stats.differing++;
          stats.maxAbs = Math.max(stats.maxAbs, Math.abs(a - b));
          stats.maxUlps = Math.max(stats.maxUlps, Math.abs(a - b) / ulp32(Math.max(Math.abs(a), Math.abs(b))));
        }
        what = `sample ${i} of ${seg.channel}`;
      } else if (seg.kind === 'probe') {
        const name = seg.names[i];
        ok = PROBE_EXACT.has(name) ? a === b : relClose(a, b, 1e-9);
        what = name;
      } else {
        ok = relClose(a, b, 1e-9);
        what = 'gain';
      }
      if (!ok && mismatches.length < limit) {
        mismatches.push(`line ${seg.line}, ${seg.kind} ${what}: native ${a}, script ${b}`);
      }
    }
  }
  return { mismatches, stats };
}

module.exports = { compareStreams, sampleClose, ulp32 };
