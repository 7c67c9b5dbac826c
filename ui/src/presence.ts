// Presence: each window keeps a map of sources (voice, chat, approvals, reactions...) to a
// character state; the state shown is the one with the highest priority.
import { invokeCommand } from "./bridge";

export const CHARACTER_STATES = [
  "idle",
  "listening",
  "thinking",
  "working",
  "researching",
  "coding",
  "writing",
  "waiting",
  "speaking",
  "success",
  "error",
  "sleeping",
] as const;
export type CharacterState = (typeof CHARACTER_STATES)[number];

const PRIORITY: Record<CharacterState, number> = {
  sleeping: 100,
  waiting: 90,
  listening: 80,
  speaking: 80,
  thinking: 70,
  working: 60,
  researching: 60,
  coding: 60,
  writing: 60,
  error: 40,
  success: 20,
  idle: 0,
};

export const STATUS_TEXT: Record<CharacterState, string> = {
  idle: "Ready when you are",
  listening: "I'm listening",
  thinking: "Thinking it through",
  working: "On it",
  researching: "Looking into it",
  coding: "Building",
  writing: "Putting it into words",
  waiting: "Waiting for your approval",
  speaking: "Speaking",
  success: "All done",
  error: "Something needs attention",
  sleeping: "Standing by",
};

export type PresenceMap = Map<string, CharacterState>;

declare global {
  interface Window {
    __kelvoPresence?: PresenceMap;
  }
}

export function isCharacterState(value: unknown): value is CharacterState {
  return typeof value === "string" && (CHARACTER_STATES as readonly string[]).includes(value);
}

function presenceMap(): PresenceMap {
  window.__kelvoPresence ??= new Map();
  return window.__kelvoPresence;
}

function announce(): void {
  window.dispatchEvent(new Event("kelvo-presence"));
}

// Stores the state for the source, or removes the source when the state is not one of the
// twelve names. A source keeps its place in the map while it holds a value.
export function setPresence(state: unknown, source = "app"): void {
  const map = presenceMap();
  if (isCharacterState(state)) map.set(source, state);
  else map.delete(source);
  announce();
}

let reactionTimer: ReturnType<typeof setTimeout> | undefined;

// Every source goes, the reaction with it: its timer has nothing left to end.
export function clearPresence(): void {
  if (reactionTimer !== undefined) clearTimeout(reactionTimer);
  reactionTimer = undefined;
  window.__kelvoPresence = new Map();
  announce();
}

// Highest priority first; ties go to the source that was set first (the sort is stable and
// the map keeps insertion order).
export function shownState(map: PresenceMap = presenceMap()): CharacterState {
  const states = [...map.values()].filter(isCharacterState);
  states.sort((a, b) => PRIORITY[b] - PRIORITY[a]);
  return states[0] ?? "idle";
}

export function flashReaction(state: CharacterState): void {
  if (reactionTimer !== undefined) clearTimeout(reactionTimer);
  setPresence(state, "reaction");
  reactionTimer = setTimeout(
    () => {
      reactionTimer = undefined;
      setPresence(null, "reaction");
    },
    state === "success" ? 1800 : 5000,
  );
}

// Writes the shown state into every status line (and the state of every character element)
// under root, touching only what differs.
export function renderPresence(root: ParentNode = document): void {
  const state = shownState();
  const text = STATUS_TEXT[state];
  for (const el of root.querySelectorAll<HTMLElement>("[data-kelvo-status]")) {
    if (el.textContent !== text) el.textContent = text;
    if (el.dataset.state !== state) el.dataset.state = state;
  }
  for (const el of root.querySelectorAll<HTMLElement>("[data-kelvo-character]")) {
    if (el.dataset.state !== state) el.dataset.state = state;
  }
}

let following = false;

// Keeps status lines and character elements in step with the shown state: on every presence
// change and whenever elements are added to the document.
export function followPresence(): void {
  if (following) return;
  following = true;
  window.addEventListener("kelvo-presence", () => renderPresence());
  const start = () => {
    renderPresence();
    new MutationObserver(() => renderPresence()).observe(document.body, { childList: true, subtree: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
}

// Main window only: reports the shown state and the reduced-motion preference to the back
// end (which draws it in the tray) whenever the pair changes.
export function startNativePresenceSync(): void {
  const motion = window.matchMedia("(prefers-reduced-motion: reduce)");
  let lastKey: string | null = null;
  const sync = () => {
    const state = shownState();
    const reducedMotion = motion.matches;
    const key = `${state}:${reducedMotion}`;
    if (key === lastKey) return;
    lastKey = key;
    invokeCommand("set_native_presence", { state, reducedMotion }).catch(() => {
      if (lastKey === key) lastKey = null;
    });
  };
  window.addEventListener("kelvo-presence", sync);
  motion.addEventListener("change", sync);
  sync();
}
