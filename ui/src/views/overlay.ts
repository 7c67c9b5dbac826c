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
  let pressedIn: number | undefined; // the stretch shown when the pointer went down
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

  // A click stops the stretch it was pressed in: the shell has stopped that one at the press
  // already, and a page busy drawing may hear of the click only after the next stretch began.
  // Keyboard activation (no press; `detail` 0) stops what is shown now.
  button.addEventListener("pointerdown", () => {
    pressedIn = stretch;
  });
  button.addEventListener("click", (event) => {
    const named = event.detail > 0 && pressedIn !== undefined ? pressedIn : stretch;
    pressedIn = undefined;
    api.cancelListening(named).catch(() => undefined);
    api.stopSpeaking(named).catch(() => undefined);
  });
}
