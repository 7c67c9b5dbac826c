// The 3D character with software WebGL (SwiftShader) in the built overlay page, with a fake shell
// bridge: the page's WebGL check gives its context back; a hidden window holds no WebGL context,
// only a picture of its character, on screen in the first frame the window shows (made while
// hidden only where WebGL does not draw in software, where a window hidden from the start loads
// no character at all until it shows), also of a custom character, which each canvas loads
// anew; a covered window keeps its canvas and draws nothing; the kit's preview.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { exportScene, giveCharacter } from "./page-character.mjs";
import { browser, site } from "./webgl-browser.mjs";
import { glbWithClips } from "../test/fixtures/models.mjs";
import { WAIT_MS } from "./limits.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fakeHost = await readFile(join(here, "fake-host.js"), "utf8");

// Records every WebGL 2 context with its canvas, counts draw calls, and lets the test hide the
// document (the page starts hidden, as the overlay window does).
const PROBE = `
window.__contexts = [];
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
  const gl = getContext.call(this, kind, ...rest);
  if (kind === "webgl2" && gl && !window.__contexts.some((c) => c.gl === gl)) window.__contexts.push({ gl, canvas: this });
  return gl;
};
window.__draws = 0;
for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
  const real = WebGL2RenderingContext.prototype[name];
  WebGL2RenderingContext.prototype[name] = function (...args) { window.__draws++; return real.apply(this, args); };
}
// A hidden page runs no rendering steps: animation frames and resize and intersection
// observations wait until it is shown.
window.__hidden = window.__startHidden === true;
Object.defineProperty(Document.prototype, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
Object.defineProperty(Document.prototype, "hidden", { get: () => window.__hidden });
const held = [];
const raf = window.requestAnimationFrame.bind(window);
const caf = window.cancelAnimationFrame.bind(window);
let heldId = 0;
const heldFrames = new Map();
window.requestAnimationFrame = (cb) => {
  if (!window.__hidden) return raf((t) => (window.__hidden ? heldFrames.set(--heldId, cb) : cb(t)));
  heldFrames.set(--heldId, cb);
  return heldId;
};
window.cancelAnimationFrame = (id) => (id < 0 ? heldFrames.delete(id) : caf(id));
for (const name of ["ResizeObserver", "IntersectionObserver"]) {
  const Real = window[name];
  window[name] = class extends Real {
    constructor(callback, options) {
      super((...args) => (window.__hidden ? held.push(() => callback(...args)) : callback(...args)), options);
    }
  };
}
window.__setHidden = (hidden) => {
  window.__hidden = hidden;
  document.dispatchEvent(new Event("visibilitychange"));
  if (hidden) return;
  raf(() => {
    for (const run of held.splice(0)) run();
    for (const [id, cb] of heldFrames) {
      heldFrames.delete(id);
      raf(cb);
    }
  });
};
window.addEventListener("kelvo-character-ready", () => (window.__ready = (window.__ready || 0) + 1));
// Loads of object URLs (a custom character's files) wait while the test holds them.
const realFetch = window.fetch.bind(window);
let releaseLoads = null;
let loadsHeld = Promise.resolve();
window.__holdLoads = () => {
  loadsHeld = new Promise((r) => (releaseLoads = r));
};
window.__releaseLoads = () => releaseLoads?.();
window.fetch = (input, ...rest) => {
  const url = String(input instanceof Request ? input.url : input);
  return url.startsWith("blob:") ? loadsHeld.then(() => realFetch(input, ...rest)) : realFetch(input, ...rest);
};
// Resolves after N more animation frames.
window.__frames = (n) => new Promise((done) => { const next = () => (--n <= 0 ? done() : requestAnimationFrame(next)); requestAnimationFrame(next); });
`;

// `software`: the page is told, as the shell tells it without a graphics card, that WebGL draws
// in software; `ready`: wait for the character to be made; `signedIn`: the page has a session
// whose appearance never answers, so that the appearance the test gives stays.
async function openOverlay({ hidden = false, software = false, ready = true, signedIn = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 180, height: 180 } });
  page.setDefaultTimeout(WAIT_MS);
  page.problems = [];
  page.on("pageerror", (e) => page.problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") page.problems.push(`console error: ${m.text()}`);
  });
  const config = signedIn ? { session: { value: { server_url: "http://127.0.0.1:9" } }, appearance: { defer: true } } : { session: { value: null } };
  await page.addInitScript({ content: `window.__kelvoFakeConfig = ${JSON.stringify(config)}; window.__startHidden = ${hidden}; window.__kelvoSoftwareGL = ${software};\n${fakeHost}\n${PROBE}` });
  await page.goto(`${site.url}index.html#overlay`);
  // Software WebGL on a busy machine is slow to compile its shaders; a hidden page runs no
  // animation frames, so the wait polls on a timer.
  if (ready) await page.waitForFunction(() => window.__ready >= 1, null, { timeout: 60000, polling: 100 });
  return page;
}

// The draw calls of the first second without any (at most 20 s).
async function quiet(page) {
  let draws;
  for (let i = 0; i < 20; ++i) {
    const from = await page.evaluate(() => window.__draws);
    await page.waitForTimeout(1000);
    draws = (await page.evaluate(() => window.__draws)) - from;
    if (draws === 0) return 0;
  }
  return draws;
}

describe("the overlay's character", () => {
  it("gives the WebGL check's context back and keeps the renderer's", async () => {
    const page = await openOverlay();
    const contexts = await page.evaluate(() => window.__contexts.map((c) => ({ shown: c.canvas.isConnected, lost: c.gl.isContextLost() })));
    assert.deepEqual(
      contexts.sort((a, b) => Number(a.shown) - Number(b.shown)),
      [
        { shown: false, lost: true },
        { shown: true, lost: false },
      ],
    );
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it("drawn in software, loads nothing while hidden at first, and keeps only a picture once it was shown", async () => {
    const page = await openOverlay({ hidden: true, software: true, ready: false });
    // Whatever the page loads while hidden has loaded by then.
    await page.waitForLoadState("networkidle");
    assert.equal(await quiet(page), 0, "no frame loop while hidden");
    assert.deepEqual(await characterModules(page), [], "hidden from the start: none of the 3D modules");
    assert.deepEqual(await held(page), { contexts: 0, live: 0, picture: false }, "hidden from the start: no WebGL context, not even the check's");
    await page.evaluate(() => window.__setHidden(false));
    await page.waitForFunction(() => window.__ready >= 1, null, { timeout: 60000, polling: 100 });
    await hideAndShow(page);
    await page.close();
  });

  it("with a graphics card, is made while hidden for its picture, which is on screen in the first frame shown", async () => {
    const page = await openOverlay({ hidden: true });
    assert.equal(await quiet(page), 0, "no frame loop while hidden");
    await page.waitForFunction(() => document.querySelector("#ov .kelvo-canvas-picture canvas") && window.__contexts.every((c) => c.gl.isContextLost()), null, { timeout: 60000, polling: 100 });
    assert.deepEqual(await held(page), { contexts: 2, live: 0, picture: true });
    assert.ok((await showPainted(page)) > 0.05, "the picture is drawn in the first frame");
    await drawnAgain(page);
    await hideAndShow(page);
    await page.close();
  });
});

describe("a character in a covered window", () => {
  for (const software of [false, true]) {
    it(`keeps its canvas and draws nothing while covered, and draws in the same canvas uncovered${software ? ", drawn in software" : ""}`, async () => {
      const page = await openOverlay({ software });
      const canvas = await page.evaluateHandle(() => document.querySelector("#ov .kelvo-canvas canvas"));
      await page.evaluate(() => window.__fake.cover(true));
      assert.equal(await quiet(page), 0, "no frame loop while covered");
      assert.deepEqual(await held(page), { contexts: 2, live: 1, picture: false }, "the canvas and its context kept");
      const from = await page.evaluate(() => window.__draws);
      await page.evaluate(() => window.__fake.cover(false));
      await page.waitForFunction((n) => window.__draws > n, from, { timeout: 60000 });
      assert.ok(await canvas.evaluate((c) => c.isConnected), "the same canvas draws again");
      assert.deepEqual(await held(page), { contexts: 2, live: 1, picture: false });
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }
});

describe("the overlay's custom character", () => {
  const model = { format: "glb", version: "1", main: "m.glb" };
  const files = { "m.glb": glbWithClips(["Idle"]) };
  // Waits (at most 60 s) until the page shows the model.
  const modelShown = async (page) => {
    let shown;
    for (let i = 0; i < 600; i++) {
      shown = await exportScene(page);
      if (shown.meshes === 1) return;
      await page.waitForTimeout(100);
    }
    assert.fail(`the model is not shown: ${JSON.stringify(shown)}`);
  };

  for (const software of [false, true]) {
    it(`keeps the picture shown after a hide until the canvas built anew has drawn the model${software ? ", drawn in software" : ""}`, async () => {
      const page = await openOverlay({ software, signedIn: true });
      await giveCharacter(page, model, files);
      await modelShown(page);
      await page.evaluate(() => window.__holdLoads());
      await page.evaluate(() => window.__setHidden(true));
      await page.waitForFunction(() => document.querySelector("#ov .kelvo-canvas-picture canvas") && window.__contexts.every((c) => c.gl.isContextLost()), null, { timeout: 60000, polling: 100 });
      assert.ok((await showPainted(page)) > 0.05, "the picture is drawn in the first frame");
      // The canvas built anew draws while its model still loads: the picture stays over it.
      const from = await page.evaluate(() => window.__draws);
      await page.waitForFunction((n) => window.__draws > n, from, { timeout: 60000 });
      await page.evaluate(() => window.__frames(6));
      assert.ok(await page.evaluate(() => document.querySelector("#ov .kelvo-canvas-picture canvas") !== null), "the picture stays until the model is drawn");
      await page.evaluate(() => window.__releaseLoads());
      await page.waitForFunction(() => !document.querySelector("#ov .kelvo-canvas-picture"), null, { timeout: 60000 });
      assert.equal((await exportScene(page)).meshes, 1);
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  it("with a graphics card, makes the picture while hidden only once the model is in the canvas made for it", async () => {
    const page = await openOverlay({ signedIn: true });
    await giveCharacter(page, model, files);
    await modelShown(page);
    await page.evaluate(() => window.__setHidden(true));
    await page.waitForFunction(() => document.querySelector("#ov .kelvo-canvas-picture canvas") && window.__contexts.every((c) => c.gl.isContextLost()), null, { timeout: 60000, polling: 100 });
    // A new accent while hidden: a canvas is made for a new picture and loads the model anew.
    const made = await page.evaluate(() => {
      window.__holdLoads();
      window.__kelvoAppearance = { ...window.__kelvoAppearance, accent: "#ff8800" };
      window.dispatchEvent(new Event("kelvo-appearance"));
      return window.__contexts.length;
    });
    await page.waitForFunction((n) => window.__contexts.length > n, made, { timeout: 60000, polling: 100 });
    await page.evaluate(() => window.__releaseLoads());
    await page.waitForFunction(() => document.querySelector("#ov .kelvo-canvas-picture canvas") && window.__contexts.every((c) => c.gl.isContextLost()), null, { timeout: 60000, polling: 100 });
    assert.ok((await showPainted(page)) > 0.05, "the picture shows the model in the first frame");
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

// The WebGL contexts made so far, those still held, and whether the page has the picture.
function held(page) {
  return page.evaluate(() => ({
    contexts: window.__contexts.length,
    live: window.__contexts.filter((c) => !c.gl.isContextLost()).length,
    picture: document.querySelector("#ov .kelvo-canvas-picture canvas") !== null,
  }));
}

// The character's own modules (the host, the 3D canvas) the page has loaded.
function characterModules(page) {
  return page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((e) => new URL(e.name).pathname.split("/").pop())
      .filter((name) => /^(host|KelvoCanvas)-/.test(name)),
  );
}

// Shows the page; the share of the picture that is drawn, read before the page first paints.
function showPainted(page) {
  return page.evaluate(() => {
    window.__setHidden(false);
    const picture = document.querySelector("#ov .kelvo-canvas-picture canvas");
    if (!picture) return 0;
    const { data } = picture.getContext("2d").getImageData(0, 0, picture.width, picture.height);
    let opaque = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++opaque;
    return opaque / (data.length / 4);
  });
}

// The canvas, built anew, draws with its frame loop; once it has, the picture goes.
async function drawnAgain(page) {
  const from = await page.evaluate(() => window.__draws);
  await page.waitForFunction((n) => window.__draws > n, from, { timeout: 60000 });
  await page.waitForFunction(() => !document.querySelector("#ov .kelvo-canvas-picture"), null, { timeout: 60000 });
  assert.equal((await held(page)).live, 1);
}

// Hidden, the page keeps the picture of its last frame and no context; shown, the picture is
// there in the first frame, until the canvas built anew has drawn.
async function hideAndShow(page) {
  await page.evaluate(() => window.__setHidden(true));
  await page.waitForFunction(() => document.querySelector("#ov .kelvo-canvas-picture canvas") && window.__contexts.every((c) => c.gl.isContextLost()), null, { timeout: 60000, polling: 100 });
  assert.ok((await showPainted(page)) > 0.05, "the picture is drawn in the first frame");
  await drawnAgain(page);
  assert.deepEqual(page.problems, []);
}

describe("the character kit", () => {
  it("the preview gives its handle at once and draws the built-in character without a source", async () => {
    const page = await openOverlay();
    const shown = await page.evaluate(async () => {
      const el = document.createElement("div");
      el.id = "preview";
      el.style.cssText = "width:120px;height:120px";
      document.body.append(el);
      const handle = window.KelvoCharacterKit.preview(el, null, { state: "thinking" });
      const members = Object.keys(handle).sort();
      handle.setState("coding");
      const result = await handle.result;
      return { members, result };
    });
    assert.deepEqual(shown, { members: ["dispose", "result", "setRotation", "setState"], result: null });
    await page.waitForFunction(() => document.querySelector("#preview .kelvo-canvas")?.getAttribute("aria-label") === "Interactive Kelvo character, coding", null, { timeout: 60000 });
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});
