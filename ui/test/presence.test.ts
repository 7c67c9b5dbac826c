import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearPresence,
  flashReaction,
  renderPresence,
  setPresence,
  shownState,
  startNativePresenceSync,
  STATUS_TEXT,
  type CharacterState,
} from "../src/presence";
import { installHost, settle } from "./fake-host";

beforeEach(() => clearPresence());
// Clearing ends a reaction's timer too.
afterEach(() => {
  clearPresence();
  vi.useRealTimers();
});

describe("shownState", () => {
  it.each<[string, Array<[string, string | null]>, CharacterState]>([
    ["empty map", [], "idle"],
    ["waiting beats speaking", [["voice", "speaking"], ["computer", "waiting"]], "waiting"],
    ["sleeping beats everything", [["computer", "waiting"], ["voice", "listening"], ["rest", "sleeping"]], "sleeping"],
    ["a tie goes to the source set first", [["meeting", "listening"], ["voice", "speaking"]], "listening"],
    [
      "a removed source set again goes last",
      [["meeting", "listening"], ["voice", "speaking"], ["meeting", null], ["meeting", "listening"]],
      "speaking",
    ],
    ["a source keeps its place when it changes", [["meeting", "writing"], ["voice", "speaking"], ["meeting", "listening"]], "listening"],
    ["thinking beats working and error", [["computer", "working"], ["reaction", "error"], ["chat", "thinking"]], "thinking"],
    ["error beats success", [["greeting", "success"], ["reaction", "error"]], "error"],
    ["an unknown name removes the source", [["voice", "speaking"], ["voice", "dancing"]], "idle"],
  ])("%s", (_, steps, shown) => {
    for (const [source, state] of steps) setPresence(state, source);
    expect(shownState()).toBe(shown);
  });

  it("stores nothing for a name outside the twelve", () => {
    setPresence("Speaking", "voice");
    expect(window.__kelvoPresence!.has("voice")).toBe(false);
  });

  it("fires kelvo-presence on every call, also without a change", () => {
    const seen = vi.fn();
    window.addEventListener("kelvo-presence", seen);
    setPresence(null, "nothing-there");
    setPresence(null, "nothing-there");
    window.removeEventListener("kelvo-presence", seen);
    expect(seen).toHaveBeenCalledTimes(2);
  });
});

describe("flashReaction", () => {
  it("a success under thinking changes nothing and is gone after 1800 ms", () => {
    vi.useFakeTimers();
    setPresence("thinking", "chat");
    flashReaction("success");
    expect(shownState()).toBe("thinking");
    expect(window.__kelvoPresence!.get("reaction")).toBe("success");
    vi.advanceTimersByTime(1799);
    expect(window.__kelvoPresence!.get("reaction")).toBe("success");
    vi.advanceTimersByTime(1);
    expect(window.__kelvoPresence!.has("reaction")).toBe(false);
  });

  it("two errors 3 s apart keep the error for 5 s after the second", () => {
    vi.useFakeTimers();
    flashReaction("error");
    vi.advanceTimersByTime(3000);
    flashReaction("error");
    vi.advanceTimersByTime(4999);
    expect(shownState()).toBe("error");
    vi.advanceTimersByTime(1);
    expect(shownState()).toBe("idle");
  });
});

describe("following the shown state", () => {
  it("writes the status text and state only where they differ", () => {
    document.body.innerHTML = `<p data-kelvo-status></p><div data-kelvo-character></div>`;
    setPresence("speaking", "voice");
    renderPresence();
    const status = document.querySelector<HTMLElement>("[data-kelvo-status]")!;
    expect(status.textContent).toBe(STATUS_TEXT.speaking);
    expect(status.dataset.state).toBe("speaking");
    expect(document.querySelector<HTMLElement>("[data-kelvo-character]")!.dataset.state).toBe("speaking");
    clearPresence();
    renderPresence();
    expect(status.textContent).toBe("Ready when you are");
  });
});

describe("native presence sync", () => {
  it("sends on every change of the key and retries after a failure", async () => {
    const host = installHost();
    let fail = false;
    host.handlers.set_native_presence = () => {
      if (fail) throw "not now";
      return null;
    };
    startNativePresenceSync();
    setPresence("thinking", "chat");
    flashReaction("success"); // shown state stays thinking: nothing sent
    setPresence(null, "chat"); // success
    setPresence("thinking", "chat");
    await settle();
    expect(host.sent("set_native_presence").map((a) => a.state)).toEqual(["idle", "thinking", "success", "thinking"]);
    expect(host.sent("set_native_presence")[0].reducedMotion).toBe(false);

    fail = true;
    setPresence("waiting", "approval:1");
    await settle();
    fail = false;
    setPresence("waiting", "approval:1"); // same key, but the last send failed
    await settle();
    expect(host.sent("set_native_presence").map((a) => a.state).slice(-2)).toEqual(["waiting", "waiting"]);
  });
});
