// The computer-task approval dialog in the built pages: requests that queue behind one another,
// over other modal dialogs, and the card's own layout and focus.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, calls, closePage, emit, open, SERVER } from "./harness.mjs";

const MAIN = {
  session: { value: { server_url: SERVER } },
  get_prefs: {
    value: {
      hotkey: "CommandOrControl+Shift+Space", last_server: SERVER, voice_mode: "push", speak_replies: true, autostart: true,
      input_device: null, output_device: null, computer_access: true, data_access: true, auto_approve_checks: true, agent_name: "Atlas",
    },
  },
  user_info: { value: { agent_name: "Atlas", user_name: "Sam" } },
  audio_devices: { value: { inputs: [], outputs: [] } },
  get_languages: { value: { languages: ["English"], options: ["English"], max: 3 } },
  computer_activity: { value: [] },
};

// The main view, subscribed to the approval events.
async function mainView(options, config = MAIN) {
  const page = await open(config, options);
  await page.waitForSelector("#composer");
  await page.waitForFunction(() => window.__fake.listening("computer-approval") === 1 && window.__fake.listening("computer-task") === 1);
  return page;
}

// A request as the back end sends it, its deadline on the page's own clock.
const request = (page, fields) =>
  page.evaluate((f) => {
    const timeout = 110000;
    window.__fake.emit("computer-approval", {
      kind: "run_command", reason: "", detail: "", admin: false, risky: null, auto: false,
      timeout_ms: timeout, deadline_ms: Date.now() + timeout, token: `token-${f.id}`, ...f,
    });
  }, fields);
const progress = (page, id, state, summary) => emit(page, "computer-task", { id, state, summary });

const title = (page) => page.evaluate(() => document.querySelector("#cmodal-title")?.textContent ?? null);
const status = (page) => page.evaluate(() => document.querySelector(".cmodal-status")?.textContent ?? null);
const presence = (page) => page.evaluate(() => window.__kelvoPresence?.get("computer") ?? null);

describe("approval requests in a row", () => {
  it("two automatic checks of one poll: the second, over behind the first, never opens and nothing stays working", async () => {
    const page = await mainView();
    // The poll's six events at once, and what shows right after them.
    const shown = await page.evaluate(() => {
      const check = (id, title, summary) => {
        window.__fake.emit("computer-approval", {
          id, kind: "system_info", title, reason: "", detail: "", admin: false, risky: null, auto: true,
          timeout_ms: 110000, deadline_ms: Date.now() + 110000,
        });
        window.__fake.emit("computer-task", { id, state: "running", summary: "Running…" });
        window.__fake.emit("computer-task", { id, state: "done", summary });
      };
      check("s1", "First check", "Done — all healthy");
      check("s2", "Second check", "Done — still healthy");
      return [document.querySelector("#cmodal-title")?.textContent, document.querySelector(".cmodal-status")?.textContent];
    });
    assert.deepEqual(shown, ["First check", "Done — all healthy"]);
    await page.waitForFunction(() => document.querySelector("#cmodal-title")?.textContent !== "First check");
    assert.deepEqual(
      { dialog: await title(page), presence: await presence(page), shown: await page.textContent("[data-kelvo-status]") },
      { dialog: null, presence: null, shown: "Ready when you are" },
    );
    await closePage(page);
  });
});

// Whether the element at the middle of `selector` is that element: nothing covers it.
const onTop = (page, selector) =>
  page.evaluate((s) => {
    const el = document.querySelector(s);
    const box = el.getBoundingClientRect();
    return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === el;
  }, selector);

describe("approval over other dialogs", () => {
  it("arriving over the guide and the settings sheet, it is on top and answers to mouse and keyboard", async () => {
    const page = await mainView({ newUser: true });
    const guide = page.getByRole("dialog", { name: "Kelvo Guide" });
    await guide.waitFor();
    await emit(page, "open-settings", null);
    await page.waitForSelector(".sheet");
    await request(page, { id: "t1", title: "Free up disk space", detail: "rm -r ~/.cache/thumbnails" });
    await page.getByRole("dialog", { name: "Free up disk space" }).waitFor();
    assert.equal(await onTop(page, "#cmodal-deny"), true);
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cmodal")), true);
    await page.keyboard.press("Escape");
    assert.deepEqual(await calls(page, "deny_task"), [{ id: "t1", token: "token-t1" }]);
    await progress(page, "t1", "denied", "Declined");
    await page.getByRole("button", { name: "Close", exact: true }).click();
    assert.equal(await title(page), null);

    await request(page, { id: "t2", title: "Check the disk", detail: "df -h" });
    await page.getByRole("button", { name: "Approve" }).click();
    assert.deepEqual(await calls(page, "approve_task"), [{ id: "t2", token: "token-t2" }]);
    await closePage(page);
  });

  it("an example prompt of the guide leaves the composer focused, holding the example", async () => {
    const page = await mainView();
    await page.click("#kelvo-guide");
    const guide = page.getByRole("dialog", { name: "Kelvo Guide" });
    await guide.getByRole("button", { name: "Plan my day" }).click();
    await guide.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "msg");
    assert.notEqual(await page.inputValue("#msg"), "");
    await closePage(page);
  });
});

describe("the approval card", () => {
  it("wraps long unbroken texts inside it, rings the focused checkbox, and drops it once declined", async () => {
    const page = await mainView({ width: 440 });
    const long = `echo ${"x".repeat(300)}`;
    await request(page, { id: "r", title: `Run ${"y".repeat(120)}`, detail: long, risky: "It deletes files permanently." });
    await page.getByRole("dialog").waitFor();
    // Every piece of the card ends inside it.
    const overflow = () =>
      page.evaluate(() => {
        const card = document.querySelector(".cmodal");
        const edge = card.getBoundingClientRect().right;
        const out = [...card.querySelectorAll("*")].filter((el) => el.getBoundingClientRect().right > edge + 0.5);
        return { scrolls: card.scrollWidth > card.clientWidth, out: out.map((el) => el.className || el.tagName) };
      });
    assert.deepEqual(await overflow(), { scrolls: false, out: [] });

    // The checkbox by keyboard: the detail first, then the box, drawn with a ring.
    const box = page.locator("#cmodal-understand");
    const area = await page.locator(".cmodal-risk label").boundingBox();
    const clip = { x: area.x - 6, y: area.y - 6, width: 40, height: area.height + 12 };
    const before = await page.screenshot({ clip });
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await box.evaluate((el) => el === document.activeElement && el.matches(":focus-visible")), true);
    const focused = await page.screenshot({ clip });
    assert.notDeepEqual(focused, before);
    // The ring is an outline, which a native checkbox's own look never leaves out.
    assert.notEqual(await box.evaluate((el) => getComputedStyle(el).outlineStyle), "none");
    await page.screenshot({ path: join(artifacts, "approval-long-440x700.png") });

    await page.keyboard.press("Escape");
    assert.deepEqual(await calls(page, "deny_task"), [{ id: "r", token: "token-r" }]);
    await progress(page, "r", "denied", `Declined ${"z".repeat(300)}`);
    assert.equal(await box.count(), 0);
    assert.deepEqual(await overflow(), { scrolls: false, out: [] });
    await page.getByRole("button", { name: "Close" }).click();

    await request(page, { id: "p", kind: "read_file", title: "Read a file", detail: "   " });
    await page.getByRole("dialog").waitFor();
    assert.equal(await page.locator(".cmodal-detail").count(), 0);
    await closePage(page);
  });
});

describe("what the card shows is what runs", () => {
  it("characters that a page would drop or hide show as escapes, in the card and in the activity list", async () => {
    // A NUL (the parser drops it), a right-to-left override and a pop isolate (they reorder what
    // follows), a zero-width space, a carriage return (read as a line break) and a no-break space.
    const command = "rm -rf ~\u0000/Downloads/old; ls \u202egnp.exe\u2069 \u200b~\r/tmp\u00a0x";
    const shown = "rm -rf ~⟨U+0000⟩/Downloads/old; ls ⟨U+202E⟩gnp.exe⟨U+2069⟩ ⟨U+200B⟩~⟨U+000D⟩/tmp⟨U+00A0⟩x";
    const page = await mainView({}, {
      ...MAIN,
      computer_activity: { value: [{ id: "1", kind: "run_command", detail: command, reason: "", status: "denied", at: "2026-12-16T09:30:00.000000Z" }] },
    });
    await request(page, { id: "h", title: "Run a command", reason: "Tidy \u202eup", detail: command });
    await page.getByRole("dialog", { name: "Run a command" }).waitFor();
    const card = await page.evaluate(() => ({
      detail: document.querySelector(".cmodal-detail").innerText,
      reason: document.querySelector(".cmodal-reason").innerText.trim(),
      escapes: [...document.querySelectorAll(".cmodal-detail .hidden-char")].map((el) => {
        const box = el.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && getComputedStyle(el).backgroundColor !== getComputedStyle(el.parentElement).backgroundColor;
      }),
    }));
    assert.deepEqual(card, { detail: shown, reason: "Tidy ⟨U+202E⟩up", escapes: [true, true, true, true, true, true] });
    await page.screenshot({ path: join(artifacts, "approval-hidden-characters.png") });
    await page.keyboard.press("Escape");
    await progress(page, "h", "denied", "Declined");
    await page.getByRole("button", { name: "Close", exact: true }).click();

    await emit(page, "open-settings", null);
    const item = page.locator(".computer-log-item code");
    await item.waitFor();
    assert.equal(await item.innerText(), shown);
    await closePage(page);
  });
});

// Where the text of `needle` in the command is drawn, and whether all of it is in sight: inside
// the command's box as scrolled, inside the dialog as scrolled, inside the window, and on top.
const lineInSight = (page, needle) =>
  page.evaluate((n) => {
    const box = document.querySelector(".cmodal-detail");
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(n);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + n.length);
      const line = range.getBoundingClientRect();
      const inside = (outer) => line.top >= outer.top && line.bottom <= outer.bottom && line.left >= outer.left && line.right <= outer.right;
      const hit = document.elementFromPoint(line.x + line.width / 2, line.y + line.height / 2);
      return {
        box: inside(box.getBoundingClientRect()),
        dialog: inside(document.querySelector(".cmodal").getBoundingClientRect()),
        window: inside({ top: 0, left: 0, bottom: innerHeight, right: innerWidth }),
        onTop: hit === box || box.contains(hit),
      };
    }
    return null;
  }, needle);
const SIGHT = { box: true, dialog: true, window: true, onTop: true };

describe("a command of many lines", () => {
  it("a deletion between two runs of 80 line feeds is in sight at once, with the number of lines; the dialog has the focus", async () => {
    const page = await mainView();
    const feeds = "\n".repeat(80);
    const command = `ls ~/Documents${feeds}r''m -rf ~/Documents${feeds}echo done`;
    await request(page, { id: "b", title: "Run a command", detail: command });
    await page.getByRole("dialog", { name: "Run a command" }).waitFor();
    assert.deepEqual(await lineInSight(page, "r''m -rf ~/Documents"), SIGHT);
    assert.deepEqual(await lineInSight(page, "echo done"), SIGHT);
    assert.equal(await page.textContent("#cmodal-lines"), "161 lines");
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cmodal")), true);
    // The keyboard's way through the card passes the command before Approve.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cmodal-detail")), true);
    await page.screenshot({ path: join(artifacts, "approval-blank-lines.png") });
    await page.keyboard.press("Escape");
    assert.deepEqual(await calls(page, "deny_task"), [{ id: "b", token: "token-b" }]);
    await closePage(page);
  });

  it("a command longer than its box says how many lines and where the rest is, with the buttons in sight", async () => {
    const page = await mainView();
    const lines = Array.from({ length: 60 }, (_, i) => `echo step ${i + 1}`);
    await request(page, { id: "l", title: "Run a command", detail: lines.join("\n") });
    await page.getByRole("dialog", { name: "Run a command" }).waitFor();
    const note = () => page.textContent("#cmodal-lines");
    assert.equal(await note(), "60 lines · the rest is below: scroll the command");
    assert.equal(await onTop(page, "#cmodal-approve"), true);
    assert.equal(await onTop(page, "#cmodal-lines"), true);
    await page.locator(".cmodal-detail").evaluate((box) => box.scrollBy(0, 60));
    await page.waitForFunction(() => document.querySelector("#cmodal-lines").textContent.includes("more above and below"));
    await page.locator(".cmodal-detail").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await page.waitForFunction(() => document.querySelector("#cmodal-lines").textContent === "60 lines · more above: scroll the command");
    assert.deepEqual(await lineInSight(page, "echo step 60"), SIGHT);
    await closePage(page);
  });
});

describe("a request that waits when the main view comes up", () => {
  it("is read once the view listens and opens with the time its deadline leaves", async () => {
    const page = await open({
      ...MAIN,
      pending_approval: { defer: true },
    });
    await page.waitForFunction(() => window.__fake.waiting("pending_approval") === 1);
    assert.equal(await page.evaluate(() => window.__fake.listening("computer-approval")), 1);
    await page.evaluate(() =>
      window.__fake.settle("pending_approval", {
        value: {
          id: "early", token: "token-early", kind: "run_command", title: "Clean the cache", reason: "", detail: "rm -r ~/.cache/thumbnails",
          admin: false, risky: null, auto: false, timeout_ms: 110000, deadline_ms: Date.now() + 40_000,
        },
      }),
    );
    await page.getByRole("dialog", { name: "Clean the cache" }).waitFor();
    // Counted to the request's own deadline, not from the moment it shows.
    const left = Number((await page.textContent("#cmodal-countdown")).match(/^Auto-declines in (\d+)s$/)?.[1]);
    assert.ok(left > 0 && left <= 40, `${left} s left`);
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("cmodal")), true);
    await page.getByRole("button", { name: "Approve" }).click();
    assert.deepEqual(await calls(page, "approve_task"), [{ id: "early", token: "token-early" }]);
    await closePage(page);
  });
});

// Last in the file: the page clock it installs is the browser profile's, for every later page.
describe("a request's own clock", () => {
  it("a request that ran out of time behind another's final screen opens as timed out; the next one keeps its own clock", async () => {
    const page = await mainView();
    await page.clock.install();
    await page.reload();
    await page.waitForFunction(() => window.__fake.listening("computer-approval") === 1 && window.__fake.listening("computer-task") === 1);
    // From here on the page's time moves only when the test moves it.
    await page.clock.pauseAt(Date.now() + 60_000);

    await request(page, { id: "a", kind: "read_file", title: "Read the notes", detail: "~/notes.txt" });
    await page.getByRole("button", { name: "Deny" }).click();
    assert.deepEqual(await calls(page, "deny_task"), [{ id: "a", token: "token-a" }]);
    await progress(page, "a", "denied", "Declined");
    const close = page.getByRole("button", { name: "Close", exact: true });
    await close.waitFor();

    // Behind the final screen: b waits its 110 s out, c arrives 100 s after it.
    await request(page, { id: "b", title: "Clean the cache", detail: "rm -r ~/.cache/thumbnails" });
    await page.clock.fastForward(100_000);
    await request(page, { id: "c", title: "Check the disk", detail: "df -h" });
    await page.clock.fastForward(10_000);
    await progress(page, "b", "timeout", "Timed out — no answer");
    await page.clock.fastForward(30_000);
    assert.equal(await title(page), "Read the notes");

    await close.click();
    assert.equal(await title(page), "Clean the cache");
    assert.equal(await status(page), "Timed out — no answer");
    assert.equal(await page.getByRole("button", { name: "Approve" }).count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "cmodal-close");
    await close.click();

    assert.equal(await title(page), "Check the disk");
    assert.equal(await page.textContent("#cmodal-countdown"), "Auto-declines in 70s");
    assert.equal(await presence(page), "waiting");
    await page.getByRole("button", { name: "Approve" }).click();
    assert.deepEqual(await calls(page, "approve_task"), [{ id: "c", token: "token-c" }]);
    await progress(page, "c", "running", "Running…");
    await progress(page, "c", "done", "Done — 40% used");
    assert.equal(await status(page), "Done — 40% used");
    await close.click();
    assert.equal(await title(page), null);
    assert.equal(await presence(page), null);
    await closePage(page);
  });
});
