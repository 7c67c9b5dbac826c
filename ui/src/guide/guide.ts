// The guide dialog: home with search and example prompts, the six-step tour and the
// articles. Tour progress is kept in local storage per platform and server.
import { LOGO_SVG } from "../icons";
import { escapeHtml } from "../util";
import { KelvoGuideContent as CONTENT, type GuideTopic } from "./content";

export type GuideView = "home" | "tour" | "article";
type Status = "new" | "later" | "complete";

export interface GuideOptions {
  platform: string;
  scope: string;
  navigate: (route: string) => Promise<unknown> | unknown;
  draft: (text: string) => void;
  download: () => Promise<unknown> | unknown;
}

export interface Guide {
  open(view?: GuideView): void;
  close(): void;
  start(): void;
  openTopic(id: string): void;
  isNew(): boolean;
  destroy(): void;
}

const LAST_STEP = CONTENT.steps.length - 1;
const LEAVE_MS = 150;
export const CATEGORIES = [...new Set(CONTENT.topics.map((t) => t.category))];

// The topics whose whole text holds every word of the search, in the chosen category.
export function searchTopics(search: string, category: string): GuideTopic[] {
  const words = search.trim().toLowerCase().split(/\s+/).filter((w) => w !== "");
  return CONTENT.topics.filter((t) => {
    if (category !== "All" && t.category !== category) return false;
    const text = JSON.stringify(t).toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

export function readProgress(raw: string | null): { step: number; status: Status } | null {
  if (raw === null) return null;
  try {
    const p = JSON.parse(raw) as { step?: unknown; status?: unknown };
    if (!p || !["new", "later", "complete"].includes(p.status as string)) return null;
    const step = Number.isInteger(p.step) ? Math.min(LAST_STEP, Math.max(0, p.step as number)) : 0;
    return { step, status: p.status as Status };
  } catch {
    return null;
  }
}

function promptButtons(): string {
  return (
    `<div class="guide-prompts">` +
    CONTENT.prompts
      .map((p, i) => `<button type="button" class="btn small" data-action="prompt:${i}">${escapeHtml(p.label)}</button>`)
      .join("") +
    `</div><p class="muted small">Examples fill your message box. Review and send when ready.</p>`
  );
}

function cards(topics: GuideTopic[]): string {
  if (topics.length === 0) return `<p class="muted">No guides found. Try fewer words or choose All categories.</p>`;
  return topics
    .map(
      (t) =>
        `<button type="button" class="guide-card" data-action="topic:${escapeHtml(t.id)}"><span class="eyebrow">${escapeHtml(t.category)}</span><strong>${escapeHtml(t.title)}</strong><span class="muted small">${escapeHtml(t.summary)}</span><span class="small guide-read">Read guide ↗</span></button>`,
    )
    .join("");
}

export function createGuide(options: GuideOptions): Guide {
  const { platform } = options;
  const desktop = platform === "desktop";
  const key = `kelvo.guide.v${CONTENT.version}:${platform}:${options.scope}`;
  let storageBroken = false;
  let progress: { step: number; status: Status } = { step: 0, status: "new" };
  try {
    progress = readProgress(localStorage.getItem(key)) ?? progress;
  } catch {
    storageBroken = true;
  }
  const save = () => {
    try {
      localStorage.setItem(key, JSON.stringify(progress));
    } catch {
      storageBroken = true;
    }
  };

  let dialog: HTMLDialogElement | null = null;
  let returnFocus: Element | null = null;
  let view: GuideView = "home";
  let topicId = "";
  let search = "";
  let category = "All";

  const homeMarkup = () => {
    const complete = progress.status === "complete";
    const start = complete
      ? `<strong>Your next useful step</strong><p class="muted small">Revisit the tour or explore a guide below.</p><button type="button" class="btn primary" data-action="tour">Replay tour</button>`
      : `<strong>Start with the essentials</strong><p class="muted small">A short introduction. Continue at step ${progress.step + 1} of 6.</p><button type="button" class="btn primary" data-action="tour">${progress.status === "new" ? "Start tour" : "Resume tour"}</button>`;
    const categories = ["All", ...CATEGORIES]
      .map((c) => `<option value="${escapeHtml(c)}"${c === category ? " selected" : ""}>${escapeHtml(c)}</option>`)
      .join("");
    return `
<p class="eyebrow">YOUR KELVO COMPANION</p>
<h2 class="guide-heading" tabindex="-1">A little more headspace.</h2>
<p class="lead">Find your way, try a workflow, and make Kelvo part of your day.</p>
<div class="guide-start">${start}</div>
<div class="row small-gap"><button type="button" class="btn small" data-action="pdf">Download PDF guide</button><span class="muted small">${escapeHtml(CONTENT.edition)} · Web &amp; desktop</span></div>
<div class="guide-search row small-gap">
  <label class="field">Search the guide<input type="search" id="guide-search" placeholder="Try voice, meetings, approvals…" value="${escapeHtml(search)}"></label>
  <label class="field">Category<select id="guide-category">${categories}</select></label>
</div>
<p class="muted small" id="guide-count" role="status"></p>
<div class="guide-results" id="guide-results"></div>
<h3>Start with a conversation</h3>
${promptButtons()}`;
  };

  const tourMarkup = () => {
    const s = progress.step + 1;
    const step = CONTENT.steps[progress.step];
    let action = "";
    if (step.action) {
      const label = desktop && step.action !== "settings" ? "Open in web workspace" : step.label;
      action = `<button type="button" class="btn primary" data-action="navigate:${escapeHtml(step.action)}">${escapeHtml(label)}</button>`;
    }
    const note =
      s === 5 && desktop
        ? `<p class="muted small guide-note">Open Settings to choose your microphone, test its level and select push-to-talk. Computer access is a separate, optional setting.</p>`
        : "";
    const last = progress.step === LAST_STEP;
    const more = last ? promptButtons() : `<button type="button" class="btn text" data-action="topic:${escapeHtml(step.topic)}">Read the detailed guide</button>`;
    return `
<p class="eyebrow">GETTING STARTED · ${escapeHtml(platform)} · ${s} OF 6</p>
<progress max="6" value="${s}" aria-label="Tour progress"></progress>
<div class="guide-symbol">${LOGO_SVG}</div>
<h2 class="guide-heading" tabindex="-1">${escapeHtml(step.title)}</h2>
<p class="lead">${escapeHtml(step.text)}</p>
${action}${note}${more}
<div class="guide-foot">
  ${s > 1 ? `<button type="button" class="btn" data-action="back">Back</button>` : `<button type="button" class="btn" data-action="later">Later</button>`}
  <span class="spacer"></span>
  <button type="button" class="btn primary" data-action="${last ? "finish" : "next"}">${last ? "Finish tour" : "Continue"}</button>
</div>`;
  };

  const articleMarkup = () => {
    const t = CONTENT.topics.find((x) => x.id === topicId) ?? CONTENT.topics[0];
    const label =
      desktop && t.route !== "settings" && t.route !== "chat"
        ? "Open in web workspace"
        : `Open ${t.route === "chat" ? "Chat" : t.route === "settings" ? "Settings" : "workspace page"}`;
    return `
<p class="eyebrow">${escapeHtml(t.category)}</p>
<h2 class="guide-heading" tabindex="-1">${escapeHtml(t.title)}</h2>
<p class="lead">${escapeHtml(t.summary)}</p>
${t.paragraphs.map((p) => `<p>${escapeHtml(p)}</p>`).join("")}
<h3>Try it step by step</h3>
<ol>${t.steps.map((s) => `<li>${escapeHtml(s)}</li>`).join("")}</ol>
<p class="guide-note">${escapeHtml(t.tip)}</p>
<h3>A useful prompt</h3>
<blockquote>${escapeHtml(t.example)}</blockquote>
<div class="row small-gap">
  <button type="button" class="btn primary" data-action="navigate:${escapeHtml(t.route)}">${label}</button>
  <button type="button" class="btn" data-action="home">All guides</button>
</div>`;
  };

  const drawResults = () => {
    if (!dialog) return;
    const found = searchTopics(search, category);
    dialog.querySelector("#guide-count")!.textContent = `${found.length} ${found.length === 1 ? "guide" : "guides"}`;
    dialog.querySelector("#guide-results")!.innerHTML = cards(found);
  };

  const render = () => {
    if (!dialog) return;
    const body = view === "home" ? homeMarkup() : view === "tour" ? tourMarkup() : articleMarkup();
    const caption = storageBroken
      ? "Progress cannot be saved in this browser. You can still use every guide."
      : `Tour progress is saved on this ${desktop ? "device" : "browser"}.`;
    dialog.innerHTML = `
<header class="guide-head"><span class="logo kelvo-symbol small-logo"><span class="logo-letter">K</span>${LOGO_SVG}</span><strong>Kelvo</strong><span class="muted guide-crumb"> / Guide</span><span class="spacer"></span><button type="button" class="iconbtn round" data-action="close" aria-label="Close guide">✕</button></header>
<div class="guide-body">${body}</div>
<p class="error guide-error" role="alert"></p>
<p class="muted small guide-caption">${escapeHtml(caption)}${view === "home" ? "" : ` <button type="button" class="btn text" data-action="home">Browse all guides</button>`}</p>`;
    if (view === "home") {
      const field = dialog.querySelector<HTMLInputElement>("#guide-search")!;
      field.addEventListener("input", () => {
        search = field.value;
        drawResults();
      });
      const select = dialog.querySelector<HTMLSelectElement>("#guide-category")!;
      select.addEventListener("change", () => {
        category = select.value;
        drawResults();
      });
      drawResults();
    }
    dialog.scrollTop = 0;
    dialog.querySelector<HTMLElement>(".guide-heading")?.focus();
  };

  const showError = (text: string) => {
    const el = dialog?.querySelector(".guide-error");
    if (el) el.textContent = text;
  };

  // The dialog that fades out, with its timer and what ends it.
  let leaving: { timer: ReturnType<typeof setTimeout>; end: () => void } | null = null;

  // Closes with the fade; the promise settles once the dialog has gone and the focus is back.
  const close = (): Promise<void> => {
    if (!dialog) return Promise.resolve();
    if (view === "tour" && progress.status !== "complete") {
      progress.status = "later";
      save();
    }
    const gone = dialog;
    const focus = returnFocus;
    dialog = null;
    returnFocus = null;
    gone.classList.add("leaving");
    return new Promise((resolve) => {
      const end = () => {
        leaving = null;
        if (gone.open) gone.close();
        gone.remove();
        if (focus instanceof HTMLElement && document.contains(focus)) focus.focus();
        resolve();
      };
      leaving = { timer: setTimeout(end, LEAVE_MS), end };
    });
  };

  // Its view is going: the dialog goes at once, a fade under way ends now.
  const destroy = (): void => {
    void close();
    if (!leaving) return;
    clearTimeout(leaving.timer);
    leaving.end();
  };

  const act = async (button: HTMLButtonElement, action: string) => {
    const colon = action.indexOf(":");
    const name = colon < 0 ? action : action.slice(0, colon);
    const arg = colon < 0 ? "" : action.slice(colon + 1);
    switch (name) {
      case "close":
      case "later":
        void close();
        return;
      case "navigate":
        try {
          await options.navigate(arg);
          void close();
        } catch {
          showError("Could not open that page. Check your connection and try again.");
        }
        return;
      case "prompt": {
        const prompt = CONTENT.prompts[Number(arg)];
        // The page outside a modal dialog takes no focus: the composer gets the example once
        // the guide has gone.
        await close();
        if (prompt) options.draft(prompt.text);
        return;
      }
      case "pdf":
        button.disabled = true;
        button.textContent = "Opening PDF…";
        try {
          await options.download();
        } catch {
          showError("Could not open the PDF. Check your server connection and try again.");
        }
        button.disabled = false;
        button.textContent = "Download PDF guide";
        return;
      case "next":
        progress.step = Math.min(LAST_STEP, progress.step + 1);
        progress.status = "later";
        save();
        break;
      case "back":
        progress.step = Math.max(0, progress.step - 1);
        save();
        break;
      case "finish":
        progress.status = "complete";
        save();
        view = "home";
        break;
      case "tour":
        beginTour();
        view = "tour";
        break;
      case "home":
        view = "home";
        break;
      case "topic":
        topicId = arg;
        view = "article";
        break;
      default:
        return;
    }
    render();
  };

  const beginTour = () => {
    if (progress.status === "complete") progress.step = 0;
    progress.status = "later";
    save();
  };

  const open = (next: GuideView = "home") => {
    view = next;
    if (!dialog) {
      returnFocus = document.activeElement;
      const el = document.createElement("dialog");
      el.className = "kelvo-guide";
      el.setAttribute("aria-label", "Kelvo Guide");
      el.addEventListener("click", (event) => {
        const button = (event.target as Element | null)?.closest<HTMLButtonElement>("button[data-action]");
        if (button && el.contains(button)) void act(button, button.dataset.action ?? "");
      });
      el.addEventListener("cancel", (event) => {
        event.preventDefault();
        void close();
      });
      document.body.appendChild(el);
      dialog = el;
      if (typeof el.showModal === "function") el.showModal();
      else el.setAttribute("open", "");
    }
    render();
  };

  return {
    open,
    close,
    start() {
      beginTour();
      open("tour");
    },
    openTopic(id: string) {
      topicId = id;
      open("article");
    },
    isNew: () => progress.status === "new",
    destroy,
  };
}

export const KelvoGuide = { create: createGuide };

declare global {
  interface Window {
    KelvoGuide?: typeof KelvoGuide;
    KelvoGuideContent?: typeof CONTENT;
  }
}
