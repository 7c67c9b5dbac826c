// The 3D character as it is drawn without a graphics card (the shell tells the page that WebGL
// draws in software), against the same character drawn as with one, on the page's stopped clock.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { closePage, openSignIn, ready, setPresence, stopClock } from "./sign-in-character.mjs";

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
    // Under reduced motion drawn in software, a character asks for frames only while it settles
    // in, and a busy machine draws few of them in that time: a first drawing is enough.
    await ready(page, options.reducedMotion ? 0 : 20);
    await stopClock(page);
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

  it("draws about 12 frames a second while it only floats, every frame while the pointer or a state change moves it", async () => {
    const page = await settled({ software: true });
    const floating = await step(page, 1000);
    assert.ok(floating.frames >= 9 && floating.frames <= 15, `floating: ${floating.frames} frames in 1 s`);
    await page.mouse.move(120, 200);
    await page.mouse.move(140, 220);
    const followed = await step(page, 1000);
    assert.ok(followed.frames >= 55, `following the pointer: ${followed.frames} frames in 1 s`);
    await step(page, 5000);
    assert.ok((await step(page, 1000)).frames <= 15, "floating again once the look has eased back");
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
