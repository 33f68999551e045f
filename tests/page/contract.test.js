'use strict';
// The page and the plug-in's bridge meet only through the names web/README.md lists: each one
// must exist in the page with its kind, and the bridge may use no other name of the page's.
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { session } = require('./harness');
const { WEB_DIR } = require('./server');

const read = (name) => fs.readFileSync(path.join(WEB_DIR, name), 'utf8');
const PAGE = read('index.html');
const BRIDGE = read('bridge.js');

// The rows of the README's table "What the bridge needs of the page": [name, kind].
function listedNames() {
  const section = read('README.md').split(/^## /m).find((s) => s.startsWith('What the bridge needs of the page'));
  assert.ok(section, 'the README has its section on the bridge');
  return [...section.matchAll(/^\| `([^`]+)` \| ([a-z ]+) \|/gm)].map((m) => [m[1], m[2]]);
}

// Names declared at the top level of the page's scripts.
function pageTopNames() {
  const names = new Set();
  for (const m of PAGE.matchAll(/^(?:async\s+)?function\s+([\w$]+)|^(?:const|let|var)\s+([\w$]+)/gm)) names.add(m[1] || m[2]);
  for (const m of PAGE.matchAll(/^(?:let|var)\s+([^;]*);/gm)) {
    for (const n of m[1].matchAll(/(?:^|,\s*)([\w$]+)/g)) names.add(n[1]);
  }
  return names;
}

// Page names the bridge reaches: identifiers it uses but does not declare itself, names it looks
// up on the window, texts it calls by name and element ids it asks for.
function bridgeUses(top) {
  const code = BRIDGE.replace(/\/\/.*$/gm, '');
  const own = new Set();
  for (const m of code.matchAll(/(?:\bvar\s+|\bfunction\s+|,\s*)([\w$]+)\s*(?:=(?!=)|\()/g)) own.add(m[1]);
  for (const m of code.matchAll(/function\s*[\w$]*\s*\(([^)]*)\)/g)) {
    for (const p of m[1].split(',')) if (p.trim()) own.add(p.trim());
  }
  const used = new Set();
  for (const m of code.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)/g)) if (top.has(m[1]) && !own.has(m[1])) used.add(m[1]);
  for (const m of code.matchAll(/window\.([\w$]+)/g)) if (top.has(m[1])) used.add(m[1]);
  for (const m of code.matchAll(/el\('([\w-]+)'\)/g)) used.add(m[1]);
  for (const m of code.matchAll(/addEventListener\('([\w:-]+)'/g)) if (m[1].includes(':')) used.add(m[1]);
  return used;
}

const s = session();
before(() => s.setUp());
after(() => s.tearDown());

test('every name the bridge reaches is listed, and every listed name is used', () => {
  const listed = new Set(listedNames().map(([n]) => n));
  const used = bridgeUses(pageTopNames());
  assert.deepEqual([...used].filter((n) => !listed.has(n)), [], 'page names the bridge uses but the README does not list');
  assert.deepEqual([...listed].filter((n) => !used.has(n)), [], 'listed names the bridge no longer uses');
});

test('the page holds every listed name with its kind', async () => {
  const rows = listedNames();
  assert.ok(rows.length >= 10);
  const events = rows.filter(([, kind]) => kind === 'event');
  for (const [name] of events) assert.ok(PAGE.includes(JSON.stringify(name)), `the page sends ${name}`);

  const p = await s.open();
  try {
    const found = await p.eval((list) => list.map(([name, kind]) => {
      // An indirect eval sees the page's top-level bindings, const and let ones included.
      const type = () => (0, eval)('typeof ' + name);
      if (kind === 'global') return type() !== 'undefined';
      if (kind === 'function') return type() === 'function';
      if (kind === 'window function') return typeof window[name] === 'function';
      if (kind === 'element') return document.getElementById(name) !== null;
      return kind === 'event';
    }), rows);
    assert.deepEqual(rows.filter((r, i) => !found[i]), [], 'listed names the page lacks');
  } finally { await p.close(); }
});
