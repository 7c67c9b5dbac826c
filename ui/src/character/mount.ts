// Mounts a character into every element marked data-kelvo-character, now and as views come
// and go, and wires the page's character events. React and the host load on first use, so the
// pages' own module stays small; until then the element shows the loading picture. A page hidden
// from the start (a window not shown yet) loads them when it first shows: until then it holds
// neither the 3D modules nor the WebGL check's context, whose software renderer alone a page
// keeps for good once made. A character kept ready where WebGL has a graphics card loads at once,
// to make its picture while hidden (KelvoCanvas).
import { LOGO_SVG } from "../icons";
import { renderPresence } from "../presence";
import { characterBus } from "./bus";
import { webglInSoftware } from "./webgl";

export const DEFAULT_SIZE = 220;
// The loading picture (the logo, or the user's icon over it) while the character loads.
export const LOADING_FALLBACK = `<div class="fallback" role="status" aria-label="Loading Kelvo">Kelvo${LOGO_SVG}</div>`;
const LOADING_MARKUP = `<div class="kelvo-character-host" style="width:100%;height:100%">${LOADING_FALLBACK}</div>`;

interface Mounted {
  unmount: (() => void) | null;
  gone: boolean;
  loading: boolean;
}

const mounted = new Map<HTMLElement, Mounted>();
let hostModule: Promise<typeof import("./host")> | null = null;

function sizeOf(el: HTMLElement): number {
  const n = Number(el.dataset.size);
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_SIZE;
}

function loadsWhileHidden(el: HTMLElement): boolean {
  return "keepReady" in el.dataset && !webglInSoftware();
}

function load(el: HTMLElement, entry: Mounted): void {
  entry.loading = true;
  hostModule ??= import("./host");
  hostModule.then(
    (host) => {
      if (!entry.gone) entry.unmount = host.mountPresenceCharacter(el, sizeOf(el), "keepReady" in el.dataset);
    },
    (error: unknown) => {
      hostModule = null;
      console.warn("Kelvo character could not load.", error);
    },
  );
}

function mount(el: HTMLElement): void {
  const entry: Mounted = { unmount: null, gone: false, loading: false };
  mounted.set(el, entry);
  el.innerHTML = LOADING_MARKUP;
  if (document.visibilityState !== "hidden" || loadsWhileHidden(el)) load(el, entry);
}

// The characters of a page that has shown for the first time.
function loadShown(): void {
  if (document.visibilityState === "hidden") return;
  for (const [el, entry] of mounted) if (!entry.loading && !entry.gone) load(el, entry);
}

function run(): void {
  for (const [el, entry] of mounted) {
    if (el.isConnected) continue;
    entry.gone = true;
    entry.unmount?.();
    mounted.delete(el);
  }
  for (const el of document.querySelectorAll<HTMLElement>("[data-kelvo-character]")) {
    if (!mounted.has(el)) mount(el);
  }
  renderPresence();
}

let scheduled = false;
function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  queueMicrotask(() => {
    scheduled = false;
    run();
  });
}

let started = false;

export function mountCharacters(): void {
  if (started) return;
  started = true;
  window.addEventListener("kelvo-presence", () => renderPresence());
  window.addEventListener("kelvo-amplitude", (event) => {
    const detail = (event as CustomEvent).detail;
    characterBus.setAudioAmplitude(typeof detail === "number" ? detail : 0);
  });
  window.addEventListener("kelvo-look", (event) => {
    const detail = (event as CustomEvent).detail;
    if (detail instanceof Element) characterBus.lookAt(detail);
  });
  window.addEventListener("kelvo-poke", () => characterBus.poke());
  document.addEventListener("visibilitychange", loadShown);
  const start = () => {
    run();
    new MutationObserver(schedule).observe(document.body, { childList: true, subtree: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
}
