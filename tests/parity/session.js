'use strict';
// Reads the scripted session (format in parity_runner.cpp) and plays it through the script
// engine, producing the same stream of values as the native runner, with a map of what each
// stretch of the stream holds.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

function tokens(line) {
  const out = [];
  const re = /"([^"]*)"|(\S+)/g;
  let m;
  while ((m = re.exec(line)) !== null) out.push(m[1] !== undefined ? m[1] : m[2]);
  return out;
}

function number(text) {
  if (text === 'nan') return NaN;
  if (text === 'inf') return Infinity;
  if (text === '-inf') return -Infinity;
  const v = Number(text);
  if (text.trim() === '' || Number.isNaN(v)) throw new Error(`not a number: ${text}`);
  return v;
}

function parseSession(text) {
  const commands = [];
  text.split('\n').forEach((line, i) => {
    const t = tokens(line);
    if (t.length === 0 || t[0].startsWith('#')) return;
    commands.push({ line: i + 1, cmd: t[0], args: t.slice(1) });
  });
  return commands;
}

const PROBE_HEAD = ['version', 'N', 'hits', 'clock', 'seed', 'events', 'roll', 'curPos', 'glideF', 'boom', 'choke',
  'f01', 'limEnv'];
const PROBE_EXACT = new Set(['version', 'N', 'hits', 'clock', 'seed', 'events', 'roll']);

// What the page's side leaves out of a configuration: fields given as "-".
function configObject(args) {
  const cfg = {};
  ['body', 'skin', 'surface', 'beater'].forEach((k, i) => { if (args[i] !== '-') cfg[k] = args[i]; });
  if (args[4] !== '-') cfg.size = number(args[4]);
  return cfg;
}

// Plays the commands through the script engine. Segments: {line, kind, start, length, names?}
// with kind "samples", "probe" or "calib".
function playScript(api, commands) {
  const values = [];
  const segments = [];
  let e = null;
  const push = (seg, vals) => {
    segments.push({ ...seg, start: values.length, length: vals.length });
    for (const v of vals) values.push(v);
  };
  for (const { line, cmd, args } of commands) {
    switch (cmd) {
      case 'engine': e = new api.RumbardEngine(number(args[0])); break;
      case 'config': e.configure(configObject(args)); break;
      case 'param': e.setParam(args[0], number(args[1])); break;
      case 'trigger':
        if (args.length < 3 || args[2] === '-') e.trigger(args[0], number(args[1]));
        else e.trigger(args[0], number(args[1]), args[2] === 'null' ? null : number(args[2]));
        break;
      case 'release': e.release(args[0]); break;
      case 'render':
      case 'renderL':
      case 'renderR': {
        const n = number(args[0]);
        const L = new Float32Array(Math.max(n, 0));
        const R = new Float32Array(Math.max(n, 0));
        e.process(cmd === 'renderR' ? null : L, cmd === 'renderL' ? null : R, n);
        if (cmd !== 'renderR') push({ line, kind: 'samples', channel: 'L' }, L);
        if (cmd !== 'renderL') push({ line, kind: 'samples', channel: 'R' }, R);
        break;
      }
      case 'renderNone': e.process(null, null, number(args[0])); break;
      case 'probe': {
        const head = [e.version, e.N, e.hits, e.clock, e.seed, e.events.length, e.roll, e.curPos, e.glideF,
          Math.abs(e.boom.y1), e.params.choke, e.f01, e.output.limiterEnv];
        const names = [...PROBE_HEAD, ...[...e.men].map((_, i) => `men[${i}]`), ...[...e.mF].map((_, i) => `mF[${i}]`)];
        push({ line, kind: 'probe', names }, [...head, ...e.men, ...e.mF]);
        break;
      }
      case 'calib': {
        const [body, skin, surface, beater, size, sr] = args;
        push({ line, kind: 'calib' }, [api.calibrateConfig({ body, skin, surface, beater, size: number(size) }, number(sr))]);
        break;
      }
      default: throw new Error(`line ${line}: unknown command ${cmd}`);
    }
  }
  return { values: Float64Array.from(values), segments };
}

// Plays a session text through the native runner and returns its stream.
function playNative(runner, sessionText) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rumbard-parity-'));
  try {
    const sessionPath = path.join(dir, 'session.txt');
    const outPath = path.join(dir, 'out.bin');
    fs.writeFileSync(sessionPath, sessionText);
    const r = spawnSync(runner, [sessionPath, outPath], { encoding: 'utf8' });
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`parity_runner failed (${r.status}): ${r.stderr}`);
    const buf = fs.readFileSync(outPath);
    return new Float64Array(buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { parseSession, playScript, playNative, PROBE_EXACT };
