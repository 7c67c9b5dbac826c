// The 3D character in Debian's Chromium with software WebGL (SwiftShader), on the built pages
// with a fake shell bridge: the sign-in view shows one character.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { exportScene, giveCharacter } from "./page-character.mjs";
import { closePage, drawsAgain, label, openSignIn, quiet, ready, setPresence, stopClock, until } from "./sign-in-character.mjs";
import { artifacts } from "./webgl-browser.mjs";
import { glbWithClips, mtlWithTexture, objBox, pngOf } from "../test/fixtures/models.mjs";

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
    await stopClock(page);
    const before = await page.evaluate(() => window.__drawnFrames);
    await page.clock.runFor(3000);
    const frames = (await page.evaluate(() => window.__drawnFrames)) - before;
    assert.ok(frames >= 25 && frames <= 36, `frames drawn in 3 s of the page's clock: ${frames}`);
    await closePage(page);
  });

  for (const software of [false, true]) it(`draws nothing while the document is hidden or the character is out of view, and resumes, in the first frame shown${software ? ", drawn in software" : ""}`, async () => {
    const page = await openSignIn({ software });
    await ready(page);
    const canvas = await page.evaluateHandle(() => document.querySelector("[data-kelvo-character] canvas"));
    const readyBefore = await page.evaluate(() => window.__ready);
    await page.evaluate(() => window.__setHidden(true));
    const hidden = await quiet(page);
    assert.ok(hidden.draws === 0 && hidden.frames <= 1, `while hidden: ${JSON.stringify(hidden)}`);
    // A hidden document keeps its canvas and context, and draws a frame in it as it shows,
    // before any frame of the display: the character is there in the first frame shown.
    assert.ok(await canvas.evaluate((c) => c.isConnected), "the canvas kept while hidden");
    assert.equal(await page.evaluate(() => window.__gl.isContextLost()), false, "its context kept while hidden");
    const atShow = await page.evaluate(() => {
      const before = { draws: window.__draws, frames: window.__frames };
      window.__setHidden(false);
      return { draws: window.__draws - before.draws, frames: window.__frames - before.frames };
    });
    assert.ok(atShow.draws > 0 && atShow.frames === 0, `drawn as the document shows: ${JSON.stringify(atShow)}`);
    await drawsAgain(page);
    assert.ok(await canvas.evaluate((c) => c.isConnected), "the same canvas draws on");
    assert.equal(await page.evaluate(() => document.querySelectorAll("[data-kelvo-character] canvas").length), 1);
    assert.equal(await page.evaluate(() => window.__ready), readyBefore, "no canvas made anew");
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
