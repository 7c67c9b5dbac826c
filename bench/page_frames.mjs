// Prints "FRAMES DRAWS MS" of one page: the animation frames in which the page drew with WebGL
// and the WebGL draw calls it made, counted from the first time this script reached the page,
// and the page's clock (performance.now) when it answered.
// It talks to the web engine's remote inspector (the web process started with
// WEBKIT_INSPECTOR_HTTP_SERVER=ADDRESS), whose list of pages names each by its address.
// Usage: node bench/page_frames.mjs ADDRESS PAGE-URL
const [address, url] = process.argv.slice(2);
if (!address || !url) {
  console.error("usage: page_frames.mjs ADDRESS PAGE-URL");
  process.exit(2);
}

// Installed once per document: every callback of requestAnimationFrame notes its frame's time;
// a draw call counts itself and, the first time in a frame, the frame.
const COUNTER = `(() => {
  let c = window.__benchFrames;
  if (!c) {
    c = window.__benchFrames = { frames: 0, draws: 0, now: 0, drawn: -1 };
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => raf((t) => { c.now = t; cb(t); });
    for (const kind of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
      for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
        const real = kind?.prototype[name];
        if (!real) continue;
        kind.prototype[name] = function (...args) {
          c.draws++;
          if (c.drawn !== c.now) { c.drawn = c.now; c.frames++; }
          return real.apply(this, args);
        };
      }
    }
  }
  return c.frames + " " + c.draws + " " + performance.now();
})()`;

function fail(message) {
  console.error(`page_frames: ${message}`);
  process.exit(1);
}

const listing = await fetch(`http://${address}/`).then(
  (r) => r.text(),
  (e) => fail(`no inspector at ${address}: ${e.message}`),
);
// Each page of the listing: its address, then the socket that inspects it.
let socket = null;
for (const m of listing.matchAll(/class="targeturl">([^<]*)<\/div>.*?(\/socket\/\d+\/\d+\/WebPage)/g)) {
  if (m[1] === url) socket = m[2];
}
if (!socket) fail(`no page ${url} at ${address}`);

const timer = setTimeout(() => fail(`no answer from ${url}`), 20000);
const ws = new WebSocket(`ws://${address}${socket}`);
ws.onerror = () => fail(`the inspector socket of ${url} failed`);
ws.onmessage = (event) => {
  const message = JSON.parse(String(event.data));
  if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
    const evaluate = { id: 1, method: "Runtime.evaluate", params: { expression: COUNTER, returnByValue: true } };
    ws.send(
      JSON.stringify({
        id: 1,
        method: "Target.sendMessageToTarget",
        params: { targetId: message.params.targetInfo.targetId, message: JSON.stringify(evaluate) },
      }),
    );
  } else if (message.method === "Target.dispatchMessageFromTarget") {
    const reply = JSON.parse(message.params.message);
    if (reply.id !== 1) return;
    const value = reply.result?.result?.value;
    if (typeof value !== "string") fail(`the page ${url} did not answer: ${message.params.message}`);
    console.log(value);
    clearTimeout(timer);
    ws.close();
  }
};
