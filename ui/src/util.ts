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

// Characters that a page does not show as they are: controls (all but tab and line feed), format
// characters (the bidirectional embeddings, overrides, isolates and marks, zero-width ones),
// every other blank than the plain space, and the rest of what Unicode says is default-ignorable
// (fillers, variation selectors, tags). The page either drops them, draws nothing or shows them as
// something else, so a text holding one reads otherwise than it is.
const HIDDEN_CHAR = /[\p{Cc}\p{Cf}\p{Cs}\p{Zs}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;
const HIDDEN_CHARS = new RegExp(HIDDEN_CHAR.source, "gu");

function isHidden(ch: string): boolean {
  return ch !== "\t" && ch !== "\n" && ch !== " " && HIDDEN_CHAR.test(ch);
}

// The escape of a hidden character: its code point, "⟨U+202E⟩".
function hiddenEscape(ch: string): string {
  return `⟨U+${ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}⟩`;
}

// A text as the user must see it where what it says matters (what a task runs, touches or
// answered): each hidden character replaced by its escape. For text that goes on through the
// Markdown renderer.
export function visibleText(text: unknown): string {
  return String(text ?? "").replace(HIDDEN_CHARS, (ch) => (isHidden(ch) ? hiddenEscape(ch) : ch));
}

// The same as markup: the text escaped, each hidden character as its escape in a `hidden-char`
// element, which marks it apart from text written the same way.
export function visibleHtml(text: unknown): string {
  let html = "";
  for (const ch of String(text ?? "")) {
    html += isHidden(ch) ? `<span class="hidden-char">${hiddenEscape(ch)}</span>` : escapeHtml(ch);
  }
  return html;
}

// A line that holds nothing but blanks and tabs, and the shortest run of them that is folded.
const BLANK_LINE = /^[ \t]*$/;
const FOLD_FROM = 2;

export interface VisibleLines {
  // One row for each line or folded run, rows apart by line feeds.
  html: string;
  // How many lines the text has, the folded ones counted.
  lines: number;
}

// A text of any number of lines as markup that leaves none of it out of sight (what a task runs):
// each line in its visible form with a mark where its line feed is, and each run of blank lines
// folded into one mark that says how many there are, so that no stretch of empty rows pushes
// what follows away. A line is what a line feed ends, and what follows the last one when it
// holds anything.
export function visibleLines(text: unknown): VisibleLines {
  const pieces = String(text ?? "").split("\n");
  const ended = pieces.length - 1;
  if (pieces[pieces.length - 1] === "") pieces.pop();
  const rows: string[] = [];
  for (let at = 0; at < pieces.length; ) {
    let past = at;
    while (past < pieces.length && BLANK_LINE.test(pieces[past])) past++;
    if (past - at >= FOLD_FROM) {
      rows.push(`<span class="line-fold">⟨${past - at} blank lines⟩</span>`);
      at = past;
      continue;
    }
    rows.push(visibleHtml(pieces[at]) + (at < ended ? `<span class="line-end">↵</span>` : ""));
    at++;
  }
  return { html: rows.join("\n"), lines: pieces.length };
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
