// OverlayView: the round listening button of the overlay window.
import * as api from "../bridge";
import type { VoiceStatus } from "../bridge";
import { onEvent } from "../bridge";
import { stageMarkup } from "../character/element";
import { setPresence } from "../presence";
import { byId } from "../util";

// The button's tooltip for a listen state, for an assistant named name.
export function overlayLabel(state: string, name: string): string {
  switch (state) {
    case "listening":
      return "Listening. Click to stop listening.";
    case "thinking":
      return "Thinking. Click to cancel.";
    case "speaking":
      return `${name} is speaking. Click to stop speaking.`;
    default:
      return `${name}. Click to stop.`;
  }
}

export function renderOverlay(): void {
  document.documentElement.classList.add("overlay-doc");
  document.body.classList.add("overlay-body");
  byId("app")!.innerHTML =
    `<button type="button" id="ov" class="overlay" title="Listening. Click to stop." aria-label="Listening. Click to stop.">${stageMarkup(140, "overlay-stage", true)}</button>`;
  const button = byId<HTMLButtonElement>("ov")!;
  let name = "Kelvo";
  let state = "";
  let stretch: number | undefined; // of the latest listen-state
  let keyed = false; // the button's own activation key went down since the last pointer press
  const label = () => {
    if (!state) return;
    const text = overlayLabel(state, name);
    button.title = text;
    button.setAttribute("aria-label", text);
  };
  const onStatus = (status: VoiceStatus | null) => {
    if (status?.agent_name) {
      name = status.agent_name;
      label();
    }
  };

  void onEvent<{ state?: string; stretch?: number }>("listen-state", (payload) => {
    state = payload?.state ?? "idle";
    stretch = typeof payload?.stretch === "number" ? payload.stretch : undefined;
    setPresence(state === "idle" ? null : state, "voice");
    button.dataset.state = state;
    label();
  }).catch(() => undefined);
  void onEvent<VoiceStatus>("voice-status", onStatus).catch(() => undefined);
  api.voiceStatus().then(onStatus, () => undefined);

  // A click of the pointer was stopped by the shell at its press, in the stretch that went on
  // then; the page may hear of the press and the click only once the overlay shows again for
  // the next stretch, so it sends nothing for them. Keyboard activation (Enter or Space on the
  // button) stops what is shown now.
  button.addEventListener("pointerdown", () => {
    keyed = false;
  });
  button.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") keyed = true;
  });
  // Where the desktop gives the overlay the keyboard, its keys are the button's at every show:
  // the button has the focus from the start, and Tab, with nowhere else to go, leaves it there.
  button.focus();
  document.addEventListener("keydown", (event) => {
    if (event.key === "Tab") event.preventDefault();
  });
  window.addEventListener("focus", () => button.focus());
  button.addEventListener("click", () => {
    if (!keyed) return;
    keyed = false;
    api.cancelListening(stretch).catch(() => undefined);
    api.stopSpeaking(stretch).catch(() => undefined);
  });
}
