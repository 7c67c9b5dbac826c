// Small helpers shared by every view.

const ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

// Every text from the user, the server or the back end goes through this before it is
// placed in markup.
export function escapeHtml(text: unknown): string {
  return String(text ?? "").replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// The text to show for a failed command: the host rejects with the error text.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "Something went wrong.";
}

const PLAIN_KEYS: Record<string, string> = {
  commandorcontrol: "Ctrl",
  cmdorctrl: "Ctrl",
  commandorctrl: "Ctrl",
  cmdorcontrol: "Ctrl",
  control: "Ctrl",
  ctrl: "Ctrl",
  command: "Super",
  cmd: "Super",
  super: "Super",
  meta: "Super",
  shift: "Shift",
  alt: "Alt",
  option: "Alt",
};

const MAC_KEYS: Record<string, string> = {
  commandorcontrol: "⌘",
  cmdorctrl: "⌘",
  commandorctrl: "⌘",
  cmdorcontrol: "⌘",
  control: "⌃",
  ctrl: "⌃",
  command: "⌘",
  cmd: "⌘",
  super: "⌘",
  meta: "⌘",
  shift: "⇧",
  alt: "⌥",
  option: "⌥",
};

// "CommandOrControl+Shift+Space" -> "Ctrl+Shift+Space" (on Linux the logo key reads "Super").
export function shortcutLabel(accelerator: string, platform: string = navigator.platform): string {
  const mac = platform.includes("Mac");
  const names = mac ? MAC_KEYS : PLAIN_KEYS;
  const pieces = accelerator
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map((p) => names[p.toLowerCase()] ?? p);
  return pieces.join(mac ? "" : "+");
}

// The server address as the header shows it: without "http://" or "https://".
export function withoutScheme(address: string): string {
  return address.replace(/^https?:\/\//, "");
}

// A lowercase version-4 UUID from the browser's random source.
export function newRequestId(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
