// The sign-in view's 3D character as the character's page tests open it, in Debian's Chromium with
// software WebGL (SwiftShader), on the built pages with a fake shell bridge, and what they count
// on it.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browser, site } from "./webgl-browser.mjs";
import { WAIT_MS } from "./limits.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fakeHost = await readFile(join(here, "fake-host.js"), "utf8");

// Counts the frames the page asks for and the draw calls WebGL makes (under a stopped clock
// also the frames drawn: the clock stands still within a frame), keeps the renderer's context
// and the shaders it compiles; optionally takes WebGL away, or lets the test hide the document.
const PROBE = `
window.__frames = 0;
window.__draws = 0;
window.__drawnFrames = 0;
window.__shaders = [];
let drawnAt = null;
const raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) => raf((t) => { window.__frames++; cb(t); });
// Resolves after n frames of the display, which come whether or not the page asks for any.
window.__displayFrames = (n) => new Promise((done) => { const step = () => (--n <= 0 ? done() : raf(step)); raf(step); });
for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
  const real = WebGL2RenderingContext.prototype[name];
  WebGL2RenderingContext.prototype[name] = function (...args) {
    window.__draws++;
    window.__gl = this;
    if (performance.now() !== drawnAt) { drawnAt = performance.now(); window.__drawnFrames++; }
    return real.apply(this, args);
  };
}
const shaderSource = WebGL2RenderingContext.prototype.shaderSource;
WebGL2RenderingContext.prototype.shaderSource = function (shader, source) { window.__shaders.push(source); return shaderSource.call(this, shader, source); };
window.__hidden = false;
Object.defineProperty(Document.prototype, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
window.__setHidden = (hidden) => { window.__hidden = hidden; document.dispatchEvent(new Event("visibilitychange")); };
// "none": no WebGL at all; "late": the first context (the page's check) works, later ones fail.
if (window.__noWebGL) {
  const real = HTMLCanvasElement.prototype.getContext;
  let contexts = 0;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    if (/webgl/.test(kind) && (window.__noWebGL === "none" || contexts++ > 0)) return null;
    return real.call(this, kind, ...rest);
  };
}
`;

// `software`: the page is told, as the shell tells it without a graphics card, that WebGL draws
// in software; `clock`: the page's clock is Playwright's, which the test can stop and step.
export async function openSignIn({ reducedMotion = "no-preference", noWebGL = false, pending = false, software = false, clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 440, height: 700 }, reducedMotion });
  page.setDefaultTimeout(WAIT_MS);
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
    if (m.type() === "warning") page.warnings.push(m.text());
  });
  page.on("request", (r) => {
    if (!r.url().startsWith(site.url) && !/^(data|blob):/.test(r.url())) problems.push(`outside request: ${r.url()}`);
  });
  page.problems = problems;
  page.warnings = [];
  const config = { session: { value: null }, default_server: { value: "" }, get_prefs: { value: { hotkey: "", last_server: null } } };
  // A custom character expected: the appearance sync (the first to ask for the session) finds a
  // session and waits on an answer that never comes; the view itself then finds none.
  if (pending) Object.assign(config, { session: { seq: [{ server_url: "http://127.0.0.1:9" }, null] }, appearance: { defer: true } });
  if (clock) await page.clock.install();
  await page.addInitScript({ content: `window.__kelvoFakeConfig = ${JSON.stringify(config)}; window.__noWebGL = ${JSON.stringify(noWebGL)}; window.__kelvoSoftwareGL = ${software};\n${fakeHost}\n${PROBE}` });
  if (pending) await page.addInitScript({ content: `window.__kelvoAppearance = { pending: true, character: null, accent: null };` });
  await page.addInitScript({ content: `window.addEventListener("kelvo-character-ready", () => (window.__ready = (window.__ready || 0) + 1));` });
  await page.goto(`${site.url}index.html`);
  await page.waitForSelector(".signin [data-kelvo-character]");
  return page;
}

export const label = (page) => page.getAttribute("[data-kelvo-character] .kelvo-canvas", "aria-label");
export const setPresence = (page, state) =>
  page.evaluate((s) => {
    window.__kelvoPresence.set("e2e", s);
    window.dispatchEvent(new Event("kelvo-presence"));
  }, state);
// The frames asked for and the draw calls made over the next n frames of the display: a frame
// loop that ran would have drawn in them, however slowly the machine makes them.
export const counted = (page, n) =>
  page.evaluate(async (count) => {
    const before = { frames: window.__frames, draws: window.__draws };
    await window.__displayFrames(count);
    return { frames: window.__frames - before.frames, draws: window.__draws - before.draws };
  }, n);

// Stops the page's clock (installed by openSignIn's `clock`) ahead of where it stands: far enough
// ahead that a busy machine has not passed that time before the call arrives.
export async function stopClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 10_000));
}

// Software WebGL on a busy machine is slow to compile its shaders: wait until frames flow.
export async function ready(page, frames = 20) {
  await page.waitForFunction(() => window.__ready >= 1, null, { timeout: 60000 });
  await page.waitForFunction((n) => window.__frames >= n && window.__draws > 0, frames, { timeout: 120000 });
}

// The counts of the first 60 display frames without a draw call: the switch to no frame loop
// goes through a render of its own, which a busy machine makes late (at most 20 tries).
export async function quiet(page) {
  let last;
  for (let i = 0; i < 20; ++i) {
    last = await counted(page, 60);
    if (last.draws === 0) return last;
  }
  return last;
}

// Waits until the page draws again.
export async function drawsAgain(page) {
  const from = await page.evaluate(() => window.__draws);
  await page.waitForFunction((n) => window.__draws > n, from, { timeout: 60000 });
}

// Polls CHECK (an async function) until it gives a truthy value, which it returns; fails with
// WHAT and the last value after 60 s.
export async function until(check, what) {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > 60000) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function closePage(page) {
  assert.deepEqual(page.problems, []);
  await page.close();
}
