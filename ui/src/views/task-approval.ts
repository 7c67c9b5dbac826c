// The computer-task approval dialog: one open request at a time, the rest wait in order. Each
// request keeps the latest state the back end reported for it, also while it waits, and counts
// down to the moment the back end stops waiting for its answer, so a request that ended or ran
// out of time behind another one opens as what it has become. The dialog is a modal in the top
// layer, above any other dialog open when it arrives, and takes the focus itself; "Approve"
// never gets it. Every screen that no longer waits for the user's answer offers "Close": a
// tool may take as long as the system lets it, and closing leaves the task to the back end,
// whose activity list tells how it ended. A command is shown whole: every line feed marked, runs
// of blank lines folded with their count, and beneath it its number of lines and, while its box
// cannot show all of it, where the rest is.
import * as api from "../bridge";
import { renderMarkdown } from "../markdown";
import { flashReaction, setPresence } from "../presence";
import { showToast } from "../toast";
import { byId, errorText, visibleHtml, visibleLines, visibleText } from "../util";

export interface ApprovalRequest {
  id: string;
  // Names this request; its answer carries it.
  token?: string | null;
  kind: string;
  title: string;
  reason?: string | null;
  detail?: string | null;
  admin?: boolean;
  risky?: string | null;
  auto?: boolean;
  timeout_ms: number;
  // When the back end stops waiting for the answer, in milliseconds since 1970.
  deadline_ms?: number | null;
}

export interface TaskProgress {
  id: string;
  state: string;
  summary?: string | null;
}

const KIND_PHRASES: Record<string, string> = {
  run_command: "wants to run a command on this computer",
  read_file: "wants to read a file on this computer",
  list_files: "wants to list a folder on this computer",
  find_files: "wants to find files on this computer",
  scan_profile: "wants to learn from your apps and folder names (names only)",
  system_info: "is checking how this computer is doing",
};

export function kindPhrase(kind: string): string {
  return KIND_PHRASES[kind] ?? "wants to use this computer";
}

// The whole seconds left, shown while above 0.
export function countdownText(deadline: number, now: number): string {
  const left = Math.max(0, Math.round((deadline - now) / 1000));
  return left > 0 ? `Auto-declines in ${left}s` : "";
}

// When the back end stops waiting for the answer to a request received at `received`: the
// earlier of its own deadline and the request's time-out counted from its arrival, so the page
// never promises more time than the back end gives. A request with neither has no time left.
export function answerDeadline(r: ApprovalRequest, received: number): number {
  const byTimeout = Number.isFinite(r.timeout_ms) ? received + r.timeout_ms : Infinity;
  const own = typeof r.deadline_ms === "number" && Number.isFinite(r.deadline_ms) ? r.deadline_ms : Infinity;
  const deadline = Math.min(byTimeout, own);
  return Number.isFinite(deadline) ? deadline : received;
}

// The note under a command of `lines` lines: how many, and which way the rest is while its box
// shows only part of it (`above`, `below`: there is more that way). Empty for one line in view.
export function linesNote(lines: number, above: boolean, below: boolean): string {
  const where = above && below ? "more above and below" : above ? "more above" : below ? "the rest is below" : "";
  const count = lines === 1 ? "1 line" : `${lines} lines`;
  if (where !== "") return `${count} · ${where}: scroll the command`;
  return lines > 1 ? count : "";
}

const FINAL = new Set(["done", "failed", "denied", "timeout"]);
export const AUTO_CLOSE_MS = 2500;
// How long past its deadline an open request waits for the back end's own word before the
// dialog says the time ran out and offers Close.
export const LATE_MS = 5000;
const TIMED_OUT = "Timed out — no answer";

// One request and what the page knows of it.
interface Entry {
  request: ApprovalRequest;
  deadline: number;
  state: "waiting" | "running" | "done" | "failed" | "denied" | "timeout";
  summary: string;
}

export class TaskApprovals {
  private open: Entry | null = null;
  private queue: Entry[] = [];
  private countdown: ReturnType<typeof setInterval> | undefined;
  private autoClose: ReturnType<typeof setTimeout> | undefined;
  private late: ReturnType<typeof setTimeout> | undefined;
  private resized: ResizeObserver | undefined;
  // The requests seen, by token: the back end may send one both as an event and as the answer to
  // the start-up read of the request that waits.
  private readonly seen = new Set<string>();

  constructor(private readonly container: () => HTMLElement | null) {}

  request(r: ApprovalRequest): void {
    if (!r || typeof r.id !== "string") return;
    if (typeof r.token === "string" && r.token !== "") {
      if (this.seen.has(r.token)) return;
      this.seen.add(r.token);
    }
    const entry: Entry = { request: r, deadline: answerDeadline(r, Date.now()), state: "waiting", summary: "" };
    this.queue.push(entry);
    if (!this.open) this.openNext();
  }

  // A task's progress belongs to the oldest of its requests that has not ended, open or waiting.
  progress(p: TaskProgress): void {
    if (!p || typeof p.id !== "string") return;
    const entries = this.open ? [this.open, ...this.queue] : this.queue;
    const entry = entries.find((e) => e.request.id === p.id && !FINAL.has(e.state));
    if (!entry) return;
    if (p.state === "running") entry.state = "running";
    else if (FINAL.has(p.state)) {
      entry.state = p.state as Entry["state"];
      entry.summary = p.summary ?? "";
    } else return;
    if (entry !== this.open) return;
    if (entry.state === "running") this.showRunning();
    else this.showFinal(entry, true);
  }

  // MainView's clean-up.
  dispose(): void {
    this.stopTimers();
    this.stopLines();
    this.open = null;
    this.queue = [];
  }

  private stopTimers(): void {
    this.stopCountdown();
    clearTimeout(this.autoClose);
    clearTimeout(this.late);
    this.autoClose = undefined;
    this.late = undefined;
  }

  private stopCountdown(): void {
    if (this.countdown !== undefined) clearInterval(this.countdown);
    this.countdown = undefined;
  }

  private stopLines(): void {
    this.resized?.disconnect();
    this.resized = undefined;
  }

  private close(): void {
    this.stopTimers();
    this.stopLines();
    this.open = null;
    setPresence(null, "computer");
    const root = this.container();
    const dialog = root?.querySelector<HTMLDialogElement>(".cmodal");
    if (dialog?.open && typeof dialog.close === "function") dialog.close();
    if (root) root.innerHTML = "";
    this.openNext();
  }

  // Opens the first waiting request; an automatic check that ended meanwhile has nothing to ask
  // and is passed over.
  private openNext(): void {
    for (let next = this.queue.shift(); next; next = this.queue.shift()) {
      if (next.request.auto === true && FINAL.has(next.state)) continue;
      this.show(next);
      return;
    }
  }

  private parts() {
    const root = this.container();
    return {
      root,
      status: root?.querySelector<HTMLElement>(".cmodal-status") ?? null,
      actions: root?.querySelector<HTMLElement>(".cmodal-actions") ?? null,
      understand: root?.querySelector<HTMLElement>(".cmodal-understand") ?? null,
    };
  }

  private setStatus(text: string): void {
    const status = this.parts().status;
    if (!status) return;
    status.hidden = false;
    status.innerHTML = visibleHtml(text);
  }

  // Approved (here or before it opened): nothing waits for an answer any more.
  private showRunning(): void {
    clearTimeout(this.late);
    this.late = undefined;
    this.stopCountdown();
    setPresence("working", "computer");
    this.setStatus("Running…");
    const root = this.parts().root;
    const countdown = root?.querySelector<HTMLElement>("#cmodal-countdown");
    if (countdown) countdown.textContent = "";
    root
      ?.querySelectorAll<HTMLButtonElement | HTMLInputElement>("#cmodal-approve, #cmodal-deny, #cmodal-understand")
      .forEach((control) => (control.disabled = true));
    this.addClose();
  }

  // The way out of a screen that waits for the back end: the task goes on without the dialog.
  private addClose(): void {
    const { actions } = this.parts();
    if (!actions || actions.querySelector("#cmodal-close")) return;
    actions.insertAdjacentHTML("beforeend", `<button type="button" class="btn" id="cmodal-close">Close</button>`);
    actions.querySelector<HTMLButtonElement>("#cmodal-close")!.addEventListener("click", () => this.close());
  }

  // The request has ended; `live` when it ended while open (the character reacts to it).
  private showFinal(entry: Entry, live: boolean): void {
    this.stopTimers();
    this.setStatus(entry.summary);
    if (live && entry.state === "done") flashReaction("success");
    if (live && entry.state === "failed") flashReaction("error");
    setPresence(null, "computer");
    if (entry.request.auto === true) {
      this.autoClose = setTimeout(() => {
        if (this.open === entry) this.close();
      }, AUTO_CLOSE_MS);
      return;
    }
    this.offerClose();
  }

  // No word from the back end by the deadline: nothing waits for an answer any more.
  private timedOut(entry: Entry): void {
    if (entry.request.auto === true) {
      this.close();
      return;
    }
    this.stopTimers();
    this.setStatus(TIMED_OUT);
    setPresence(null, "computer");
    this.offerClose();
  }

  // In place of the buttons and the countdown, and of a checkbox nobody can tick any more.
  private offerClose(): void {
    const { actions, understand } = this.parts();
    understand?.remove();
    if (!actions) return;
    actions.innerHTML = `<button type="button" class="btn primary" id="cmodal-close">Close</button>`;
    const closeButton = actions.querySelector<HTMLButtonElement>("#cmodal-close")!;
    closeButton.addEventListener("click", () => this.close());
    closeButton.focus();
  }

  private show(entry: Entry): void {
    const root = this.container();
    if (!root) return;
    const r = entry.request;
    this.open = entry;
    const auto = r.auto === true;
    setPresence(auto ? "working" : "waiting", "computer");
    const name = byId("agent")?.textContent?.trim() || "Kelvo";
    const risky = typeof r.risky === "string" && r.risky !== "" ? r.risky : "";
    const reason = r.reason ?? "";
    // Every text of the task is shown in its visible form: what the card says is what runs.
    const detail = typeof r.detail === "string" && visibleText(r.detail).trim() !== "" ? visibleLines(r.detail) : null;
    root.innerHTML = `
<dialog class="cmodal" role="dialog" aria-labelledby="cmodal-title" tabindex="-1">
  <div class="cmodal-head"><strong id="cmodal-title">${visibleHtml(r.title)}</strong>${r.admin === true ? `<span class="badge">Administrator rights</span>` : ""}</div>
  <p class="muted small">${visibleHtml(`${name} ${kindPhrase(r.kind)}`)}</p>
  ${reason !== "" ? `<div class="cmodal-reason">${renderMarkdown(visibleText(reason))}</div>` : ""}
  ${detail ? `<pre class="cmodal-detail" tabindex="0" aria-describedby="cmodal-lines">${detail.html}</pre><p class="cmodal-lines muted small" id="cmodal-lines" hidden></p>` : ""}
  ${risky !== "" ? `<div class="cmodal-risk"><p>⚠ ${visibleHtml(risky)}</p><label class="toggle cmodal-understand"><input type="checkbox" id="cmodal-understand"><span>I understand what this does</span></label></div>` : ""}
  <p class="cmodal-status small" role="status"${auto ? "" : " hidden"}>${auto ? "Checking system health…" : ""}</p>
  ${
    auto
      ? `<div class="cmodal-actions row"></div>`
      : `<div class="cmodal-actions row"><button type="button" class="btn primary" id="cmodal-approve"${risky !== "" ? " disabled" : ""}>Approve</button><button type="button" class="btn" id="cmodal-deny">Deny</button><span class="muted small" id="cmodal-countdown"></span></div>`
  }
</dialog>`;
    const dialog = root.querySelector<HTMLDialogElement>(".cmodal")!;
    // Escape belongs to "Deny", never to the browser's own closing of the dialog.
    dialog.addEventListener("cancel", (event) => event.preventDefault());
    dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      const deny = root.querySelector<HTMLButtonElement>("#cmodal-deny");
      if (deny && !deny.disabled) deny.click();
    });
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
    dialog.focus();
    if (detail) this.followLines(detail.lines);

    if (auto) this.addClose();
    if (FINAL.has(entry.state)) this.showFinal(entry, false);
    else if (entry.state === "running") this.showRunning();
    else if (Date.now() >= entry.deadline) this.timedOut(entry);
    else {
      if (!auto) this.wire(entry, root);
      this.late = setTimeout(() => {
        if (this.open === entry && entry.state === "waiting") this.timedOut(entry);
      }, entry.deadline - Date.now() + LATE_MS);
    }
  }

  // Keeps the note under the open request's command true to what its box shows, as it scrolls
  // and as the window's size changes.
  private followLines(lines: number): void {
    const box = this.parts().root?.querySelector<HTMLElement>(".cmodal-detail");
    const note = this.parts().root?.querySelector<HTMLElement>("#cmodal-lines");
    if (!box || !note) return;
    const draw = () => {
      const above = box.scrollTop >= 1;
      const below = box.scrollTop + box.clientHeight < box.scrollHeight - 1;
      note.textContent = linesNote(lines, above, below);
      note.hidden = note.textContent === "";
    };
    box.addEventListener("scroll", draw);
    if (typeof ResizeObserver === "function") {
      this.resized = new ResizeObserver(draw);
      this.resized.observe(box);
    }
    draw();
  }

  // The buttons, the checkbox and the countdown of a request that waits for an answer.
  private wire(entry: Entry, root: HTMLElement): void {
    const r = entry.request;
    const approve = root.querySelector<HTMLButtonElement>("#cmodal-approve")!;
    const deny = root.querySelector<HTMLButtonElement>("#cmodal-deny")!;
    const understand = root.querySelector<HTMLInputElement>("#cmodal-understand");
    understand?.addEventListener("change", () => (approve.disabled = !understand.checked));
    const answer = (text: string, send: (id: string, token: string) => Promise<unknown>) => {
      approve.disabled = true;
      deny.disabled = true;
      if (understand) understand.disabled = true;
      this.setStatus(text);
      this.addClose();
      send(r.id, typeof r.token === "string" ? r.token : "").catch((e) => showToast(errorText(e), true));
    };
    approve.addEventListener("click", () => {
      setPresence("working", "computer");
      answer("Running…", api.approveTask);
    });
    deny.addEventListener("click", () => {
      this.parts().understand?.remove();
      answer("Declining…", api.denyTask);
    });
    const countdown = root.querySelector<HTMLElement>("#cmodal-countdown")!;
    const tick = () => {
      const text = countdownText(entry.deadline, Date.now());
      if (this.open === entry) countdown.textContent = text;
      if (text === "") this.stopCountdown();
    };
    this.countdown = setInterval(tick, 1000);
    tick();
  }
}
