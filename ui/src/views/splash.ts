// SplashView: the greeting card shown once at start. Ready when the character reports it
// (or after a fallback delay), then leaves on its own, on the skip button or on Escape.
import { invokeCommand } from "../bridge";
import { stageMarkup } from "../character/element";
import { setPresence } from "../presence";
import { byId } from "../util";

export const READY_FALLBACK_MS = 1800;
export const SHOW_MS = 2800;
export const SHOW_REDUCED_MS = 1200;
export const LEAVE_MS = 240;

export function renderSplash(): void {
  document.body.classList.add("splash-body");
  byId("app")!.innerHTML = `
<div class="splash-card">
  <button type="button" class="splash-skip" aria-label="Skip greeting" title="Open Kelvo">×</button>
  ${stageMarkup(300, "splash-stage")}
  <p class="eyebrow">YOUR SPACE. YOUR KELVO.</p>
  <h1>A little more headspace.</h1>
  <p class="muted">Right here when you need me.</p>
</div>`;
  const reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  let ready = false;
  let leaving = false;
  let leaveTimer: ReturnType<typeof setTimeout> | undefined;

  const onReady = () => {
    if (ready || leaving) return;
    ready = true;
    clearTimeout(fallback);
    invokeCommand("greeting_ready").catch(() => undefined);
    setPresence("success", "greeting");
    leaveTimer = setTimeout(leave, reduced ? SHOW_REDUCED_MS : SHOW_MS);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") leave();
  };
  const leave = () => {
    if (leaving) return;
    leaving = true;
    clearTimeout(fallback);
    clearTimeout(leaveTimer);
    window.removeEventListener("kelvo-character-ready", onReady);
    document.body.classList.add("splash-leaving");
    const finish = () => invokeCommand("finish_greeting").catch(() => undefined);
    if (reduced) finish();
    else setTimeout(finish, LEAVE_MS);
  };

  const fallback = setTimeout(onReady, READY_FALLBACK_MS);
  window.addEventListener("kelvo-character-ready", onReady);
  document.querySelector(".splash-skip")!.addEventListener("click", leave);
  window.addEventListener("keydown", onKey);
}
