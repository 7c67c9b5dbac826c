// The built pages in Debian's Chromium with a fake shell bridge.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { artifacts, calls, closePage, dist, emit, GUIDE_KEY, here, open, SERVER, settle, site, waitPending } from "./harness.mjs";

describe("the built document", () => {
  it("has the policy as its first meta, module scripts only, relative assets and no outside address", async () => {
    const html = await readFile(join(dist, "index.html"), "utf8");
    // One policy text: the file the shell is built with, the page's first meta, this server's header.
    const policy = (await readFile(resolve(here, "../../src/context/csp.txt"), "utf8")).trim();
    const firstMeta = html.match(/<meta[^>]*>/)[0];
    const served = (await fetch(site.url)).headers.get("content-security-policy");
    assert.deepEqual(
      { meta: firstMeta, served },
      { meta: `<meta http-equiv="Content-Security-Policy" content="${policy}">`, served: policy },
    );
    const scripts = [...html.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)];
    assert.equal(scripts.length, 1);
    for (const [, attributes, body] of scripts) {
      assert.match(attributes, /type="module"/);
      assert.match(attributes, /src="\.\/assets\/index-[\w-]+\.js"/);
      assert.equal(body.trim(), "");
    }
    assert.match(html, /<link rel="stylesheet"[^>]*href="\.\/assets\/index-[\w-]+\.css"/);
    const files = await readdir(join(dist, "assets"));
    for (const name of files.filter((f) => /\.(css|html)$/.test(f)).concat("../index.html")) {
      const text = await readFile(join(dist, "assets", name), "utf8");
      assert.doesNotMatch(text, /url\(\s*["']?(https?:)?\/\//, name);
      assert.doesNotMatch(text, /(src|href)="(https?:)?\/\//, name);
    }
  });
});

describe("sign-in", () => {
  it("without a hosted default the address is required; a double click sends one sign_in", async () => {
    const page = await open({
      session: { value: null },
      default_server: { value: "" },
      get_prefs: { value: { hotkey: "CommandOrControl+Shift+Space", last_server: null } },
      sign_in: { defer: true },
    });
    await page.waitForSelector(".signin");
    const address = page.locator("#signin-server");
    await page.waitForFunction(() => document.querySelector("#signin-server").required);
    assert.equal(await page.locator("#server-pick").getAttribute("open"), "");
    assert.match(await address.getAttribute("placeholder"), /^https:\/\//);

    await page.fill("#signin-email", "sam@example.com");
    await page.fill("#signin-password", "secret");
    await page.click("#signin-submit");
    assert.equal(await page.evaluate(() => document.querySelector("#signin-server").validity.valueMissing), true);
    assert.deepEqual(await calls(page, "sign_in"), []);

    await address.fill("kelvo.example.com");
    await page.dblclick("#signin-submit");
    await waitPending(page, "sign_in");
    assert.equal(await page.textContent("#signin-submit"), "Signing in…");
    assert.deepEqual(await calls(page, "sign_in"), [
      { serverUrl: "kelvo.example.com", email: "sam@example.com", password: "secret" },
    ]);
    // Signed in: from now on the back end has a session.
    await page.evaluate((url) => window.__fake.set("session", { value: { server_url: url } }), SERVER);
    await settle(page, "sign_in", { value: { server_url: SERVER } });
    await page.waitForSelector("#composer");
    assert.equal(await page.textContent("#wake"), "kelvo.example.com");
    await closePage(page);
  });

  it("with a hosted default the box stays closed; a refusal is shown and the fields stay", async () => {
    const page = await open({
      session: { value: null },
      default_server: { value: "https://hosted.example.com" },
      get_prefs: { value: { hotkey: "CommandOrControl+Shift+Space", last_server: "https://hosted.example.com" } },
      sign_in: { error: "That email or password is incorrect." },
    });
    await page.waitForFunction(() => document.querySelector("#server-hint").textContent.startsWith("Leave empty"));
    assert.equal(await page.getAttribute("#signin-server", "placeholder"), "hosted.example.com");
    assert.equal(await page.locator("#server-pick").getAttribute("open"), null);
    await page.fill("#signin-email", "sam@example.com");
    await page.fill("#signin-password", "wrong");
    // Every state the character shows from now on: the refusal's lasts a few seconds only.
    await page.evaluate(() => {
      window.__characterStates = [];
      const record = () => {
        for (const el of document.querySelectorAll("[data-kelvo-character]")) window.__characterStates.push(el.dataset.state);
      };
      new MutationObserver(record).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });
    });
    await page.click("#signin-submit");
    await page.waitForSelector("#signin-error:not([hidden])");
    assert.equal(await page.textContent("#signin-error"), "That email or password is incorrect.");
    assert.equal(await page.inputValue("#signin-password"), "wrong");
    assert.equal(await page.textContent("#signin-submit"), "Sign in");
    // The character shows the refusal on its own presence update, not together with the text.
    await page.waitForFunction(() => window.__characterStates.includes("error"));
    assert.deepEqual(await calls(page, "sign_in"), [{ serverUrl: "", email: "sam@example.com", password: "wrong" }]);
    await page.screenshot({ path: join(artifacts, "signin-440x700.png") });
    await page.setViewportSize({ width: 440, height: 560 });
    await page.screenshot({ path: join(artifacts, "signin-440x560.png") });
    await closePage(page);
  });
});

// Where the sign-in view's document and its key controls end, against the viewport.
const signInFit = (page) =>
  page.evaluate(() => {
    const doc = document.documentElement;
    const bottom = (id) => Math.ceil(document.getElementById(id).getBoundingClientRect().bottom);
    return {
      scrollsDown: doc.scrollHeight > doc.clientHeight,
      scrollsSideways: doc.scrollWidth > doc.clientWidth,
      addressInView: bottom("signin-server") <= innerHeight,
      submitInView: bottom("signin-submit") <= innerHeight,
    };
  });

describe("sign-in layout", () => {
  it("fits the default window with the own-server box open, scrolling only near the minimum size", async () => {
    const page = await open({ session: { value: null }, default_server: { value: "" }, get_prefs: { value: { hotkey: "CommandOrControl+Shift+Space", last_server: null } } });
    await page.waitForFunction(() => document.querySelector("#signin-server").required);
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(await signInFit(page), { scrollsDown: false, scrollsSideways: false, addressInView: true, submitInView: true });
    await page.screenshot({ path: join(artifacts, "signin-open-440x700.png") });
    await page.setViewportSize({ width: 360, height: 480 });
    const small = await signInFit(page);
    assert.equal(small.scrollsSideways, false);
    await page.screenshot({ path: join(artifacts, "signin-open-360x480.png"), fullPage: true });
    await closePage(page);
  });
});

// Resolves once every timer of up to ms that the page has set so far has fired (timers of equal
// or shorter delay fire in the order they were set) and the page has drawn twice since.
const pageTimersDone = (page, ms) =>
  page.evaluate((delay) => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), delay)), ms);

const MAIN = {
  session: { value: { server_url: SERVER } },
  get_prefs: { value: { hotkey: "CommandOrControl+Alt+K", last_server: SERVER } },
  voice_status: {
    value: { mode: "wake", assets_ready: true, wake_ready: true, downloading: false, reason: null, rest: "awake", wake_phrase: "Hey Atlas", wake_note: null, agent_name: "Atlas" },
  },
  user_info: { value: { agent_name: "Atlas", user_name: "Sam" } },
  chat: { defer: true },
  regenerate_reply: { defer: true },
};

describe("chat", () => {
  it("streams a reply, regenerates it, and stops", async () => {
    const page = await open(MAIN);
    await page.waitForFunction(() => document.querySelector("#wake").textContent === "Listening for “Hey Atlas”");
    assert.equal(await page.textContent("#talkkey"), "Ctrl+Alt+K");
    assert.equal(await page.getAttribute("#msg", "placeholder"), "Message Atlas");
    assert.equal(await page.textContent("#agent"), "Atlas");
    await page.screenshot({ path: join(artifacts, "main-empty-440x700.png") });

    await page.fill("#msg", "Plan my week");
    await page.press("#msg", "Enter");
    await waitPending(page, "chat");
    const [sent] = await calls(page, "chat");
    assert.equal(sent.message, "Plan my week");
    assert.match(sent.requestId, /^[0-9a-f-]{36}$/);
    assert.equal(await page.isVisible("#stop-run"), true);

    await emit(page, "chat-progress", { request_id: "someone-else", event: { type: "text", delta: "WRONG" } });
    await emit(page, "chat-progress", { request_id: sent.requestId, event: { type: "text", delta: "Here is **your" } });
    await emit(page, "chat-progress", { request_id: sent.requestId, event: { type: "text", delta: " week**: see https://example.com/plan." } });
    const bubble = page.locator(".msg.kelvo").last();
    assert.equal(await bubble.locator("strong").textContent(), "your week");
    assert.doesNotMatch(await bubble.textContent(), /WRONG/);

    await settle(page, "chat", { value: { reply: "Here is **your week**: see https://example.com/plan.", conversation_id: "c1", pending_action: null, saved: [{ id: "s1", title: "Weekly plan" }] } });
    await page.waitForSelector("[data-regenerate]");
    assert.equal(await page.isVisible("#stop-run"), false);
    assert.match(await page.textContent(".saved-note"), /Saved to your knowledge: Weekly plan/);
    await page.click(".msg.kelvo a.ext");
    assert.deepEqual(await calls(page, "open_url"), [{ url: "https://example.com/plan" }]);
    await page.screenshot({ path: join(artifacts, "main-reply-440x700.png") });

    await page.click("[data-regenerate]");
    await waitPending(page, "regenerate_reply");
    const [regen] = await calls(page, "regenerate_reply");
    assert.equal(await page.locator(".msg.kelvo").last().textContent(), "Rewriting…");
    await settle(page, "regenerate_reply", { value: { reply: "A *better* week.", conversation_id: "c1", pending_action: null } });
    await page.waitForFunction(() => document.querySelectorAll("[data-regenerate]").length === 1 && document.querySelector("[data-regenerate]").closest(".msg").textContent.includes("better"));
    assert.match(regen.requestId, /^[0-9a-f-]{36}$/);

    // A second message stopped while it streams keeps what arrived and ignores the rest.
    await page.fill("#msg", "And the next one?");
    await page.click("#send");
    await waitPending(page, "chat");
    const second = (await calls(page, "chat"))[1];
    await emit(page, "chat-progress", { request_id: second.requestId, event: { type: "text", delta: "Partial answer" } });
    await page.click("#stop-run");
    const stopped = page.locator(".msg.kelvo").last();
    await page.waitForFunction(() => document.querySelector(".msg.kelvo:last-child")?.textContent.includes("Stopped"));
    assert.deepEqual(await calls(page, "interrupt_chat"), [{ requestId: second.requestId }]);
    await emit(page, "chat-progress", { request_id: second.requestId, event: { type: "text", delta: " LATE" } });
    await settle(page, "chat", { value: { reply: "LATE REPLY", conversation_id: "c1", pending_action: null } });
    await pageTimersDone(page, 0);
    assert.equal(await stopped.textContent(), "Partial answerStopped");
    assert.equal(await page.isVisible("#stop-run"), false);
    await page.screenshot({ path: join(artifacts, "main-chat-440x700.png") });
    await page.setViewportSize({ width: 440, height: 560 });
    await page.screenshot({ path: join(artifacts, "main-chat-440x560.png") });
    await closePage(page);
  });

  it("a stopped reply stays in view above the composer and the text area keeps the focus", async () => {
    const page = await open(MAIN);
    await page.waitForFunction(() => document.querySelector("#agent").textContent === "Atlas");
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const log = () =>
      page.evaluate(() => {
        const l = document.querySelector("#log");
        return { top: l.scrollTop, end: l.scrollHeight - l.scrollTop - l.clientHeight <= 2 };
      });
    // The last "Stopped" line lies wholly inside the log's box.
    const stoppedInView = () =>
      page.waitForFunction(
        () => {
          const l = document.querySelector("#log");
          const line = [...l.querySelectorAll(".msg.kelvo p.muted")].at(-1);
          if (line?.textContent !== "Stopped") return false;
          const box = l.getBoundingClientRect();
          const r = line.getBoundingClientRect();
          return r.top >= box.top && r.bottom <= box.bottom;
        },
      );
    const ask = async (text, index) => {
      await page.fill("#msg", text);
      await page.press("#msg", "Enter");
      await waitPending(page, "chat");
      const id = (await calls(page, "chat"))[index].requestId;
      return (delta) => emit(page, "chat-progress", { request_id: id, event: { type: "text", delta } });
    };

    const stream = await ask("Tell me a long story", 0);
    for (let i = 1; i <= 24; i++) await stream(`Line ${i} of the story.\n\n`);
    await frames();
    assert.equal((await log()).end, true);

    // Scrolled up, the user keeps the place; back at the end, the end is followed again.
    await page.evaluate(() => (document.querySelector("#log").scrollTop = 0));
    await frames();
    await stream("More of the story.\n\n");
    await frames();
    assert.equal((await log()).top, 0);
    await page.evaluate(() => (document.querySelector("#log").scrollTop = 1e6));
    await frames();
    await stream("The end is near.");
    await frames();
    assert.equal((await log()).end, true);

    await page.click("#stop-run");
    await stoppedInView();
    assert.equal(await page.evaluate(() => document.activeElement?.id), "msg");
    await page.screenshot({ path: join(artifacts, "main-stopped-440x700.png") });

    // A toast about an unconfirmed stop makes the log smaller; its end stays in view.
    await page.evaluate(() => window.__fake.set("interrupt_chat", { error: "Can't reach Kelvo." }));
    const second = await ask("And another?", 1);
    for (let i = 1; i <= 6; i++) await second(`Another line ${i}.\n\n`);
    await page.click("#stop-run");
    await page.waitForSelector("#toast:not([hidden])");
    await stoppedInView();
    assert.equal(await page.evaluate(() => document.activeElement?.id), "msg");
    await closePage(page);
  });

  it("a long assistant name is cut short before the header's buttons, whole in its tooltip", async () => {
    const name = "Atlas Wolfeschlegelsteinhausenbergerdorff, keeper of the calendar";
    const page = await open({
      ...MAIN,
      voice_status: { value: { ...MAIN.voice_status.value, agent_name: name } },
      user_info: { value: { agent_name: name, user_name: "Sam" } },
    });
    await page.waitForFunction((n) => document.querySelector("#agent").title === n, name);
    const header = await page.evaluate(() => {
      const agent = document.querySelector("#agent");
      const style = getComputedStyle(agent);
      return {
        text: agent.textContent,
        lines: Math.round(agent.getBoundingClientRect().height / parseFloat(style.lineHeight)),
        cut: agent.scrollWidth > agent.clientWidth,
        clipped: [style.overflowX, style.textOverflow],
        clear: agent.getBoundingClientRect().right <= document.querySelector("#notes").getBoundingClientRect().left,
      };
    });
    assert.deepEqual(header, { text: name, lines: 1, cut: true, clipped: ["hidden", "ellipsis"], clear: true });
    await page.screenshot({ path: join(artifacts, "main-long-name-440x700.png"), clip: { x: 0, y: 0, width: 440, height: 64 } });
    await closePage(page);
  });

  it("hostile names and replies inject no element", async () => {
    const evil = `<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>`;
    const page = await open({
      ...MAIN,
      voice_status: { value: { ...MAIN.voice_status.value, agent_name: evil, wake_phrase: evil, reason: evil } },
      user_info: { value: { agent_name: evil, user_name: evil } },
      conversations: { value: { conversations: [{ id: `"><img src=x onerror=window.__pwned=3>`, title: evil }] } },
      select_conversation: { value: { messages: [{ role: "user", content: evil }, { role: "assistant", content: `${evil} [x](javascript:window.__pwned=4)` }] } },
      chat: {
        value: {
          reply: `${evil}\n\n[click](javascript:window.__pwned=5) | a |\n|---|---|\n| ${evil} | b |`,
          conversation_id: "c1",
          pending_action: null,
          saved: [{ id: "s", title: evil }],
        },
      },
    });
    await page.waitForFunction(() => document.querySelector("#agent").textContent.startsWith("<img"));
    await page.click("#history");
    await page.waitForSelector("[data-conversation]");
    await page.click("[data-conversation]");
    await page.waitForSelector(".msg.me");
    await page.fill("#msg", evil);
    await page.press("#msg", "Enter");
    await page.waitForSelector(".saved-note");
    await emit(page, "voice-error", { message: evil });
    await emit(page, "chat-progress", { request_id: "x", event: { type: "status", text: evil } });
    await page.waitForSelector("#toast:not([hidden])");
    assert.equal(await page.textContent("#toast"), evil);
    const injected = await page.evaluate(() => ({
      elements: document.querySelectorAll("#app img, #app script, #app iframe, #app [onerror]").length,
      pwned: window.__pwned ?? null,
      badLinks: [...document.querySelectorAll("a[href]")].filter((a) => !/^https?:/.test(a.getAttribute("href"))).length,
    }));
    assert.deepEqual(injected, { elements: 0, pwned: null, badLinks: 0 });
    await closePage(page);
  });
});

describe("replies", () => {
  it("a wide table scrolls sideways in its box and breaks no word", async () => {
    const days = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
    const reply = [
      "The rota:",
      "",
      `| Owner | ${days.join(" | ")} |`,
      `|${"---|".repeat(days.length + 1)}`,
      `| Sam | ${days.map((d) => `${d.slice(0, 3)}shift`).join(" | ")} |`,
      `| Alex | ${days.map(() => "off").join(" | ")} |`,
    ].join("\n");
    const page = await open({ ...MAIN, chat: { value: { reply, conversation_id: "c1", pending_action: null } } });
    await page.waitForSelector("#msg");
    await page.fill("#msg", "Who works when?");
    await page.press("#msg", "Enter");
    await page.waitForSelector(".msg.kelvo .table-scroll td");
    const layout = await page.evaluate(() => {
      const box = document.querySelector(".msg.kelvo .table-scroll");
      const bubble = box.closest(".msg");
      const broken = [...box.querySelectorAll("th, td")].filter((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        return range.getClientRects().length !== 1;
      });
      return {
        scrolls: box.scrollWidth > box.clientWidth,
        inBubble: box.getBoundingClientRect().right <= bubble.getBoundingClientRect().right,
        pageScrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
        broken: broken.map((cell) => cell.textContent),
      };
    });
    assert.deepEqual(layout, { scrolls: true, inBubble: true, pageScrolls: false, broken: [] });
    await page.locator(".msg.kelvo .table-scroll").evaluate((box) => (box.scrollLeft = box.scrollWidth));
    assert.ok(await page.locator(".msg.kelvo .table-scroll").evaluate((box) => box.scrollLeft > 0));
    await page.screenshot({ path: join(artifacts, "main-table-440x700.png") });
    await closePage(page);
  });
});

describe("fonts", () => {
  // The font files the page fetched, by name without the build's content hash.
  const fontFiles = (page) =>
    page.requests.filter((u) => u.endsWith(".woff2")).map((u) => u.replace(/^.*\/([a-z-]+-\d+-normal)-[\w-]+\.woff2$/, "$1"));

  it("a Latin page fetches only the Latin files; ł ő ș ğ draw with the bundled faces", async () => {
    const page = await open({
      ...MAIN,
      chat: { value: { reply: "# Łódź, Győr, Iași, Ağrı\n\nZażółć gęślą jaźń: **Şişli** and Kőbánya.", conversation_id: "c1", pending_action: null } },
    });
    await page.waitForFunction(() => document.querySelector("#wake").textContent.startsWith("Listening"));
    await page.evaluate(() => document.fonts.ready);
    const latin = fontFiles(page);
    assert.ok(latin.includes("dm-sans-latin-400-normal") && latin.includes("manrope-latin-800-normal"), latin.join());
    assert.deepEqual(latin.filter((f) => !/-latin-\d+-normal$/.test(f)), []);

    const wanted = ["dm-sans-latin-ext-400-normal", "dm-sans-latin-ext-700-normal", "manrope-latin-ext-700-normal"];
    const fetched = wanted.map((name) => page.waitForRequest((r) => r.url().includes(`/${name}-`)));
    await page.fill("#msg", "Where next?");
    await page.press("#msg", "Enter");
    await page.waitForSelector(".msg.kelvo h2");
    await Promise.all(fetched);
    await page.evaluate(() => document.fonts.ready);
    const drawn = await page.evaluate(() =>
      ["400 15px 'DM Sans'", "700 15px 'DM Sans'", "700 18px Manrope"].map((font) => document.fonts.check(font, "łőșğŁŐȘĞ")),
    );
    assert.deepEqual(drawn, [true, true, true]);
    assert.deepEqual(fontFiles(page).filter((f) => !/-latin(-ext)?-\d+-normal$/.test(f)), []);
    await page.screenshot({ path: join(artifacts, "main-latin-ext-440x700.png") });
    await closePage(page);
  });
});

const SHEET = {
  ...MAIN,
  voice_options: {
    value: {
      settings: { tts_provider: "auto", tts_voice: "marin", eleven_voice: "", tts_model: "eleven_v4" },
      current: { provider: "elevenlabs", voice: "aria", name: "Aria", description: "Female · British", automatic: true },
      voices: [
        { id: "aria", name: "Aria", category: "premade", labels: { gender: "female", accent: "british", descriptive: "calm" } },
        { id: "brian", name: "Brian", category: "premade", labels: { gender: "male", accent: "american", use_case: "narration" } },
        { id: "cora", name: "Cora", category: "premade", labels: { gender: "female", accent: "american", use_case: "conversational" } },
      ],
      next_page_token: "",
      elevenlabs_available: true,
      openai_available: true,
      openai_voices: [{ id: "marin", name: "Marin", description: "Bright and clear" }],
      models: [{ id: "eleven_v4", name: "Expressive", description: "The most lively delivery" }],
      agent_name: "Atlas",
    },
  },
  save_voice: { defer: true },
  get_prefs: {
    value: {
      hotkey: "CommandOrControl+Alt+K", last_server: SERVER, voice_mode: "wake", speak_replies: true, autostart: true,
      input_device: "Desk mic", output_device: null, computer_access: true, data_access: false, auto_approve_checks: true, agent_name: "Atlas",
    },
  },
  audio_devices: { value: { inputs: [{ name: "Built-in Audio", is_default: true }], outputs: [{ name: "Speakers", is_default: true }] } },
  get_languages: { value: { languages: ["English"], options: ["English", "French", "German", "Spanish"], max: 3 } },
  computer_activity: { value: [{ id: "1", kind: "run_command", detail: "df -h /home", reason: "", status: "done", at: "2026-12-16T09:30:00.000000Z" }] },
  default_server: { value: SERVER },
};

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
    await settle(page, "save_voice", { value: { tts_provider: "auto", eleven_voice: "brian" } });
    await page.waitForFunction(() => document.querySelector(".kvp-status").textContent === "Saved. Atlas will use Brian from the next reply.");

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
    const stops = async () => (await page.evaluate(() => window.__fake.calls.map((c) => [c.cmd, c.args]))).slice(-2);
    const stopping = (stretch) => [["cancel_listening", { stretch }], ["stop_speaking", { stretch }]];
    await page.click("#ov");
    assert.deepEqual(await stops(), stopping(3));
    // The next stretch begins between the press and the release: the click stops the one it was
    // pressed in.
    const box = await page.locator("#ov").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await emit(page, "listen-state", { detail: null, state: "listening", stretch: 4 });
    await page.mouse.up();
    assert.deepEqual(await stops(), stopping(3));
    // From the keyboard: what is shown now.
    await page.focus("#ov");
    await page.keyboard.press("Enter");
    assert.deepEqual(await stops(), stopping(4));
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
