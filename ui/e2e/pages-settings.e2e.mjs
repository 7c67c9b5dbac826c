// The settings sheet, the guide, the appearance, the computer-task approval, the overlay and the
// splash, on the built pages in Debian's Chromium with a fake shell bridge.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, calls, closePage, emit, GUIDE_KEY, open, pageTimersDone, settle, textsShown, waitPending, watchTexts } from "./harness.mjs";
import { MAIN, SHEET } from "./signed-in.mjs";

describe("settings sheet", () => {
  it("the gear opens a labelled sheet; switches send their field; Sign out returns to sign-in", async () => {
    const page = await open(SHEET);
    await page.waitForSelector("#composer");
    await page.click("#gear");
    const sheet = page.getByRole("dialog", { name: "Settings" });
    await sheet.waitFor();
    await page.waitForSelector("#langs input");
    await page.waitForSelector("#activity:not([hidden])");
    assert.equal(await page.textContent("#voice-files-msg"), "Listening for “Hey Atlas”.");
    assert.match(await page.textContent(".modes"), /“Hey Atlas”/);
    assert.equal(await page.inputValue("#pref-input"), "Desk mic");
    await page.screenshot({ path: join(artifacts, "settings-440x700.png") });
    await page.click("#mic-test");
    await page.waitForFunction(() => window.__fake.listening("mic-level") === 1);
    await emit(page, "mic-level", { active: true, rms: 900, peak: 2000, threshold: 400, device: "Desk mic" });
    assert.equal(await page.textContent("#mic-hint"), "Desk mic: ✓ Kelvo can hear you.");
    await page.locator("#appearance-text").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifacts, "settings-middle-440x700.png") });
    await page.evaluate(() => document.querySelector(".sheet").scrollTo(0, 10_000));
    await page.screenshot({ path: join(artifacts, "settings-end-440x700.png") });

    // The voice picker: keyboard moves between rows, a pick saves at once.
    const picks = page.locator(".kvp-pick");
    await picks.first().waitFor();
    await page.locator(".kvp").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifacts, "settings-voice-440x700.png") });
    await page.locator(".kvp-pick[tabindex='0']").focus();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "AriaPicked for youFemale · British · Calm");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "BrianMale · American · Narration");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Play sample of Brian");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Enter");
    await waitPending(page, "save_voice");
    assert.deepEqual(await calls(page, "save_voice"), [{ choices: { tts_provider: "auto", tts_voice: "marin", eleven_voice: "brian", tts_model: "eleven_v4" } }]);
    await watchTexts(page, ".kvp-status");
    await settle(page, "save_voice", { value: { tts_provider: "auto", eleven_voice: "brian" } });
    assert.deepEqual(await textsShown(page), ["Saved. Atlas will use Brian from the next reply."]);

    await page.getByRole("switch", { name: "Speak replies out loud" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "set_prefs"));
    assert.deepEqual(await calls(page, "set_prefs"), [{ update: { speak_replies: false } }]);

    await page.click("#sign-out");
    assert.deepEqual(await calls(page, "sign_out"), [{}]);
    // The back end ends the session and says so.
    await page.evaluate(() => window.__fake.set("session", { value: null }));
    await emit(page, "session-expired", null);
    await page.waitForSelector(".signin");
    assert.equal(await page.locator("#settings").count(), 0);
    await closePage(page);
  });
});

describe("settings sheet with a slow or failing sound server", () => {
  const SILENT = "Kelvo couldn't list the audio devices: the sound server isn't answering. Try again in a moment.";
  const optionTexts = (page, sel) => page.$$eval(`${sel} option`, (options) => options.map((o) => o.textContent));

  it("the sheet opens before audio_devices answers and fills its lists later; a failure shows where the lists are", async () => {
    const page = await open({ ...SHEET, audio_devices: { defer: true } });
    await page.waitForSelector("#composer");
    await page.click("#gear");
    const sheet = page.getByRole("dialog", { name: "Settings" });
    await sheet.waitFor();
    assert.equal(await page.evaluate(() => window.__fake.waiting("audio_devices")), 1);
    assert.deepEqual(await optionTexts(page, "#pref-input"), ["System default", "Desk mic"]);
    await settle(page, "audio_devices", {
      value: {
        inputs: [
          { name: "Built-in Audio", is_default: true },
          { name: "Desk mic", is_default: false },
        ],
        outputs: [{ name: "Speakers", is_default: true }],
      },
    });
    await page.waitForFunction(() => document.querySelector("#pref-output").options.length === 2);
    assert.deepEqual(await optionTexts(page, "#pref-input"), ["System default (Built-in Audio)", "Built-in Audio", "Desk mic"]);
    assert.deepEqual(await optionTexts(page, "#pref-output"), ["System default (Speakers)", "Speakers"]);
    assert.equal(await page.inputValue("#pref-input"), "Desk mic");
    assert.equal(await page.locator("#devices-msg").isVisible(), false);

    // Opened again while the sound server does not answer.
    await page.click("#sheet-close");
    await page.click("#gear");
    await sheet.waitFor();
    await waitPending(page, "audio_devices");
    await settle(page, "audio_devices", { error: SILENT });
    const message = page.getByRole("status").filter({ hasText: SILENT });
    await message.waitFor();
    const [messageBox, listBox] = [await message.boundingBox(), await page.locator("#pref-input").boundingBox()];
    assert.ok(messageBox.y < listBox.y, "the failure stands right above the lists");
    assert.deepEqual(await optionTexts(page, "#pref-input"), ["System default", "Desk mic"]);
    await message.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifacts, "settings-devices-failed-440x700.png") });
    await closePage(page);
  });
});

describe("guide", () => {
  it("a new user gets the tour; Escape leaves it; the Guide button opens search, articles and Settings", async () => {
    const page = await open(SHEET, { newUser: true });
    const guide = page.getByRole("dialog", { name: "Kelvo Guide" });
    await guide.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Make room for what matters");
    await page.screenshot({ path: join(artifacts, "guide-tour-440x700.png") });
    await guide.getByRole("button", { name: "Continue" }).click();
    await guide.getByRole("button", { name: "Continue" }).click();
    await page.keyboard.press("Escape");
    await guide.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "msg");
    assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), GUIDE_KEY)), { step: 2, status: "later" });

    await page.click("#kelvo-guide");
    await guide.waitFor();
    assert.match(await guide.locator(".guide-start").textContent(), /Continue at step 3 of 6\./);
    await page.fill("#guide-search", "voice mic");
    assert.equal(await page.textContent("#guide-count"), "3 guides");
    await page.fill("#guide-search", "spotify");
    assert.equal(await page.textContent("#guide-count"), "1 guide");
    await page.fill("#guide-search", "");
    await page.screenshot({ path: join(artifacts, "guide-home-440x700.png") });
    await page.setViewportSize({ width: 1000, height: 760 });
    await page.screenshot({ path: join(artifacts, "guide-home-1000x760.png") });
    await page.setViewportSize({ width: 440, height: 700 });
    await guide.locator('[data-action="topic:voice"]').click();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Voice on web and desktop");
    await page.screenshot({ path: join(artifacts, "guide-article-440x700.png") });
    await guide.getByRole("button", { name: "Open Settings" }).click();
    await guide.waitFor({ state: "detached" });
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    await closePage(page);
  });
});

describe("appearance", () => {
  it("applies the server's theme, keeps it for the next start, and removes it when signed out", async () => {
    const kit = async (page) => {
      await page.waitForFunction(() => window.KelvoCharacterKit);
      return page.evaluate(() => window.KelvoCharacterKit.deriveTheme("#2e8b57", "manual"));
    };
    const probe = await open({ session: { value: null } });
    const theme = await kit(probe);
    await probe.close();
    const page = await open({ ...MAIN, appearance: { value: { theme, character: null, icon: null } } });
    await page.waitForSelector("#kelvo-appearance-theme", { state: "attached" });
    const verde = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--verde").trim());
    assert.equal(await verde(), theme.dark.verde);
    await page.waitForSelector("#composer");
    await page.screenshot({ path: join(artifacts, "main-themed-440x700.png") });
    await page.evaluate(() => window.__fake.set("appearance", { error: "Server unreachable." }));
    await page.reload();
    await page.waitForSelector("#kelvo-appearance-theme", { state: "attached" });
    assert.equal(await verde(), theme.dark.verde);
    await page.evaluate(() => window.__fake.set("session", { value: null }));
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForSelector("#kelvo-appearance-theme", { state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("kelvo.appearance.v1")), null);
    await closePage(page);
  });
});

describe("computer-task approval", () => {
  it("is a modal dialog named by its title that takes the focus itself; Escape denies", async () => {
    const page = await open(MAIN);
    await page.waitForSelector("#composer");
    await page.waitForFunction(() => window.__fake.listening("computer-approval") === 1);
    await emit(page, "computer-approval", {
      id: "t1", token: "token-t1", kind: "run_command", title: "Free up disk space", reason: "Your disk is **95%** full.",
      detail: "rm -rf ~/.cache/thumbnails", admin: true, risky: "Deletes files permanently.", auto: false, timeout_ms: 110000,
    });
    const dialog = page.getByRole("dialog", { name: "Free up disk space" });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cmodal")), true);
    assert.equal(await page.getByRole("button", { name: "Approve" }).isDisabled(), true);
    // Counting down from 110 s (its exact steps are a unit test's; a busy machine reads it late).
    const left = Number(/^Auto-declines in (\d+)s$/.exec(await page.textContent("#cmodal-countdown"))?.[1]);
    assert.ok(left > 90 && left <= 110, `countdown at ${left} s`);
    await page.screenshot({ path: join(artifacts, "approval-440x700.png") });
    await page.keyboard.press("Escape");
    assert.deepEqual(await calls(page, "deny_task"), [{ id: "t1", token: "token-t1" }]);
    assert.deepEqual(await calls(page, "approve_task"), []);
    await emit(page, "computer-task", { id: "t1", state: "denied", summary: "You declined this." });
    await page.getByRole("button", { name: "Close" }).click();
    assert.equal(await dialog.count(), 0);
    await closePage(page);
  });
});

// How long the splash's leaving takes before it finishes the greeting (views/splash.ts).
const SPLASH_LEAVE_MS = 240;

describe("overlay and splash", () => {
  it("the overlay follows the listen state under the assistant's name", async () => {
    const page = await open({ voice_status: MAIN.voice_status }, { hash: "#overlay", width: 150, height: 150 });
    await page.waitForSelector("#ov");
    await page.waitForFunction(() => window.__fake.listening("listen-state") === 1 && window.__fake.calls.some((c) => c.cmd === "voice_status"));
    await emit(page, "listen-state", { detail: null, state: "speaking", stretch: 3 });
    assert.equal(await page.getAttribute("#ov", "title"), "Atlas is speaking. Click to stop speaking.");
    await page.waitForFunction(() => document.querySelector("[data-kelvo-character] .kelvo-canvas")?.getAttribute("aria-label") === "Interactive Kelvo character, speaking");
    await page.screenshot({ path: join(artifacts, "overlay-150x150.png") });
    const stopCalls = () => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === "cancel_listening" || c.cmd === "stop_speaking").map((c) => [c.cmd, c.args]));
    const stopping = (stretch) => [["cancel_listening", { stretch }], ["stop_speaking", { stretch }]];
    // A click of the pointer is the shell's to stop, at its press: the page sends nothing for it,
    // also when the next stretch begins between the press and the release.
    await page.click("#ov");
    const box = await page.locator("#ov").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await emit(page, "listen-state", { detail: null, state: "listening", stretch: 4 });
    await page.mouse.up();
    // From the keyboard: what is shown now, and only that.
    await page.focus("#ov");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "stop_speaking"));
    assert.deepEqual(await stopCalls(), stopping(4));
    await closePage(page);
  });

  it("the splash is ready without a character and finishes on Escape", async () => {
    const page = await open({}, { hash: "#splash", width: 360, height: 410 });
    await page.waitForSelector(".splash-card");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "greeting_ready"));
    await page.screenshot({ path: join(artifacts, "splash-360x410.png") });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "finish_greeting"));
    // A second finish would be on a timer the second Escape set.
    await pageTimersDone(page, SPLASH_LEAVE_MS);
    assert.equal((await calls(page, "finish_greeting")).length, 1);
    await closePage(page);
  });
});
