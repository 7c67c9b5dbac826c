// Where the keyboard focus goes in the main window, in Debian's Chromium with a fake shell
// bridge: the meeting bar's clock leaves Stop alone, the settings sheet is modal, and its
// language chips keep the focus of the keyboard that ticks them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { closePage, emit, open, SERVER, settle, waitPending } from "./harness.mjs";

const MAIN = {
  session: { value: { server_url: SERVER } },
  get_prefs: {
    value: {
      hotkey: "CommandOrControl+Alt+K", last_server: SERVER, voice_mode: "push", speak_replies: true, autostart: false,
      input_device: null, output_device: null, computer_access: false, data_access: false, auto_approve_checks: true, agent_name: "Atlas",
    },
  },
  voice_status: {
    value: { mode: "push", assets_ready: true, wake_ready: false, downloading: false, reason: null, rest: "awake", wake_phrase: "", wake_note: null, agent_name: "Atlas" },
  },
  audio_devices: { value: { inputs: [{ name: "Built-in Audio", is_default: true }], outputs: [] } },
  get_languages: { value: { languages: ["English"], options: ["English", "French"], max: 3 } },
  voice_options: { error: "Voice isn't set up." },
};

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { id: el?.id ?? "", inSheet: Boolean(el?.closest(".sheet")), tag: el?.tagName ?? "" };
  });

describe("the meeting bar", () => {
  it("keeps the focus on Stop, and Stop itself, while its clock runs", async () => {
    const page = await open(MAIN);
    await page.waitForSelector("#composer");
    // The bar's clock runs on the page's timers, here Playwright's clock, which the test moves on.
    await page.clock.install();
    await emit(page, "meeting-state", { title: "Standup", active: true, saving: false, system_audio: true, started_ms: Date.now() - 5000, error: null });
    await page.focus("#meet-stop");
    await page.evaluate(() => {
      window.__stop = document.querySelector("#meet-stop");
      window.__clock = document.querySelector("#meetbar").textContent;
    });
    // Two ticks of the clock.
    for (let tick = 0; tick < 2; ++tick) {
      await page.clock.runFor(1000);
      await page.waitForFunction(() => document.querySelector("#meetbar").textContent !== window.__clock);
      await page.evaluate(() => (window.__clock = document.querySelector("#meetbar").textContent));
    }
    assert.match(await page.textContent("#meetbar"), /^Taking notesStandup · \d+:\d\dStop$/);
    assert.deepEqual(
      await page.evaluate(() => ({ same: document.querySelector("#meet-stop") === window.__stop, focused: document.activeElement === window.__stop })),
      { same: true, focused: true },
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "stop_meeting"));
    await closePage(page);
  });
});

describe("the settings sheet", () => {
  it("is modal: takes the focus, keeps Tab inside both ways, and gives the focus back on closing", async () => {
    const page = await open(MAIN);
    await page.waitForSelector("#composer");
    await page.focus("#gear");
    await page.keyboard.press("Enter");
    const sheet = page.getByRole("dialog", { name: "Settings" });
    await sheet.waitFor();
    await page.waitForSelector("#langs input");
    assert.equal(await sheet.getAttribute("aria-modal"), "true");
    assert.equal((await focused(page)).inSheet, true);

    // Forwards: every stop is inside the sheet, and the walk comes round to its first stop.
    const walk = async (key) => {
      const seen = [];
      for (let i = 0; i < 200; ++i) {
        await page.keyboard.press(key);
        const at = await focused(page);
        assert.equal(at.inSheet, true, `${key} left the sheet for ${at.tag}#${at.id} after ${seen.join(" ")}`);
        const name = `${at.tag}#${at.id}`;
        if (seen.includes(name) && name === seen[0]) return seen;
        seen.push(name);
      }
      assert.fail(`${key} never came round`);
    };
    const forwards = await walk("Tab");
    assert.equal(forwards[0], "BUTTON#sheet-close");
    assert.ok(forwards.includes("INPUT#reset-phrase"));
    const backwards = await walk("Shift+Tab");
    assert.deepEqual([...backwards].sort(), [...forwards].sort());

    // Closing with the keyboard gives the focus back to the gear.
    await page.focus("#sheet-close");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector(".sheet"));
    assert.equal((await focused(page)).id, "gear");
    await closePage(page);
  });

  it("keeps the focus on a language chip ticked from the keyboard, and gives it back to the gear", async () => {
    const page = await open({ ...MAIN, set_languages: { defer: true } });
    await page.waitForSelector("#composer");
    await page.focus("#gear");
    await page.keyboard.press("Enter");
    await page.waitForSelector('#langs input[value="French"]');
    await page.focus('#langs input[value="French"]');
    await page.evaluate(() => (window.__chip = document.activeElement));
    await page.keyboard.press("Space");
    await waitPending(page, "set_languages");
    await settle(page, "set_languages", { value: { languages: ["English", "French"], options: ["English", "French"], max: 4 } });
    await page.waitForFunction(() => document.querySelector("#langs-msg").textContent.includes("up to 4."));
    assert.deepEqual(
      await page.evaluate(() => ({ same: document.querySelector('#langs input[value="French"]') === window.__chip, focused: document.activeElement === window.__chip })),
      { same: true, focused: true },
    );
    // The page behind takes the focus from a script: the sheet takes it back, and the gear stays
    // where closing returns it.
    await page.evaluate(() => document.querySelector("#msg").focus());
    assert.equal((await focused(page)).inSheet, true);
    await page.focus("#sheet-close");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector(".sheet"));
    assert.equal((await focused(page)).id, "gear");
    await closePage(page);
  });

  it("opened from the guide, keeps the focus the closing guide hands back, and returns it there", async () => {
    const page = await open(MAIN);
    await page.waitForSelector("#composer");
    await page.click("#kelvo-guide");
    await page.click('.kelvo-guide [data-action="tour"]');
    for (let step = 1; step < 5; ++step) await page.click('.kelvo-guide [data-action="next"]');
    await page.click('.kelvo-guide [data-action="navigate:settings"]');
    await page.getByRole("dialog", { name: "Settings" }).waitFor();
    // The guide gives the focus back to its button as it goes.
    await page.waitForFunction(() => !document.querySelector(".kelvo-guide"));
    assert.equal((await focused(page)).inSheet, true);
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).id, "sheet-close");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector(".sheet"));
    assert.equal((await focused(page)).id, "kelvo-guide");
    await closePage(page);
  });
});

describe("the overlay", () => {
  it("has the same keys at every show: Space alone, and Tab then Space, stop what is shown", async () => {
    const page = await open({ voice_status: MAIN.voice_status }, { hash: "#overlay", width: 150, height: 150 });
    await page.waitForSelector("#ov");
    await page.waitForFunction(() => window.__fake.listening("listen-state") === 1);
    const stopped = () => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === "stop_speaking").map((c) => c.args.stretch));
    const shows = [["Space"], ["Tab", "Space"], ["Space"], ["Tab", "Tab", "Space"]];
    for (const [i, keys] of shows.entries()) {
      const stretch = i + 1;
      await emit(page, "listen-state", { detail: null, state: "listening", stretch });
      for (const key of keys) await page.keyboard.press(key);
      assert.deepEqual(await stopped(), shows.slice(0, stretch).map((_, j) => j + 1), `show ${stretch}: ${keys.join(", ")}`);
      assert.equal(await page.evaluate(() => document.activeElement?.id), "ov");
      await emit(page, "listen-state", { detail: null, state: "idle", stretch });
    }
    await closePage(page);
  });
});
