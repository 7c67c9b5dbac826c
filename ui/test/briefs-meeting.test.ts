// The brief panel, the meeting bar and their wiring into MainView.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { agendaTitle } from "../src/views/brief-panel";
import { elapsedText } from "../src/views/meeting-bar";
import { mountMainView } from "../src/views/main-view";
import { runViewCleanups } from "../src/cleanups";
import { deferred, freshMainWindow, settle, type FakeHost } from "./fake-host";

let host: FakeHost;
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const buttons = (sel: string) => [...document.querySelectorAll(`${sel} button`)].map((b) => b.textContent);
const BRIEF = { id: "n1", kind: "news_alert", title: "Morning <news>", text: "Rates **fell**.", at: "2026-12-16T08:00:00Z" };
const AGENDA = { id: "m1", kind: "meeting_agenda", title: "Sync", text: "agenda for   Weekly sync\n- budget", at: "" };

async function mount() {
  await mountMainView("https://kelvo.example.com");
  await settle();
}

beforeEach(() => {
  host = freshMainWindow(null);
});
afterEach(() => {
  runViewCleanups();
  vi.useRealTimers();
});

it.each([
  ["Agenda for Weekly sync\nrest", "Weekly sync"],
  ["AGENDA FOR\tPlanning", "Planning"],
  ["Quarterly review\nAgenda for x", "Quarterly review"],
  ["", ""],
  ["Agenda for Weekly sync\r\n- budget", "Weekly sync"],
  ["Board review\rnotes", "Board review"],
  ["Agenda forward planning", "Agenda forward planning"],
  ["Agenda for", ""],
])("agendaTitle(%j) = %j", (text, title) => expect(agendaTitle(text)).toBe(title));

it.each([
  [7_000, "0:07"],
  [750_000, "12:30"],
  [4_503_000, "75:03"],
  [-5_000, "0:00"],
])("elapsedText after %s ms = %s", (ms, text) => expect(elapsedText(1_000_000, 1_000_000 + ms)).toBe(text));

it("elapsedText without a start is 0:00", () => expect(elapsedText(undefined, 5e12)).toBe("0:00"));

describe("brief panel", () => {
  it("an empty latest_briefs leaves it hidden; the first brief is shown escaped, with Later for news", async () => {
    host.handlers.latest_briefs = () => [];
    await mount();
    expect($("#brief").hidden).toBe(true);
    runViewCleanups();
    host.handlers.latest_briefs = () => [BRIEF, AGENDA];
    await mount();
    expect($("#brief").hidden).toBe(false);
    expect($(".brief-head strong").textContent).toBe("Morning <news>");
    expect($(".brief-text strong").textContent).toBe("fell");
    expect(buttons("#brief")).toEqual(["Read aloud", "Later", "Dismiss"]);
  });

  it("the read-aloud group follows the state; focus stays in the group; a new brief stops the reading", async () => {
    await mount();
    host.emit("read-aloud", { state: "playing" }); // no brief shown: nothing visible, state kept
    host.emit("brief", AGENDA);
    expect(host.sent("stop_speaking")).toHaveLength(1);
    expect(buttons("#brief-read")).toEqual(["Pause", "Stop"]);
    $<HTMLButtonElement>("#brief-read button").focus();
    for (const [state, texts] of [
      ["loading", ["Loading…", "Stop"]],
      ["paused", ["Resume", "Stop"]],
      ["stopped", ["Read aloud"]],
    ] as const) {
      host.emit("read-aloud", { state });
      expect(buttons("#brief-read")).toEqual(texts);
      expect($("#brief-read").contains(document.activeElement)).toBe(true);
      expect((document.activeElement as HTMLButtonElement).disabled).toBe(false);
    }
    $<HTMLButtonElement>('[data-act="speak"]').click();
    expect(host.sent("speak_text")).toEqual([{ text: AGENDA.text }]);
  });

  it("Take notes starts a meeting titled from the agenda; Later toasts the answer; failures are error toasts", async () => {
    await mount();
    host.emit("brief", AGENDA);
    $<HTMLButtonElement>('[data-act="notes"]').click();
    await settle();
    expect(host.sent("start_meeting")).toEqual([{ title: "Weekly sync" }]);
    expect($("#brief").hidden).toBe(true);
    host.emit("brief", BRIEF);
    host.handlers.news_later = () => "I'll bring it up again tonight.";
    $<HTMLButtonElement>('[data-act="later"]').click();
    await settle();
    expect(host.sent("news_later")).toEqual([{ id: "n1" }]);
    expect($("#toast").textContent).toBe("I'll bring it up again tonight.");
    expect($("#brief").hidden).toBe(true);
    host.emit("brief", BRIEF);
    host.handlers.news_later = () => {
      throw "Sign in to Kelvo first.";
    };
    $<HTMLButtonElement>('[data-act="later"]').click();
    await settle();
    expect($("#toast").classList.contains("error")).toBe(true);
    expect($("#brief").hidden).toBe(false);
  });
});

describe("meeting bar", () => {
  it("recording: clock, tooltip and presence; saving; then hidden with the error toast", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    await mount();
    host.emit("meeting-state", { title: null, active: true, saving: false, system_audio: false, started_ms: 1_000_000 - 65_000, error: null });
    expect($("#meetbar").hidden).toBe(false);
    expect($("#meetbar").textContent).toContain("Meeting · 1:05");
    expect($("#meetbar").title).toMatch(/^Recording your microphone only/);
    expect($("#notes").classList.contains("live")).toBe(true);
    expect(window.__kelvoPresence?.get("meeting")).toBe("listening");
    vi.advanceTimersByTime(2000);
    expect($("#meetbar").textContent).toContain("Meeting · 1:07");
    $<HTMLButtonElement>("#meet-stop").click();
    expect(host.sent("stop_meeting")).toHaveLength(1);
    host.emit("meeting-state", { title: "Standup", active: false, saving: true, system_audio: true, error: null });
    expect($("#meetbar").textContent).toContain("Saving the recording");
    expect($("#meetbar").hasAttribute("title")).toBe(false);
    expect(window.__kelvoPresence?.get("meeting")).toBe("writing");
    host.emit("meeting-state", { title: null, active: false, saving: false, system_audio: true, error: "Couldn't save the audio." });
    expect($("#meetbar").hidden).toBe(true);
    expect($("#notes").classList.contains("live")).toBe(false);
    expect(window.__kelvoPresence?.has("meeting")).toBe(false);
    expect($("#toast").textContent).toBe("Couldn't save the audio.");
  });

  it("the notes button stops an active meeting, else starts one without a title", async () => {
    await mount();
    host.handlers.meeting_state = () => ({ active: true });
    $("#notes").click();
    await settle();
    host.handlers.meeting_state = () => ({ active: false });
    $("#notes").click();
    await settle();
    expect(host.sent("stop_meeting")).toHaveLength(1);
    expect(host.sent("start_meeting")).toEqual([{ title: null }]);
  });
});

it("the gear and the open-settings event open the sheet; a computer-approval opens the dialog", async () => {
  await mount();
  $("#gear").click();
  await settle();
  expect($("#settings .sheet")).not.toBeNull();
  $("#sheet-close").click();
  host.emit("open-settings", null);
  await settle();
  expect($("#settings .sheet")).not.toBeNull();
  host.emit("computer-approval", { id: "t", kind: "read_file", title: "Read notes.txt", reason: "", detail: "", admin: false, risky: null, auto: false, timeout_ms: 110000 });
  expect($("#approvals .cmodal")).not.toBeNull();
  runViewCleanups();
  expect($("#settings").innerHTML).toBe("");
});

// A request that the back end sent before this view listened: the view reads the one that waits
// once it listens, and shows it once, whichever of the read and the event comes first.
describe("a request that waits when the view comes up", () => {
  const NOW = 1_800_000_000_000;
  // Made a minute before the view came up: 50 s of its 110 s are left.
  const WAITING = {
    id: "early", token: "token-early", kind: "run_command", title: "Run a command", reason: "", detail: "df -h",
    admin: false, risky: null, auto: false, timeout_ms: 110000, deadline_ms: NOW + 50_000,
  };
  const titles = () => [...document.querySelectorAll("#cmodal-title")].map((el) => el.textContent);

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(NOW);
  });

  it("is read once the view listens and shown counting down to its own deadline", async () => {
    let listened = -1;
    host.handlers.pending_approval = () => {
      listened = host.listening("computer-approval");
      return WAITING;
    };
    await mount();
    expect(listened).toBe(1);
    expect(titles()).toEqual(["Run a command"]);
    expect($("#cmodal-countdown").textContent).toBe("Auto-declines in 50s");
    expect(document.activeElement).toBe($(".cmodal"));
    $<HTMLButtonElement>("#cmodal-approve").click();
    expect(host.sent("approve_task")).toEqual([{ id: "early", token: "token-early" }]);
  });

  it.each(["the event before the read's answer", "the read's answer before the event"])("told twice, %s: one dialog", async (order) => {
    const read = deferred<unknown>();
    host.handlers.pending_approval = () => read.promise;
    await mount();
    if (order.startsWith("the event")) {
      host.emit("computer-approval", WAITING);
      read.resolve(WAITING);
    } else {
      read.resolve(WAITING);
      await settle();
      host.emit("computer-approval", WAITING);
    }
    await settle();
    expect(titles()).toEqual(["Run a command"]);
    $<HTMLButtonElement>("#cmodal-deny").click();
    host.emit("computer-task", { id: "early", state: "denied", summary: "Declined" });
    $<HTMLButtonElement>("#cmodal-close").click();
    await settle();
    expect(titles()).toEqual([]);
  });

  it("none waiting, or the read failing, opens nothing", async () => {
    await mount();
    expect(host.sent("pending_approval")).toHaveLength(1);
    expect(titles()).toEqual([]);
    host.handlers.pending_approval = () => {
      throw new Error("no");
    };
    await mount();
    expect(titles()).toEqual([]);
  });
});
