// The pages' own Markdown renderer for texts from the agent: a fixed subset, everything else
// escaped, links only to http(s) addresses without credentials. No raw HTML ever passes.
import { escapeHtml } from "./util";

const FENCE = /^\s*(`{3,}|~{3,})\s*([A-Za-z0-9_+-]*)\s*$/;
const DELIMITER = /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?\s*$/;
const HEADING = /^(#{1,6})\s+(\S.*)$/;
const LIST_ITEM = /^\s*([-*•]|\d+\.)\s+(\S.*)$/;
const MIND_MAP = /^\[\[mindmap:([0-9a-fA-F-]{36})\]\]$/;

// An anchor to the address, or only the escaped label when the address is not a plain web
// address (another scheme, credentials, spaces or control characters, unparsable).
function link(label: string, address: string): string {
  if (/[\u0000-\u0020]/.test(address)) return escapeHtml(label);
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return escapeHtml(label);
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.username || url.password) {
    return escapeHtml(label);
  }
  const anchor = `<a class="ext" href="${escapeHtml(url.href)}" target="_blank" rel="noopener noreferrer">${escapeHtml(label)}</a>`;
  return label === address ? anchor : `${anchor} <span class="link-domain">(${escapeHtml(url.hostname)})</span>`;
}

type InlineRule = [RegExp, (m: RegExpExecArray) => string];

const INLINE_RULES: InlineRule[] = [
  [/^`([^`]+)`/, (m) => `<code>${escapeHtml(m[1])}</code>`],
  [/^\[([^\]\n]*)\]\(([^\s)]+)\)/, (m) => link(m[1], m[2])],
  [/^\*\*([^*]+)\*\*/, (m) => `<strong>${inline(m[1])}</strong>`],
  [/^\*([^*\n]+)\*/, (m) => `<em>${inline(m[1])}</em>`],
  [
    /^https?:\/\/[^\s<>]+/,
    (m) => {
      const whole = m[0];
      const address = whole.replace(/[.,;:!?]+$/, "");
      return link(address, address) + escapeHtml(whole.slice(address.length));
    },
  ],
];

// One line: code spans, links, bold, italic and bare web addresses; the rest escaped.
export function inline(line: string): string {
  let out = "";
  let plain = "";
  let i = 0;
  while (i < line.length) {
    const rest = line.slice(i);
    let matched = false;
    for (const [pattern, render] of INLINE_RULES) {
      const m = pattern.exec(rest);
      if (m) {
        out += escapeHtml(plain) + render(m);
        plain = "";
        i += m[0].length;
        matched = true;
        break;
      }
    }
    if (!matched) {
      plain += line[i];
      i += 1;
    }
  }
  return out + escapeHtml(plain);
}

function cells(row: string): string[] {
  let t = row.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").map((c) => c.trim());
}

function codeBlock(language: string, lines: string[]): string {
  return (
    `<div class="code-block"><div class="code-toolbar"><span>${escapeHtml(language || "Code")}</span>` +
    `<button type="button" data-copy-code aria-label="Copy code">Copy code</button></div>` +
    `<pre><code>${escapeHtml(lines.join("\n"))}</code></pre></div>`
  );
}

function table(header: string[], rows: string[][]): string {
  const head = header.map((c) => `<th scope="col">${inline(c)}</th>`).join("");
  const body = rows
    .map((r) => `<tr>${header.map((_, k) => `<td>${inline(r[k] ?? "")}</td>`).join("")}</tr>`)
    .join("");
  return `<div class="table-scroll" tabindex="0" role="region" aria-label="Table"><table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
}

// Block rules, read top to bottom with one open paragraph and at most one open list.
export function render(text?: string | null): string {
  const lines = (text ?? "").replace(/\r\n/g, "\n").split("\n");
  const out: string[] = [];
  let paragraph: string[] = [];
  let list: { kind: "ul" | "ol"; items: string[] } | null = null;

  const closeParagraph = () => {
    if (paragraph.length) out.push(`<p>${paragraph.map(inline).join("<br>")}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (list) out.push(`<${list.kind}>${list.items.map((i) => `<li>${i}</li>`).join("")}</${list.kind}>`);
    list = null;
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];

    const fence = FENCE.exec(line);
    if (fence) {
      closeParagraph();
      closeList();
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith(fence[1])) body.push(lines[i++]);
      out.push(codeBlock(fence[2], body));
      continue;
    }

    if (line.includes("|") && i + 1 < lines.length && DELIMITER.test(lines[i + 1])) {
      closeParagraph();
      closeList();
      const header = cells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes("|")) rows.push(cells(lines[i++]));
      i -= 1;
      out.push(table(header, rows));
      continue;
    }

    const heading = HEADING.exec(line);
    if (heading) {
      closeParagraph();
      closeList();
      const level = Math.min(heading[1].length + 1, 6);
      out.push(`<h${level}>${inline(heading[2])}</h${level}>`);
      continue;
    }

    const item = LIST_ITEM.exec(line);
    if (item) {
      closeParagraph();
      const kind = /^\d/.test(item[1]) ? "ol" : "ul";
      if (list && list.kind !== kind) closeList();
      list ??= { kind, items: [] };
      list.items.push(inline(item[2]));
      continue;
    }

    closeList();
    if (line.trim() === "") {
      closeParagraph();
    } else if (line.startsWith("> ")) {
      closeParagraph();
      out.push(`<blockquote>${inline(line.slice(2))}</blockquote>`);
    } else {
      paragraph.push(line);
    }
  }
  closeParagraph();
  closeList();
  return out.join("");
}

export const KelvoMarkdown = { render, inline };

let mindMapServer = "";

// Keeps the signed-in server's address (for mind-map links) when it is a web address.
export function setMindMapServer(address: string): void {
  mindMapServer = /^https?:\/\//.test(address) ? address.replace(/\/+$/, "") : "";
}

// Agent texts: mind-map lines become links into the dashboard, then the Markdown rules.
export function renderMarkdown(text?: string | null): string {
  const lines = (text ?? "").replace(/\r\n/g, "\n").split("\n");
  const replaced = lines.map((line) => {
    const m = MIND_MAP.exec(line);
    if (!m) return line;
    return mindMapServer ? `[Open the mind map](${mindMapServer}/dashboard/maps/${m[1]})` : "(mind map in your dashboard)";
  });
  return render(replaced.join("\n"));
}

let copyHandlerInstalled = false;

// One document handler for the "Copy code" buttons the renderer makes.
export function installCopyCodeHandler(): void {
  if (copyHandlerInstalled) return;
  copyHandlerInstalled = true;
  document.addEventListener("click", (event) => {
    const button = (event.target as Element | null)?.closest?.("[data-copy-code]");
    if (!(button instanceof HTMLElement)) return;
    const code = button.closest(".code-block")?.querySelector("pre code")?.textContent ?? "";
    const done = (label: string) => {
      button.textContent = label;
      setTimeout(() => (button.textContent = "Copy code"), 2000);
    };
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(code))
      .then(
        () => done("Copied"),
        () => done("Select code to copy"),
      );
  });
}

declare global {
  interface Window {
    KelvoMarkdown?: typeof KelvoMarkdown;
  }
}
