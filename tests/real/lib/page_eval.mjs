// Evaluates an expression in one page of a program run with the web engine's remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER=ADDRESS), whose list of pages names each by its address, and
// gives the value it comes to: a plain value (a string, a number...), or what a promise it gives
// comes to. Run as a
// program, it prints that value as JSON, and ends with 1 when there is no such page, the page
// throws or does not answer within 20 s; with 2 on a wrong call.
// Usage: node tests/real/lib/page_eval.mjs ADDRESS PAGE-URL EXPRESSION
import { fileURLToPath } from "node:url";

export async function evaluateInPage(address, url, expression) {
  const listing = await fetch(`http://${address}/`).then(
    (r) => r.text(),
    (e) => {
      throw new Error(`no inspector at ${address}: ${e.message}`);
    },
  );
  let socket = null;
  for (const m of listing.matchAll(/class="targeturl">([^<]*)<\/div>.*?(\/socket\/\d+\/\d+\/WebPage)/g)) {
    if (m[1] === url) socket = m[2];
  }
  if (!socket) throw new Error(`no page ${url} at ${address}`);

  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://${address}${socket}`);
    const end = (fn, value) => {
      clearTimeout(timer);
      ws.close();
      fn(value);
    };
    const timer = setTimeout(() => end(reject, new Error(`no answer from ${url}`)), 20000);
    let target = null;
    // One command of the inspector's protocol to the page's target; its reply comes by its id.
    const send = (id, method, params) =>
      ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
    const done = (reply) => {
      if (!reply.result || reply.result.wasThrown) end(reject, new Error(`${url}: ${JSON.stringify(reply)}`));
      else end(resolve, reply.result.result.value ?? null);
    };
    ws.onerror = () => end(reject, new Error(`the inspector socket of ${url} failed`));
    ws.onmessage = (event) => {
      const message = JSON.parse(String(event.data));
      if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
        target = message.params.targetInfo.targetId;
        send(1, "Runtime.evaluate", { expression, returnByValue: false });
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const reply = JSON.parse(message.params.message);
        if (reply.id === 1) {
          const value = reply.result?.result;
          // The web engine's evaluation gives a promise as it is; its value is asked for after.
          if (value?.className === "Promise" && !reply.result.wasThrown) send(2, "Runtime.awaitPromise", { promiseObjectId: value.objectId, returnByValue: true });
          else done(reply);
        } else if (reply.id === 2) done(reply);
      }
    };
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [address, url, expression] = process.argv.slice(2);
  if (!address || !url || !expression) {
    console.error("usage: page_eval.mjs ADDRESS PAGE-URL EXPRESSION");
    process.exit(2);
  }
  try {
    console.log(JSON.stringify(await evaluateInPage(address, url, expression)));
  } catch (e) {
    console.error(`page_eval: ${e.message}`);
    process.exit(1);
  }
}
