// The user's appearance on every page: the shared state the character follows, the theme and
// icon style elements, the sync through the appearance commands (files become object URLs),
// the local cache that avoids a flash of the default look, and the page global
// KelvoCharacterKit.
import { invokeCommand } from "../bridge";
import { contrast, defaultAccent, deriveTheme, themeCss, validTheme, type Theme } from "./colour";
import { preview } from "./preview";

export interface CustomCharacter {
  format: string;
  version: string;
  main: string;
  materials: unknown;
  rotation: unknown;
  files: Record<string, string>;
}

export interface AppearanceSnapshot {
  pending: boolean;
  character: CustomCharacter | null;
  accent: string | null;
}

interface AppearanceState {
  pending?: boolean;
  character?: CustomCharacter | null;
  accent?: string | null;
}

interface ServerCharacter {
  format?: string;
  version?: string;
  main?: string;
  materials?: unknown;
  rotation?: unknown;
  files?: Array<{ name: string; type?: string }>;
}

export interface ServerAppearance {
  character?: ServerCharacter | null;
  theme?: unknown;
  icon?: { version?: string | null } | null;
}

export interface CharacterKit {
  // Gives the preview's handle at once: {result, setState, setRotation, dispose}.
  preview: typeof preview;
  deriveTheme: typeof deriveTheme;
  themeCss: typeof themeCss;
  validTheme: typeof validTheme;
  contrast: typeof contrast;
  applyTheme: typeof applyTheme;
  applyIcon: typeof applyIcon;
  setAppearance: typeof setAppearance;
  defaultAccent: string;
}

declare global {
  interface Window {
    __kelvoAppearance?: AppearanceState;
    KelvoCharacterKit?: CharacterKit;
  }
}

export const CACHE_KEY = "kelvo.appearance.v1";
const THEME_ID = "kelvo-appearance-theme";
const ICON_ID = "kelvo-appearance-icon";
const URL_GRACE_MS = 5000;
const SYNC_EVERY_MS = 120_000;

export function readAppearance(): AppearanceSnapshot {
  const s = window.__kelvoAppearance ?? {};
  return { pending: s.pending === true, character: s.character ?? null, accent: s.accent ?? null };
}

export function setAppearance(patch: AppearanceState): void {
  window.__kelvoAppearance = { ...(window.__kelvoAppearance ?? {}), ...patch };
  window.dispatchEvent(new Event("kelvo-appearance"));
}

// An external-store subscription: the listener runs on every appearance change.
export function subscribeAppearance(listener: () => void): () => void {
  window.addEventListener("kelvo-appearance", listener);
  return () => window.removeEventListener("kelvo-appearance", listener);
}

function styleElement(id: string): HTMLStyleElement {
  let el = document.getElementById(id) as HTMLStyleElement | null;
  if (!el) {
    el = document.createElement("style");
    el.id = id;
    document.head.appendChild(el);
  }
  return el;
}

export function applyTheme(t: unknown): void {
  if (!validTheme(t)) {
    document.getElementById(THEME_ID)?.remove();
    return;
  }
  styleElement(THEME_ID).textContent = themeCss(t);
}

const ICON_URL = /^(blob:[A-Za-z0-9_:/.%-]+|\/appearance\/icon\?v=[A-Za-z0-9]{1,64})$/;

export function applyIcon(url: string | null | undefined): void {
  if (typeof url !== "string" || !ICON_URL.test(url)) {
    document.getElementById(ICON_ID)?.remove();
    return;
  }
  styleElement(ICON_ID).textContent =
    `.kelvo-symbol,.logo,.logo.big,.kelvo-character-host .fallback::before{` +
    `background-image:url("${url}")!important;background-size:cover!important;` +
    `background-color:transparent!important;border-radius:22%!important}`;
  for (const link of document.querySelectorAll<HTMLLinkElement>('link[rel="icon"]')) {
    link.href = url;
    link.type = "image/png";
  }
}

// Private sync state.
let signature = "";
let inFlight: Promise<void> | null = null;
let characterUrls: string[] = [];
let iconUrl: string | null = null;

async function fileUrl(cmd: string, args: Record<string, unknown>, type: string): Promise<string> {
  const bytes = await invokeCommand<ArrayBuffer | null>(cmd, args);
  if (!bytes || bytes.byteLength === 0) throw new Error("empty file");
  return URL.createObjectURL(new Blob([bytes], { type }));
}

function saveCache(theme: unknown, character: boolean): void {
  try {
    localStorage.setItem(CACHE_KEY, JSON.stringify({ theme, character }));
  } catch {
    // Storage refused: the next start shows the default look a moment longer.
  }
}

export function clearAppearance(): void {
  signature = "";
  applyTheme(null);
  applyIcon(null);
  setAppearance({ pending: false, character: null, accent: null });
  characterUrls.forEach((u) => URL.revokeObjectURL(u));
  characterUrls = [];
  if (iconUrl) URL.revokeObjectURL(iconUrl);
  iconUrl = null;
}

export async function applyAppearance(a: ServerAppearance): Promise<void> {
  const ch = a?.character ?? null;
  const next = JSON.stringify([ch?.version ?? null, ch?.rotation ?? null, a?.icon?.version ?? null, a?.theme ?? null]);
  if (next === signature) return;

  const theme = validTheme(a.theme) ? (a.theme as Theme) : null;
  applyTheme(theme);
  const accent = theme ? theme.dark.verde : null;

  const iconVersion = a?.icon?.version ?? null;
  let newIcon: string | null = null;
  if (iconVersion) {
    newIcon = await fileUrl("appearance_icon", { version: iconVersion }, "image/png").catch(() => null);
  } else {
    // The back end puts the default icon back on the main window.
    await invokeCommand("appearance_icon", { version: null }).catch(() => undefined);
  }
  applyIcon(newIcon);
  if (iconUrl) URL.revokeObjectURL(iconUrl);
  iconUrl = newIcon;

  let character: CustomCharacter | null = null;
  const previous = characterUrls;
  if (ch) {
    const attempt: string[] = [];
    try {
      const files: Record<string, string> = {};
      for (const f of ch.files ?? []) {
        const type = String(f.type ?? "").split(";")[0];
        const url = await fileUrl("appearance_file", { name: f.name, version: ch.version }, type);
        attempt.push(url);
        files[f.name] = url;
      }
      character = {
        format: ch.format ?? "",
        version: ch.version ?? "",
        main: ch.main ?? "",
        materials: ch.materials,
        rotation: ch.rotation,
        files,
      };
      characterUrls = attempt;
    } catch (error) {
      attempt.forEach((u) => URL.revokeObjectURL(u));
      console.warn("Custom character unavailable; showing Kelvo.", error);
      character = null;
    }
  } else {
    // The character was removed: its files go with the previous list.
    characterUrls = [];
  }
  setAppearance({ pending: false, character, accent });
  setTimeout(() => {
    for (const u of previous) if (!characterUrls.includes(u)) URL.revokeObjectURL(u);
  }, URL_GRACE_MS);
  signature = next;
  saveCache(a.theme, Boolean(ch));
}

async function runSync(): Promise<void> {
  let session: unknown;
  try {
    session = await invokeCommand("session");
  } catch {
    session = undefined; // unknown: go on
  }
  if (session === null) {
    clearAppearance();
    try {
      localStorage.removeItem(CACHE_KEY);
    } catch {
      // Nothing stored to remove.
    }
    return;
  }
  try {
    const appearance = await invokeCommand<ServerAppearance>("appearance");
    await applyAppearance(appearance ?? {});
  } catch {
    setAppearance({ pending: false });
  }
}

// Single flight: a call while a sync runs shares it.
export function syncAppearance(): Promise<void> {
  if (!inFlight) {
    inFlight = runSync().finally(() => {
      inFlight = null;
    });
  }
  return inFlight;
}

// Applies the cached theme and the pending flag before the first sync answers.
export function restoreCachedAppearance(): void {
  try {
    const raw = localStorage.getItem(CACHE_KEY);
    if (raw === null) return;
    const cached = JSON.parse(raw) as { theme?: unknown; character?: unknown };
    if (validTheme(cached?.theme)) applyTheme(cached.theme);
    if (cached?.character === true) setAppearance({ pending: true });
  } catch {
    // An unreadable cache is ignored.
  }
}

// Page start-up: the cache, a first sync, then a sync on focus, on becoming visible and
// every 120 s while visible.
export function startAppearance(): void {
  restoreCachedAppearance();
  void syncAppearance();
  window.addEventListener("focus", () => void syncAppearance());
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") void syncAppearance();
  });
  setInterval(() => {
    if (document.visibilityState === "visible") void syncAppearance();
  }, SYNC_EVERY_MS);
}

export function installCharacterKit(): void {
  window.KelvoCharacterKit = {
    preview,
    deriveTheme,
    themeCss,
    validTheme,
    contrast,
    applyTheme,
    applyIcon,
    setAppearance,
    defaultAccent,
  };
  window.dispatchEvent(new Event("kelvo-kit-ready"));
}

