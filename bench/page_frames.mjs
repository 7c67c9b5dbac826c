// Prints "FRAMES DRAWS MS" of one page: the animation frames in which the page drew with WebGL
// and the WebGL draw calls it made, counted from the first time this script reached the page,
// and the page's clock (performance.now) when it answered.
// It talks to the web engine's remote inspector (the web process started with
// WEBKIT_INSPECTOR_HTTP_SERVER=ADDRESS), whose list of pages names each by its address.
// Usage: node bench/page_frames.mjs ADDRESS PAGE-URL
import { evaluateInPage } from "../tests/real/lib/page_eval.mjs";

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

try {
  const value = await evaluateInPage(address, url, COUNTER);
  if (typeof value !== "string") throw new Error(`the page ${url} did not answer: ${JSON.stringify(value)}`);
  console.log(value);
} catch (e) {
  console.error(`page_frames: ${e.message}`);
  process.exit(1);
}
