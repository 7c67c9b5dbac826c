// The guide: its content, search, tour progress and the dialog's actions inside MainView.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KelvoGuideContent as CONTENT } from "../src/guide/content";
import { CATEGORIES, createGuide, readProgress, searchTopics, type GuideOptions } from "../src/guide/guide";
import { mountMainView } from "../src/views/main-view";
import { closeMainWindow, freshMainWindow, settle, type FakeHost } from "./fake-host";

const SERVER = "https://kelvo.example.com";
const KEY = `kelvo.guide.v1:desktop:${SERVER}`;
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const dialog = () => document.querySelector<HTMLDialogElement>("dialog.kelvo-guide");
const button = (text: string) =>
  [...dialog()!.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const leave = () => vi.advanceTimersByTimeAsync(150);

describe("content", () => {
  it("has 6 tour steps, 21 articles of 2 to 5 paragraphs and 4 steps, 4 prompts and 5 categories in order", () => {
    expect(CONTENT.steps).toHaveLength(6);
    expect(CONTENT.topics).toHaveLength(21);
    expect(CONTENT.prompts.map((p) => p.label)).toEqual(["Plan my day", "Prepare a meeting", "Research a decision", "Draft a follow-up"]);
    expect(CATEGORIES).toEqual(["Essentials", "Setup", "Knowledge", "Workflows", "Reference"]);
    const ids = CONTENT.topics.map((t) => t.id);
    expect(new Set(ids).size).toBe(21);
    for (const t of CONTENT.topics) {
      expect(t.paragraphs.length, t.id).toBeGreaterThanOrEqual(2);
      expect(t.paragraphs.length, t.id).toBeLessThanOrEqual(5);
      expect(t.steps, t.id).toHaveLength(4);
      expect(t.tip && t.example && t.summary, t.id).toBeTruthy();
    }
    for (const s of CONTENT.steps) expect(ids).toContain(s.topic);
  });
});

describe("search", () => {
  it.each([
    ["spotify", "All", ["music"]],
    ["voice mic", "All", ["voice", "desktop", "troubleshooting"]],
    ["  VOICE   Mic ", "All", ["voice", "desktop", "troubleshooting"]],
    ["voice", "Reference", ["troubleshooting"]],
    ["", "Knowledge", ["memory", "library", "maps"]],
    ["zebra", "All", []],
  ])("%j in %s", (text, category, ids) => {
    expect(searchTopics(text, category).map((t) => t.id)).toEqual(ids);
  });
});

describe("stored progress", () => {
  it.each([
    ['{"step": 9, "status": "later"}', { step: 5, status: "later" }],
    ['{"step": "2", "status": "later"}', { step: 0, status: "later" }],
    ['{"step": 2.5, "status": "complete"}', { step: 0, status: "complete" }],
    ['{"step": -3, "status": "new"}', { step: 0, status: "new" }],
    ['{"step": 2, "status": "done"}', null],
    ["not json", null],
    [null, null],
  ])("%s", (raw, progress) => {
    expect(readProgress(raw)).toEqual(progress);
  });
});

describe("the dialog", () => {
  let opts: GuideOptions;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = `<button id="before">x</button>`;
    localStorage.clear();
    opts = { platform: "desktop", scope: SERVER, navigate: vi.fn(), draft: vi.fn(), download: vi.fn() };
  });
  afterEach(() => vi.useRealTimers());

  it("Escape on step 3 of a new tour stores step 2 as later; home then offers to resume at step 3", async () => {
    $("#before").focus();
    const guide = createGuide(opts);
    expect(guide.isNew()).toBe(true);
    guide.start();
    expect(dialog()!.getAttribute("aria-label")).toBe("Kelvo Guide");
    expect(dialog()!.querySelector(".eyebrow")!.textContent).toBe("GETTING STARTED · desktop · 1 OF 6");
    button("Continue").click();
    button("Continue").click();
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Connect only what you need");
    expect(button("Open in web workspace")).toBeTruthy();
    dialog()!.dispatchEvent(new Event("cancel", { cancelable: true }));
    await leave();
    expect(dialog()).toBeNull();
    expect(document.activeElement?.id).toBe("before");
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ step: 2, status: "later" });

    const again = createGuide(opts);
    expect(again.isNew()).toBe(false);
    again.open();
    expect(dialog()!.querySelector(".guide-start")!.textContent).toContain("Continue at step 3 of 6.");
    expect(button("Resume tour")).toBeTruthy();
    expect(dialog()!.querySelector(".guide-caption")!.textContent).toBe("Tour progress is saved on this device.");
  });

  it("finishing the tour offers a replay from step 1", async () => {
    localStorage.setItem(KEY, JSON.stringify({ step: 5, status: "later" }));
    const guide = createGuide(opts);
    guide.start();
    expect(button("Finish tour")).toBeTruthy();
    button("Finish tour").click();
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ step: 5, status: "complete" });
    expect(dialog()!.querySelector(".guide-start")!.textContent).toContain("Your next useful step");
    button("Replay tour").click();
    expect(dialog()!.querySelector(".eyebrow")!.textContent).toContain("· 1 OF 6");
    expect(button("Later")).toBeTruthy();
  });

  it("search and category redraw the results at once", () => {
    createGuide(opts).open();
    const field = $<HTMLInputElement>("#guide-search");
    field.value = "spotify";
    field.dispatchEvent(new Event("input"));
    expect($("#guide-count").textContent).toBe("1 guide");
    expect(dialog()!.querySelectorAll(".guide-card")).toHaveLength(1);
    field.value = "voice";
    field.dispatchEvent(new Event("input"));
    const select = $<HTMLSelectElement>("#guide-category");
    select.value = "Reference";
    select.dispatchEvent(new Event("change"));
    expect($("#guide-count").textContent).toBe("1 guide");
    select.value = "Knowledge";
    select.dispatchEvent(new Event("change"));
    expect($("#guide-count").textContent).toBe("0 guides");
    expect($("#guide-results").textContent).toBe("No guides found. Try fewer words or choose All categories.");
  });

  it("a refused page or PDF is shown in the dialog, which stays open", async () => {
    opts.navigate = vi.fn(() => Promise.reject("offline"));
    opts.download = vi.fn(() => Promise.reject("offline"));
    const guide = createGuide(opts);
    guide.openTopic("routines");
    button("Open in web workspace").click();
    await settle();
    expect(opts.navigate).toHaveBeenCalledWith("routines");
    expect(dialog()!.querySelector(".guide-error")!.textContent).toBe("Could not open that page. Check your connection and try again.");
    button("Browse all guides").click();
    const pdf = button("Download PDF guide");
    pdf.click();
    expect(pdf.textContent).toBe("Opening PDF…");
    expect(pdf.disabled).toBe(true);
    await settle();
    expect(dialog()!.querySelector(".guide-error")!.textContent).toBe("Could not open the PDF. Check your server connection and try again.");
    expect(pdf.textContent).toBe("Download PDF guide");
    expect(pdf.disabled).toBe(false);
  });

  it("storage that cannot be used leaves every guide usable and says so", () => {
    const spy = vi.spyOn(localStorage, "getItem").mockImplementationOnce(() => {
      throw new Error("denied");
    });
    const guide = createGuide(opts);
    guide.open();
    expect(dialog()!.querySelector(".guide-caption")!.textContent).toBe("Progress cannot be saved in this browser. You can still use every guide.");
    spy.mockRestore();
  });
});

describe("in MainView", () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    localStorage.clear();
    host = freshMainWindow(SERVER);
  });
  afterEach(() => {
    closeMainWindow();
    vi.useRealTimers();
  });

  async function mount(progress: object | null) {
    if (progress) localStorage.setItem(KEY, JSON.stringify(progress));
    await mountMainView(SERVER);
    await settle();
  }

  it("a new user gets the tour; the Guide button opens home", async () => {
    await mount(null);
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Make room for what matters");
    button("Later").click();
    await leave();
    expect(dialog()).toBeNull();
    $("#kelvo-guide").click();
    expect(dialog()!.querySelector("h2")!.textContent).toBe("A little more headspace.");
  });

  it("prompt 2 fills an empty composer; a draft in the composer stays and a toast explains", async () => {
    await mount({ step: 0, status: "complete" });
    expect(dialog()).toBeNull();
    $("#kelvo-guide").click();
    button("Research a decision").click();
    await leave();
    expect(dialog()).toBeNull();
    expect($<HTMLTextAreaElement>("#msg").value).toBe(CONTENT.prompts[2].text);
    expect(document.activeElement?.id).toBe("msg");
    $("#kelvo-guide").click();
    button("Plan my day").click();
    await leave();
    expect($<HTMLTextAreaElement>("#msg").value).toBe(CONTENT.prompts[2].text);
    expect($("#toast").textContent).toBe("Your draft is still here. Start a new message before trying an example.");
  });

  it("a workspace article opens the server's page; the voice article opens Settings and closes the guide", async () => {
    await mount({ step: 0, status: "complete" });
    $("#kelvo-guide").click();
    dialog()!.querySelector<HTMLButtonElement>('[data-action="topic:routines"]')!.click();
    button("Open in web workspace").click();
    await settle();
    expect(host.sent("open_url")).toEqual([{ url: `${SERVER}/dashboard/routines` }]);
    await leave();
    $("#kelvo-guide").click();
    dialog()!.querySelector<HTMLButtonElement>('[data-action="topic:voice"]')!.click();
    button("Open Settings").click();
    await settle();
    await leave();
    expect(dialog()).toBeNull();
    expect(host.sent("get_prefs").length).toBeGreaterThanOrEqual(2);
    $("#kelvo-guide").click();
    button("Download PDF guide").click();
    await settle();
    expect(host.sent("open_url").at(-1)).toEqual({ url: `${SERVER}/static/Kelvo-User-Guide.pdf` });
  });
});
