// The 3D character in Debian's Chromium with software WebGL (SwiftShader), on the built pages
// with a fake shell bridge: the sign-in view shows one character.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { exportScene, giveCharacter } from "./page-character.mjs";
import { artifacts, browser, site } from "./webgl-browser.mjs";
import { glbWithClips, mtlWithTexture, objBox, pngOf } from "../test/fixtures/models.mjs";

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
async function openSignIn({ reducedMotion = "no-preference", noWebGL = false, pending = false, software = false, clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 440, height: 700 }, reducedMotion });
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

const label = (page) => page.getAttribute("[data-kelvo-character] .kelvo-canvas", "aria-label");
const setPresence = (page, state) =>
  page.evaluate((s) => {
    window.__kelvoPresence.set("e2e", s);
    window.dispatchEvent(new Event("kelvo-presence"));
  }, state);
// The frames asked for and the draw calls made over the next n frames of the display: a frame
// loop that ran would have drawn in them, however slowly the machine makes them.
const counted = (page, n) =>
  page.evaluate(async (count) => {
    const before = { frames: window.__frames, draws: window.__draws };
    await window.__displayFrames(count);
    return { frames: window.__frames - before.frames, draws: window.__draws - before.draws };
  }, n);

// Software WebGL on a busy machine is slow to compile its shaders: wait until frames flow.
async function ready(page, frames = 20) {
  await page.waitForFunction(() => window.__ready >= 1, null, { timeout: 60000 });
  await page.waitForFunction((n) => window.__frames >= n && window.__draws > 0, frames, { timeout: 120000 });
}

// The counts of the first 60 display frames without a draw call: the switch to no frame loop
// goes through a render of its own, which a busy machine makes late (at most 20 tries).
async function quiet(page) {
  let last;
  for (let i = 0; i < 20; ++i) {
    last = await counted(page, 60);
    if (last.draws === 0) return last;
  }
  return last;
}

// Waits until the page draws again.
async function drawsAgain(page) {
  const from = await page.evaluate(() => window.__draws);
  await page.waitForFunction((n) => window.__draws > n, from, { timeout: 60000 });
}

// Polls CHECK (an async function) until it gives a truthy value, which it returns; fails with
// WHAT and the last value after 60 s.
async function until(check, what) {
  const started = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - started > 60000) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function closePage(page) {
  assert.deepEqual(page.problems, []);
  await page.close();
}

describe("the 3D character", () => {
  it("draws with WebGL, is created once, and its label follows the presence", async () => {
    const page = await openSignIn();
    await ready(page);
    assert.equal(await label(page), "Interactive Kelvo character, idle");
    assert.equal(await page.locator("[data-kelvo-character] canvas").count(), 1);
    for (const state of ["thinking", "speaking", "sleeping"]) {
      await setPresence(page, state);
      await page.waitForFunction((s) => document.querySelector("[data-kelvo-character] .kelvo-canvas")?.getAttribute("aria-label") === `Interactive Kelvo character, ${s}`, state);
    }
    await setPresence(page, "working");
    await page.waitForFunction(() => document.querySelector("[data-kelvo-character] .kelvo-canvas")?.getAttribute("aria-label") === "Interactive Kelvo character, working");
    await drawsAgain(page);
    await page.locator(".signin .kelvo-stage").screenshot({ path: join(artifacts, "character-working.png") });
    assert.equal(await page.evaluate(() => window.__ready), 1);
    const exported = await exportScene(page);
    assert.ok(exported.meshes > 10, `the built-in character has its parts: ${JSON.stringify(exported)}`);
    await closePage(page);
  });

  it("renders on demand, about ten frames a second, under reduced motion", async () => {
    const page = await openSignIn({ reducedMotion: "reduce", clock: true });
    await ready(page, 15);
    // Three seconds of the page's clock, however long the machine takes to draw them: a frame
    // for each of the loop's 100 ms requests, where a running loop would draw some 180.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const before = await page.evaluate(() => window.__drawnFrames);
    await page.clock.runFor(3000);
    const frames = (await page.evaluate(() => window.__drawnFrames)) - before;
    assert.ok(frames >= 25 && frames <= 36, `frames drawn in 3 s of the page's clock: ${frames}`);
    await closePage(page);
  });

  for (const software of [false, true]) it(`draws nothing while the document is hidden or the character is out of view, and resumes${software ? ", drawn in software" : ""}`, async () => {
    const page = await openSignIn({ software });
    await ready(page);
    await page.evaluate(() => window.__setHidden(true));
    const hidden = await quiet(page);
    assert.ok(hidden.draws === 0 && hidden.frames <= 1, `while hidden: ${JSON.stringify(hidden)}`);
    // A hidden document keeps no WebGL canvas; showing it builds the canvas anew.
    await page.waitForFunction(() => document.querySelectorAll("[data-kelvo-character] canvas").length === 0);
    const readyBefore = await page.evaluate(() => window.__ready);
    await page.evaluate(() => window.__setHidden(false));
    await drawsAgain(page);
    await page.waitForFunction((n) => window.__ready > n, readyBefore);
    assert.equal(await page.evaluate(() => document.querySelectorAll("[data-kelvo-character] canvas").length), 1);
    await page.evaluate(() => {
      document.querySelector(".signin .kelvo-stage").style.cssText = "position:fixed;left:-2000px;top:0";
    });
    assert.equal((await quiet(page)).draws, 0);
    await page.evaluate(() => {
      document.querySelector(".signin .kelvo-stage").style.cssText = "";
    });
    await drawsAgain(page);
    await closePage(page);
  });

  it("says so in text when WebGL is unavailable", async () => {
    const page = await openSignIn({ noWebGL: "none" });
    await page.waitForSelector("[data-kelvo-character] .kelvo-canvas");
    assert.equal(await page.textContent("[data-kelvo-character] .kelvo-canvas"), "Kelvo is idle. WebGL is unavailable.");
    await setPresence(page, "error");
    await page.waitForFunction(() => document.querySelector("[data-kelvo-character] .kelvo-canvas").textContent === "Kelvo is error. WebGL is unavailable.");
    await closePage(page);
  });

  it("shows the error fallback when the renderer cannot start", async () => {
    const page = await openSignIn({ noWebGL: "late" });
    const fallback = page.locator('[data-kelvo-character] .kelvo-canvas-fallback[role="status"]');
    await fallback.waitFor({ timeout: 60000 });
    assert.equal(await fallback.textContent(), "◉ Kelvo is idle 3D isn’t available on this device. State controls remain active.");
    page.problems = page.problems.filter((p) => !/WebGL|THREE/.test(p));
    await closePage(page);
  });

  it("loads a custom OBJ with its material and upper-case texture name, then a GLB with clips", async () => {
    const page = await openSignIn();
    await ready(page);
    await giveCharacter(
      page,
      { format: "obj", version: "1", main: "Box.obj", materials: ["box.mtl"], rotation: 90 },
      { "Box.obj": objBox(1, 2, 1, { mtllib: "box.mtl", material: "skin" }), "box.mtl": mtlWithTexture("skin", "textures/SKIN.PNG"), "skin.png": pngOf([200, 60, 40]) },
    );
    // The custom model (one mesh) replaces the built-in one once it has loaded.
    const obj = await until(async () => { const e = await exportScene(page); return e.meshes === 1 && e; }, "the OBJ model");
    assert.deepEqual(obj, { meshes: 1, images: 1, animations: [] });
    await page.locator(".signin .kelvo-stage").screenshot({ path: join(artifacts, "character-custom-obj.png") });
    await giveCharacter(page, { format: "glb", version: "2", main: "m.glb" }, { "m.glb": glbWithClips(["Idle", "Wave"]) });
    const glb = await until(async () => { const e = await exportScene(page); return e.meshes === 1 && e.images === 0 && e; }, "the GLB model");
    assert.equal(glb.meshes, 1);
    assert.deepEqual(page.warnings.filter((w) => w.startsWith("Custom character")), []);
    await closePage(page);
  });

  it("keeps the scene empty while a custom character is expected, for 6 s at most", async () => {
    const page = await openSignIn({ pending: true });
    await page.waitForFunction(() => window.__ready >= 1, null, { timeout: 60000 });
    assert.equal((await exportScene(page)).meshes, 0);
    await page.waitForFunction(() => window.__frames > 0, null, { timeout: 60000 });
    // The built-in character arrives once the wait has run out.
    const meshes = await until(async () => (await exportScene(page)).meshes, "the built-in character");
    assert.ok(meshes > 10);
    await closePage(page);
  });

  it("falls back to the built-in character when a custom model cannot load", async () => {
    const page = await openSignIn();
    await ready(page);
    const failures = () => page.warnings.filter((w) => w.startsWith("Custom character could not load; showing Kelvo.")).length;
    await giveCharacter(page, { format: "glb", version: "3", main: "broken.glb" }, { "broken.glb": "this is not a model" });
    await until(() => failures() === 1, "the broken model's warning");
    assert.ok((await exportScene(page)).meshes > 10);
    await giveCharacter(page, { format: "obj", version: "4", main: "gone.obj" }, {});
    await until(() => failures() >= 2, "the missing model's warning");
    assert.equal(failures(), 2);
    await closePage(page);
  });
});

describe("the 3D character drawn in software", () => {
  // The frames drawn and the draw calls made in `ms` of the stopped clock.
  const step = async (page, ms) => {
    const count = () => page.evaluate(() => ({ frames: window.__drawnFrames, draws: window.__draws }));
    const before = await count();
    await page.clock.runFor(ms);
    const after = await count();
    return { frames: after.frames - before.frames, draws: after.draws - before.draws };
  };
  // The sign-in view's character, eased in, with the page's clock stopped.
  async function settled(options) {
    const page = await openSignIn({ clock: true, ...options });
    // Under reduced motion drawn in software, a character that has settled asks for no frames.
    await ready(page, options.reducedMotion ? 5 : 20);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await step(page, 5000);
    return page;
  }
  const drawing = (page) =>
    page.evaluate(() => ({
      antialias: window.__gl.getContextAttributes().antialias,
      pixels: window.__gl.canvas.width,
      css: window.__gl.canvas.clientWidth,
      environment: window.__shaders.some((source) => source.includes("#define ENVMAP_TYPE_CUBE_UV")),
    }));

  it("draws without multisampling, three quarters of the pixels, no environment map, and the shadow only when the pose changes", async () => {
    const card = await settled({ software: false });
    const full = await drawing(card);
    assert.deepEqual(full, { antialias: true, pixels: full.css, css: full.css, environment: true });
    const cardRest = await step(card, 1000);
    await closePage(card);

    const page = await settled({ software: true });
    const cheap = await drawing(page);
    assert.deepEqual(cheap, { antialias: false, pixels: Math.floor(full.css * 0.75), css: full.css, environment: false });
    const rest = await step(page, 1000);
    // Every frame of the graphics card also draws the contact shadow: the scene once more from
    // below and four blur passes.
    assert.ok(rest.draws / rest.frames + 5 <= cardRest.draws / cardRest.frames, `draws a frame: ${JSON.stringify({ rest, cardRest })}`);
    await setPresence(page, "thinking");
    const changed = await step(page, 100);
    assert.ok(changed.draws >= (changed.frames * rest.draws) / rest.frames + 5, `the shadow drawn anew: ${JSON.stringify({ changed, rest })}`);
    await closePage(page);
  });

  it("draws about 20 frames a second while it only floats, every frame while the pointer or a state change moves it", async () => {
    const page = await settled({ software: true });
    const floating = await step(page, 1000);
    assert.ok(floating.frames >= 18 && floating.frames <= 24, `floating: ${floating.frames} frames in 1 s`);
    await page.mouse.move(120, 200);
    await page.mouse.move(140, 220);
    const followed = await step(page, 1000);
    assert.ok(followed.frames >= 55, `following the pointer: ${followed.frames} frames in 1 s`);
    await step(page, 5000);
    assert.ok((await step(page, 1000)).frames <= 24, "floating again once the look has eased back");
    await setPresence(page, "success");
    assert.ok((await step(page, 1000)).frames >= 55, "easing into a new state");
    await closePage(page);

    const card = await settled({ software: false });
    assert.ok((await step(card, 1000)).frames >= 55, "with a graphics card, every frame");
    await closePage(card);
  });

  it("under reduced motion draws while it settles into a state, then nothing until something changes", async () => {
    const page = await settled({ software: true, reducedMotion: "reduce" });
    assert.equal((await step(page, 1000)).frames, 0);
    await setPresence(page, "thinking");
    const settling = await step(page, 1000);
    assert.ok(settling.frames >= 5 && settling.frames <= 11, `settling: ${settling.frames} frames in 1 s`);
    await step(page, 1500);
    assert.equal((await step(page, 1000)).frames, 0);
    await closePage(page);
  });
});
