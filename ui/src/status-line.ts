// MainView's status line under the assistant's name, from the latest voice status.
import type { VoiceStatus } from "./bridge";
import { withoutScheme } from "./util";

export interface StatusLine {
  text: string;
  on: boolean; // the lit dot: a voice mode is actively waiting for the user
  title: string;
}

// `talk`: the talk shortcut's label, or null while the shortcut doesn't work (the line then
// names the mic alone).
export function statusLine(status: VoiceStatus, talk: string | null, serverUrl: string): StatusLine {
  const press = talk === null ? "the mic" : `${talk} or the mic`;
  let rest = "";
  if (status.rest === "asleep") {
    rest = `Sleeping. Press ${press} to wake me`;
  } else if (status.rest === "standby" && status.mode === "handsfree") {
    rest = status.wake_ready
      ? `Paused. Say “${status.wake_phrase}” or press ${talk ?? "the mic"}`
      : `Paused. Press ${press} to resume`;
  }
  let mode = "";
  if (status.mode === "handsfree") mode = "Hands-free: just start talking";
  else if (status.mode === "wake" && status.wake_ready) mode = `Listening for “${status.wake_phrase}”`;

  const reason = status.reason ?? "";
  const title = reason || status.wake_note || "";
  if (rest) return { text: rest, on: false, title };
  if (mode && !reason) return { text: mode, on: true, title };
  return { text: reason || withoutScheme(serverUrl), on: false, title };
}
