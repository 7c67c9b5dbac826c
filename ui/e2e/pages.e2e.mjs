// The built document, sign-in and the chat view, in Debian's Chromium with a fake shell bridge.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { artifacts, calls, closePage, dist, emit, here, open, pageTimersDone, SERVER, settle, site, textsShown, waitPending, watchTexts } from "./harness.mjs";
import { MAIN } from "./signed-in.mjs";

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
    await watchTexts(page, "#toast");
    await page.click("#stop-run");
    assert.deepEqual(await textsShown(page), ["Reply stopped here, but server cancellation wasn’t confirmed. Can't reach Kelvo."]);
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
    await watchTexts(page, "#toast");
    await emit(page, "voice-error", { message: evil });
    await emit(page, "chat-progress", { request_id: "x", event: { type: "status", text: evil } });
    assert.equal((await textsShown(page))[0], evil);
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
