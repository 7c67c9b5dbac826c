// A custom character as the appearance hands it over, and the page's appearance snapshot that
// the character follows (the appearance sync keeps it in the page global and announces each
// change with the DOM event "kelvo-appearance").
export interface CustomSource {
  format: string;
  version: string;
  main: string;
  files: Record<string, string>;
  materials?: string[] | null;
  rotation?: number | null;
}

export interface AppearanceSnapshot {
  pending: boolean;
  character: CustomSource | null;
  accent: string | null;
}

const EMPTY: AppearanceSnapshot = { pending: false, character: null, accent: null };
let last: { raw: unknown; pending: unknown; character: unknown; accent: unknown; snapshot: AppearanceSnapshot } | null = null;

// The same object for as long as the global's fields are unchanged, as an external store needs.
export function appearanceSnapshot(): AppearanceSnapshot {
  const raw = (window as unknown as { __kelvoAppearance?: Record<string, unknown> }).__kelvoAppearance;
  if (!raw || typeof raw !== "object") return EMPTY;
  const { pending, character, accent } = raw;
  if (last && last.raw === raw && last.pending === pending && last.character === character && last.accent === accent) return last.snapshot;
  const snapshot: AppearanceSnapshot = {
    pending: pending === true,
    character: character && typeof character === "object" ? (character as CustomSource) : null,
    accent: typeof accent === "string" ? accent : null,
  };
  last = { raw, pending, character, accent, snapshot };
  return snapshot;
}

export function subscribeAppearance(callback: () => void): () => void {
  window.addEventListener("kelvo-appearance", callback);
  return () => window.removeEventListener("kelvo-appearance", callback);
}

// A custom source's identity for loading: its version and the URL of its main file.
export function sourceKey(source: CustomSource): string {
  return `${source.version}|${source.files?.[source.main] ?? ""}`;
}
