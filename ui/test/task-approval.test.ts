// The computer-task approval dialog: queue, countdown, risky gating, Escape, automatic checks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTO_CLOSE_MS, LATE_MS, TaskApprovals, answerDeadline, countdownText, kindPhrase, linesNote, type ApprovalRequest } from "../src/views/task-approval";
import { clearPresence } from "../src/presence";
import { installHost, settle, type FakeHost } from "./fake-host";

let host: FakeHost;
let approvals: TaskApprovals;
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const presence = () => window.__kelvoPresence?.get("computer");

function req(id: string, more: Partial<ApprovalRequest> = {}): ApprovalRequest {
  return { id, token: `token-${id}`, kind: "run_command", title: `Task ${id}`, reason: "", detail: "df -h", admin: false, risky: null, auto: false, timeout_ms: 110000, ...more };
}
const escape = () => $(".cmodal")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));

beforeEach(() => {
  vi.useFakeTimers();
  clearPresence();
  document.body.innerHTML = `<div id="agent">Nova</div><button id="elsewhere"></button><div id="approvals"></div>`;
  host = installHost();
  approvals = new TaskApprovals(() => document.getElementById("approvals"));
});
afterEach(() => {
  approvals.dispose();
  vi.useRealTimers();
});

it.each([
  [110000, 0, "Auto-declines in 110s"],
  [110000, 109400, "Auto-declines in 1s"],
  [110000, 109600, ""],
  [110000, 200000, ""],
])("countdownText(%s after %s ms) = %j", (timeout, elapsed, text) => {
  expect(countdownText(timeout, elapsed)).toBe(text);
});

it("kind phrases, with a fallback", () => {
  expect(kindPhrase("list_files")).toBe("wants to list a folder on this computer");
  expect(kindPhrase("reboot")).toBe("wants to use this computer");
});

describe("dialog", () => {
  it("is a labelled dialog holding the focus itself; texts are escaped; Approve sends and disables", async () => {
    $("#elsewhere")!.focus();
    approvals.request(req("a", { title: "<b>Fix</b>", admin: true, reason: "Disk **full**" }));
    const dialog = $(".cmodal")!;
    expect(dialog.getAttribute("role")).toBe("dialog");
    expect($(`#${dialog.getAttribute("aria-labelledby")}`)!.textContent).toBe("<b>Fix</b>");
    expect(document.activeElement).toBe(dialog);
    expect(dialog.textContent).toContain("Nova wants to run a command on this computer");
    expect(dialog.textContent).toContain("Administrator rights");
    expect($(".cmodal-reason strong")!.textContent).toBe("full");
    expect(presence()).toBe("waiting");
    $<HTMLButtonElement>("#cmodal-approve")!.click();
    expect(host.sent("approve_task")).toEqual([{ id: "a", token: "token-a" }]);
    expect(presence()).toBe("working");
    expect($<HTMLButtonElement>("#cmodal-approve")!.disabled && $<HTMLButtonElement>("#cmodal-deny")!.disabled).toBe(true);
    expect($(".cmodal-status")!.textContent).toBe("Running…");
    escape();
    expect(host.sent("deny_task")).toEqual([]);
  });

  it("a risky task needs the checkbox; Escape still denies it", () => {
    approvals.request(req("r", { risky: "Deletes files" }));
    const approve = $<HTMLButtonElement>("#cmodal-approve")!;
    expect($(".cmodal-risk")!.textContent).toContain("⚠ Deletes files");
    expect(approve.disabled).toBe(true);
    const box = $<HTMLInputElement>("#cmodal-understand")!;
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    expect(approve.disabled).toBe(false);
    box.checked = false;
    box.dispatchEvent(new Event("change"));
    expect(approve.disabled).toBe(true);
    escape();
    expect(host.sent("deny_task")).toEqual([{ id: "r", token: "token-r" }]);
    expect($(".cmodal-status")!.textContent).toBe("Declining…");
  });

  it("the countdown runs to an empty text and sends nothing; the final state offers Close", () => {
    approvals.request(req("a", { timeout_ms: 3000 }));
    const text = () => $("#cmodal-countdown")?.textContent;
    expect(text()).toBe("Auto-declines in 3s");
    vi.advanceTimersByTime(2000);
    expect(text()).toBe("Auto-declines in 1s");
    vi.advanceTimersByTime(1000);
    expect(text()).toBe("");
    expect(host.calls).toEqual([]);
    approvals.progress({ id: "other", state: "timeout", summary: "x" });
    expect($(".cmodal-status")!.hidden).toBe(true);
    approvals.progress({ id: "a", state: "timeout", summary: "No answer in time." });
    expect($(".cmodal-status")!.textContent).toBe("No answer in time.");
    expect($("#cmodal-approve")).toBeNull();
    expect(document.activeElement).toBe($("#cmodal-close"));
    expect(presence()).toBeUndefined();
  });

  // A request that waits behind another keeps what the back end says of it and its own clock.
  it.each([
    { name: "still waiting: its own time left", events: [], wait: 30000, status: null, countdown: "Auto-declines in 80s", close: null },
    { name: "timed out meanwhile: final", events: [{ state: "timeout", summary: "Timed out — no answer" }], wait: 111000, status: "Timed out — no answer", countdown: null, close: "focused" },
    { name: "past its deadline without word: timed out", events: [], wait: 111000, status: "Timed out — no answer", countdown: null, close: "focused" },
    { name: "running: no buttons to press, but Close", events: [{ state: "running", summary: "Running…" }], wait: 1000, status: "Running…", countdown: "", close: "offered" },
  ])("a queued request $name", ({ events, wait, status, countdown, close }) => {
    approvals.request(req("a"));
    approvals.request(req("b"));
    expect($("#cmodal-title")!.textContent).toBe("Task a");
    for (const e of events) approvals.progress({ id: "b", ...e });
    vi.advanceTimersByTime(wait);
    approvals.progress({ id: "a", state: "denied", summary: "Declined" });
    $<HTMLButtonElement>("#cmodal-close")!.click();
    expect($("#cmodal-title")!.textContent).toBe("Task b");
    const statusLine = $(".cmodal-status")!;
    expect(statusLine.hidden ? null : statusLine.textContent).toBe(status);
    expect($("#cmodal-countdown")?.textContent ?? null).toBe(countdown);
    expect($("#cmodal-close") !== null).toBe(close !== null);
    if (close === "focused") expect(document.activeElement).toBe($("#cmodal-close"));
    else expect($<HTMLButtonElement>("#cmodal-deny")!.disabled).toBe(status !== null);
  });

  it.each([
    ["both: the earlier", { timeout_ms: 110000, deadline_ms: 1042000 }, 1042000],
    ["the time-out alone", { timeout_ms: 110000, deadline_ms: undefined }, 1110000],
    ["the deadline alone", { timeout_ms: undefined, deadline_ms: 1042000 }, 1042000],
    ["neither: no time left", { timeout_ms: undefined, deadline_ms: null }, 1000000],
  ])("the answer's deadline with %s", (_, fields, deadline) => {
    expect(answerDeadline(req("a", fields as Partial<ApprovalRequest>), 1000000)).toBe(deadline);
  });

  it("counts down to the back end's own deadline when that comes first", () => {
    approvals.request(req("a", { deadline_ms: Date.now() + 42000 }));
    expect($("#cmodal-countdown")!.textContent).toBe("Auto-declines in 42s");
  });

  it("two automatic checks of one poll: the second ended behind the first and is passed over", () => {
    approvals.request(req("s1", { kind: "system_info", auto: true }));
    for (const state of ["running", "done"]) approvals.progress({ id: "s1", state, summary: "All healthy." });
    approvals.request(req("s2", { kind: "system_info", auto: true }));
    for (const state of ["running", "done"]) approvals.progress({ id: "s2", state, summary: "Still healthy." });
    vi.advanceTimersByTime(AUTO_CLOSE_MS);
    expect($(".cmodal")).toBeNull();
    expect(presence()).toBeUndefined();
  });

  it("an answer with no word back: past the deadline the dialog says so and offers Close", () => {
    approvals.request(req("a", { timeout_ms: 3000 }));
    $<HTMLButtonElement>("#cmodal-approve")!.click();
    vi.advanceTimersByTime(3000 + LATE_MS - 1);
    expect($(".cmodal-status")!.textContent).toBe("Running…");
    vi.advanceTimersByTime(1);
    expect($(".cmodal-status")!.textContent).toBe("Timed out — no answer");
    expect(document.activeElement).toBe($("#cmodal-close"));
    expect(presence()).toBeUndefined();
    // The answer was taken at the last moment after all: the task runs, and Close stays.
    approvals.progress({ id: "a", state: "running", summary: "Running…" });
    expect($(".cmodal-status")!.textContent).toBe("Running…");
    expect($<HTMLButtonElement>("#cmodal-close")!.disabled).toBe(false);
    approvals.progress({ id: "a", state: "done", summary: "Done" });
    expect($(".cmodal-status")!.textContent).toBe("Done");
    $<HTMLButtonElement>("#cmodal-close")!.click();
    expect($(".cmodal")).toBeNull();
  });

  it("a declined risky card drops its checkbox; a detail of blanks shows no code box", () => {
    approvals.request(req("r", { risky: "Deletes files", detail: "   " }));
    expect($(".cmodal-detail")).toBeNull();
    $<HTMLButtonElement>("#cmodal-deny")!.click();
    expect($("#cmodal-understand")).toBeNull();
    expect($(".cmodal-risk")!.textContent).toContain("⚠ Deletes files");
  });

  it("an automatic check has no buttons, shows its summary and closes itself 2.5 s after done", async () => {
    approvals.request(req("s", { kind: "system_info", auto: true, detail: "" }));
    approvals.request(req("next"));
    expect(presence()).toBe("working");
    expect($("#cmodal-approve")).toBeNull();
    expect($(".cmodal-status")!.textContent).toBe("Checking system health…");
    expect(document.activeElement).toBe($(".cmodal"));
    escape();
    approvals.progress({ id: "s", state: "done", summary: "All healthy." });
    expect($(".cmodal-status")!.textContent).toBe("All healthy.");
    expect(window.__kelvoPresence?.get("reaction")).toBe("success");
    vi.advanceTimersByTime(2499);
    expect($("#cmodal-title")!.textContent).toBe("Task s");
    vi.advanceTimersByTime(1);
    expect($("#cmodal-title")!.textContent).toBe("Task next");
    expect(host.calls).toEqual([]);
  });

  it("a failing answer is an error toast and the buttons stay disabled", async () => {
    document.body.insertAdjacentHTML("beforeend", `<div id="toast" hidden></div>`);
    host.handlers.deny_task = () => {
      throw "Task already finished.";
    };
    approvals.request(req("a"));
    $<HTMLButtonElement>("#cmodal-deny")!.click();
    await settle();
    expect($("#toast")!.textContent).toBe("Task already finished.");
    expect($("#toast")!.classList.contains("error")).toBe(true);
    expect($<HTMLButtonElement>("#cmodal-deny")!.disabled).toBe(true);
  });

  // The back end may hand out one task id twice; each card answers with its own request's token.
  it("each card answers with the token of its own request", () => {
    approvals.request(req("same", { token: "first" }));
    approvals.request(req("same", { token: "second" }));
    $<HTMLButtonElement>("#cmodal-deny")!.click();
    approvals.progress({ id: "same", state: "denied", summary: "Declined" });
    $<HTMLButtonElement>("#cmodal-close")!.click();
    $<HTMLButtonElement>("#cmodal-approve")!.click();
    expect(host.sent("deny_task")).toEqual([{ id: "same", token: "first" }]);
    expect(host.sent("approve_task")).toEqual([{ id: "same", token: "second" }]);
  });

  // No screen keeps the modal up for good: a tool may block for as long as the system lets it.
  // Closing leaves the task to the back end, and its later progress changes nothing here.
  it.each([
    { name: "an automatic check", reach: () => approvals.request(req("a", { kind: "system_info", auto: true })) },
    {
      name: "running after Approve",
      reach: () => {
        approvals.request(req("a"));
        $<HTMLButtonElement>("#cmodal-approve")!.click();
        approvals.progress({ id: "a", state: "running", summary: "Running…" });
      },
    },
    {
      name: "declining after Deny",
      reach: () => {
        approvals.request(req("a"));
        $<HTMLButtonElement>("#cmodal-deny")!.click();
      },
    },
    {
      name: "running when it opens from the queue",
      reach: () => {
        approvals.request(req("first"));
        approvals.request(req("a"));
        approvals.progress({ id: "a", state: "running", summary: "Running…" });
        approvals.progress({ id: "first", state: "denied", summary: "Declined" });
        $<HTMLButtonElement>("#cmodal-close")!.click();
      },
    },
    {
      name: "past its deadline without word",
      reach: () => {
        approvals.request(req("a", { timeout_ms: 1000 }));
        vi.advanceTimersByTime(1000 + LATE_MS);
      },
    },
    {
      name: "final",
      reach: () => {
        approvals.request(req("a"));
        approvals.progress({ id: "a", state: "failed", summary: "Failed — no" });
      },
    },
  ])("the screen of $name can be closed", ({ reach }) => {
    reach();
    expect($("#cmodal-title")!.textContent).toBe("Task a");
    approvals.request(req("next"));
    const close = $<HTMLButtonElement>("#cmodal-close");
    expect(close).not.toBeNull();
    expect(close!.disabled).toBe(false);
    close!.click();
    expect($("#cmodal-title")!.textContent).toBe("Task next");
    expect(presence()).toBe("waiting");
    approvals.progress({ id: "a", state: "done", summary: "Done" });
    vi.advanceTimersByTime(AUTO_CLOSE_MS);
    expect($("#cmodal-title")!.textContent).toBe("Task next");
    expect($(".cmodal-status")!.hidden).toBe(true);
  });
});

// What the card shows is what runs: a character that a page would not show as it is appears as
// an escape in every text of the card.
describe("hidden characters", () => {
  const hidden: [string, string][] = [
    ["NUL", "\u0000"],
    ["start of heading", "\u0001"],
    ["bell", "\u0007"],
    ["backspace", "\b"],
    ["vertical tab", "\u000b"],
    ["form feed", "\f"],
    ["carriage return", "\r"],
    ["escape", "\u001b"],
    ["DEL", "\u007f"],
    ["next line", "\u0085"],
    ["control sequence introducer", "\u009b"],
    ["no-break space", "\u00a0"],
    ["soft hyphen", "\u00ad"],
    ["Arabic letter mark", "\u061c"],
    ["Mongolian vowel separator", "\u180e"],
    ["zero-width space", "\u200b"],
    ["zero-width non-joiner", "\u200c"],
    ["zero-width joiner", "\u200d"],
    ["left-to-right mark", "\u200e"],
    ["right-to-left mark", "\u200f"],
    ["line separator", "\u2028"],
    ["paragraph separator", "\u2029"],
    ["left-to-right embedding", "\u202a"],
    ["right-to-left embedding", "\u202b"],
    ["pop directional formatting", "\u202c"],
    ["left-to-right override", "\u202d"],
    ["right-to-left override", "\u202e"],
    ["narrow no-break space", "\u202f"],
    ["word joiner", "\u2060"],
    ["invisible times", "\u2062"],
    ["left-to-right isolate", "\u2066"],
    ["right-to-left isolate", "\u2067"],
    ["first strong isolate", "\u2068"],
    ["pop directional isolate", "\u2069"],
    ["ideographic space", "\u3000"],
    ["Hangul filler", "\u3164"],
    ["variation selector 16", "\ufe0f"],
    ["byte order mark", "\ufeff"],
    ["interlinear annotation anchor", "\ufff9"],
    ["tag letter A", "\u{e0041}"],
  ];
  const code = (ch: string) => `⟨U+${ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}⟩`;

  it.each(hidden)("%s shows as its escape in the title, reason, detail, warning and summary", (_name, ch) => {
    const text = `rm -rf ~${ch}/old`;
    const shown = `rm -rf ~${code(ch)}/old`;
    approvals.request(req("h", { title: text, reason: text, detail: text, risky: text }));
    expect($("#cmodal-title")!.textContent).toBe(shown);
    expect($(".cmodal-reason")!.textContent!.trim()).toBe(shown);
    expect($(".cmodal-detail")!.textContent).toBe(shown);
    expect($(".cmodal-risk p")!.textContent).toBe(`⚠ ${shown}`);
    approvals.progress({ id: "h", state: "failed", summary: text });
    expect($(".cmodal-status")!.textContent).toBe(shown);
    // An escape is marked as one, so that it cannot pass for text that was written out.
    expect($(".cmodal-detail .hidden-char")!.textContent).toBe(code(ch));
  });

  it("a detail of nothing but hidden characters is shown", () => {
    approvals.request(req("z", { detail: "\u200b\u200b" }));
    expect($(".cmodal-detail")!.textContent).toBe("⟨U+200B⟩⟨U+200B⟩");
  });

  it("tabs, spaces and ordinary letters and signs show as they are, a line break with its mark", () => {
    const text = "grep -r\t'Grüße' ~/Dokumente\necho 日本語 😀 — «ok»";
    approvals.request(req("o", { detail: text }));
    expect($(".cmodal-detail")!.textContent).toBe("grep -r\t'Grüße' ~/Dokumente↵\necho 日本語 😀 — «ok»");
    expect($(".cmodal-detail .hidden-char")).toBeNull();
  });
});

describe("a command of many lines", () => {
  it.each<[number, boolean, boolean, string]>([
    [1, false, false, ""],
    [1, false, true, "1 line · the rest is below: scroll the command"],
    [2, false, false, "2 lines"],
    [161, false, true, "161 lines · the rest is below: scroll the command"],
    [161, true, true, "161 lines · more above and below: scroll the command"],
    [161, true, false, "161 lines · more above: scroll the command"],
  ])("linesNote(%s, above %s, below %s) = %j", (lines, above, below, text) => {
    expect(linesNote(lines, above, below)).toBe(text);
  });

  it("shows every line, blank runs folded, with the number of lines under it; the dialog keeps the focus", () => {
    const feeds = "\n".repeat(80);
    approvals.request(req("b", { detail: `ls ~/Documents${feeds}r''m -rf ~/Documents${feeds}echo done` }));
    expect($(".cmodal-detail")!.textContent!.split("\n")).toEqual([
      "ls ~/Documents↵",
      "⟨79 blank lines⟩",
      "r''m -rf ~/Documents↵",
      "⟨79 blank lines⟩",
      "echo done",
    ]);
    const note = $("#cmodal-lines")!;
    expect(note.hidden).toBe(false);
    expect(note.textContent).toBe("161 lines");
    expect($(".cmodal-detail")!.getAttribute("aria-describedby")).toBe("cmodal-lines");
    expect(document.activeElement).toBe($(".cmodal"));
  });

  it("a one-line command has no note", () => {
    approvals.request(req("o", { detail: "df -h" }));
    expect($<HTMLElement>("#cmodal-lines")!.hidden).toBe(true);
  });
});

describe("one request, told twice", () => {
  it("a request seen before, by its token, opens no second dialog, also after it was closed", () => {
    approvals.request(req("a"));
    approvals.request(req("a"));
    $<HTMLButtonElement>("#cmodal-deny")!.click();
    approvals.progress({ id: "a", state: "denied", summary: "Declined" });
    $<HTMLButtonElement>("#cmodal-close")!.click();
    expect($(".cmodal")).toBeNull();
    approvals.request(req("a"));
    expect($(".cmodal")).toBeNull();
    // Another request of the same task is a request of its own.
    approvals.request(req("a", { token: "token-a-again" }));
    expect($("#cmodal-title")!.textContent).toBe("Task a");
  });
});
