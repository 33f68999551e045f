// Evaluates one expression in the page that a WebKit remote inspector serves over HTTP
// (WEBKIT_INSPECTOR_HTTP_SERVER) and prints its value as JSON on one line. Usage:
//   node pageInspector.js 127.0.0.1:PORT "expression"
// Exit codes: 0 a value, 1 the expression threw, 2 no page or no answer in time.
"use strict";

// Debian 12's Node.js 18 has no WebSocket of its own.
const WebSocket = require ("ws");

const [address, expression] = process.argv.slice(2);
const TIMEOUT_MS = 10000;

function fail (code, why) {
  console.error (why);
  process.exit (code);
}

async function pageSocket () {
  // The inspector's front page links each inspectable page as /socket/<connection>/<target>/WebPage.
  const listing = await (await fetch (`http://${address}/`)).text();
  const sockets = [...listing.matchAll (/\/socket\/\d+\/\d+\/WebPage/g)].map ((m) => m[0]);
  if (sockets.length !== 1)
    fail (2, `expected one inspectable page, found ${sockets.length}`);
  return `ws://${address}${sockets[0]}`;
}

async function main () {
  setTimeout (() => fail (2, "no answer from the page"), TIMEOUT_MS).unref();
  const ws = new WebSocket (await pageSocket());
  const keepAlive = setInterval (() => {}, 1000);

  // The page's connection speaks through targets: a page that has navigated lives in the last
  // target created that is not provisional (a process swap makes a new one).
  ws.onmessage = (m) => {
    const msg = JSON.parse (m.data);
    if (msg.method === "Target.targetCreated" && ! msg.params.targetInfo.isProvisional) {
      const message = JSON.stringify ({ id: 1, method: "Runtime.evaluate", params: { expression, returnByValue: true } });
      ws.send (JSON.stringify ({ id: 1, method: "Target.sendMessageToTarget", params: { targetId: msg.params.targetInfo.targetId, message } }));
    } else if (msg.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse (msg.params.message);
      if (inner.id !== 1)
        return;
      clearInterval (keepAlive);
      ws.close();
      if (inner.error || inner.result.wasThrown)
        fail (1, JSON.stringify (inner.error || inner.result.result));
      console.log (JSON.stringify (inner.result.result.value));
    }
  };
  ws.onerror = (e) => fail (2, `inspector connection: ${e.message}`);
}

main().catch ((e) => fail (2, e.message));
