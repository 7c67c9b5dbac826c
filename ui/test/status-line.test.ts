import { describe, expect, it } from "vitest";
import type { VoiceStatus } from "../src/bridge";
import { statusLine } from "../src/status-line";

const base: VoiceStatus = {
  mode: "push",
  assets_ready: true,
  wake_ready: false,
  downloading: false,
  reason: null,
  rest: "awake",
  wake_phrase: "Hey Kelvo",
  wake_note: null,
  agent_name: "Kelvo",
};
const talk = "Ctrl+Shift+Space";
const server = "https://kelvo.example.com";

describe("statusLine", () => {
  it.each<[string, Partial<VoiceStatus>, string, boolean, string]>([
    ["push, nothing to say: the server address", {}, "kelvo.example.com", false, ""],
    ["asleep beats everything", { rest: "asleep", mode: "handsfree", reason: "No microphone." }, `Sleeping. Press ${talk} or the mic to wake me`, false, "No microphone."],
    ["hands-free standby with a wake phrase", { rest: "standby", mode: "handsfree", wake_ready: true }, `Paused. Say “Hey Kelvo” or press ${talk}`, false, ""],
    ["hands-free standby without", { rest: "standby", mode: "handsfree" }, `Paused. Press ${talk} or the mic to resume`, false, ""],
    ["push standby: the reason", { rest: "standby", reason: "Mic busy." }, "Mic busy.", false, "Mic busy."],
    ["push standby without a reason: the server", { rest: "standby" }, "kelvo.example.com", false, ""],
    ["hands-free", { mode: "handsfree" }, "Hands-free: just start talking", true, ""],
    ["wake mode ready", { mode: "wake", wake_ready: true, wake_note: "Using a fallback phrase." }, "Listening for “Hey Kelvo”", true, "Using a fallback phrase."],
    ["wake mode not ready, a note", { mode: "wake", wake_note: "Loading." }, "kelvo.example.com", false, "Loading."],
    ["a reason hides the mode", { mode: "handsfree", reason: "No microphone." }, "No microphone.", false, "No microphone."],
  ])("%s", (_, change, text, on, title) => {
    expect(statusLine({ ...base, ...change }, talk, server)).toEqual({ text, on, title });
  });

  it("drops http:// too", () => {
    expect(statusLine(base, talk, "http://localhost:8080").text).toBe("localhost:8080");
  });
});
