// The computer-task approval dialog: one open request at a time, the rest wait in order.
// The dialog takes the focus itself; "Approve" never gets it.
import * as api from "../bridge";
import { renderMarkdown } from "../markdown";
import { flashReaction, setPresence } from "../presence";
import { showToast } from "../toast";
import { byId, errorText, escapeHtml } from "../util";

export interface ApprovalRequest {
  id: string;
  kind: string;
  title: string;
  reason?: string | null;
  detail?: string | null;
  admin?: boolean;
  risky?: string | null;
  auto?: boolean;
  timeout_ms: number;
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

const FINAL = new Set(["done", "failed", "denied", "timeout"]);
export const AUTO_CLOSE_MS = 2500;

export class TaskApprovals {
  private open: ApprovalRequest | null = null;
  private queue: ApprovalRequest[] = [];
  private countdown: ReturnType<typeof setInterval> | undefined;
  private autoClose: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly container: () => HTMLElement | null) {}

  request(r: ApprovalRequest): void {
    if (this.open) this.queue.push(r);
    else this.show(r);
  }

  progress(p: TaskProgress): void {
    const r = this.open;
    if (!r || !p || p.id !== r.id) return;
    const root = this.container();
    const statusLine = root?.querySelector<HTMLElement>(".cmodal-status");
    if (!root || !statusLine) return;
    if (p.state === "running") {
      statusLine.hidden = false;
      statusLine.textContent = "Running…";
      return;
    }
    if (!FINAL.has(p.state)) return;
    statusLine.hidden = false;
    statusLine.textContent = p.summary ?? "";
    if (p.state === "done") flashReaction("success");
    if (p.state === "failed") flashReaction("error");
    setPresence(null, "computer");
    if (r.auto) {
      this.autoClose = setTimeout(() => {
        if (this.open === r) this.close();
      }, AUTO_CLOSE_MS);
      return;
    }
    this.stopCountdown();
    const actions = root.querySelector<HTMLElement>(".cmodal-actions");
    if (actions) {
      actions.innerHTML = `<button type="button" class="btn primary" id="cmodal-close">Close</button>`;
      const closeButton = actions.querySelector<HTMLButtonElement>("#cmodal-close")!;
      closeButton.addEventListener("click", () => this.close());
      closeButton.focus();
    }
  }

  // MainView's clean-up.
  dispose(): void {
    this.stopCountdown();
    clearTimeout(this.autoClose);
    this.open = null;
    this.queue = [];
  }

  private stopCountdown(): void {
    if (this.countdown !== undefined) clearInterval(this.countdown);
    this.countdown = undefined;
  }

  private close(): void {
    this.stopCountdown();
    clearTimeout(this.autoClose);
    this.open = null;
    setPresence(null, "computer");
    const root = this.container();
    if (root) root.innerHTML = "";
    const next = this.queue.shift();
    if (next) this.show(next);
  }

  private show(r: ApprovalRequest): void {
    const root = this.container();
    if (!root) return;
    this.open = r;
    const auto = r.auto === true;
    setPresence(auto ? "working" : "waiting", "computer");
    const name = byId("agent")?.textContent?.trim() || "Kelvo";
    const risky = typeof r.risky === "string" && r.risky !== "" ? r.risky : "";
    const reason = r.reason ?? "";
    const detail = r.detail ?? "";
    root.innerHTML = `
<div class="cmodal-backdrop"></div>
<div class="cmodal" role="dialog" aria-modal="true" aria-labelledby="cmodal-title" tabindex="-1">
  <div class="cmodal-head"><strong id="cmodal-title">${escapeHtml(r.title)}</strong>${r.admin === true ? `<span class="badge">Administrator rights</span>` : ""}</div>
  <p class="muted small">${escapeHtml(`${name} ${kindPhrase(r.kind)}`)}</p>
  ${reason !== "" ? `<div class="cmodal-reason">${renderMarkdown(reason)}</div>` : ""}
  ${detail !== "" ? `<pre class="cmodal-detail" tabindex="0">${escapeHtml(detail)}</pre>` : ""}
  ${risky !== "" ? `<div class="cmodal-risk"><p>⚠ ${escapeHtml(risky)}</p><label class="toggle"><input type="checkbox" id="cmodal-understand"><span>I understand what this does</span></label></div>` : ""}
  <p class="cmodal-status small" role="status"${auto ? "" : " hidden"}>${auto ? "Checking system health…" : ""}</p>
  ${
    auto
      ? ""
      : `<div class="cmodal-actions row"><button type="button" class="btn primary" id="cmodal-approve"${risky !== "" ? " disabled" : ""}>Approve</button><button type="button" class="btn" id="cmodal-deny">Deny</button><span class="muted small" id="cmodal-countdown"></span></div>`
  }
</div>`;
    const dialog = root.querySelector<HTMLElement>(".cmodal")!;
    const status = root.querySelector<HTMLElement>(".cmodal-status")!;
    dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      const deny = root.querySelector<HTMLButtonElement>("#cmodal-deny");
      if (deny && !deny.disabled) {
        event.preventDefault();
        deny.click();
      }
    });
    if (!auto) {
      const approve = root.querySelector<HTMLButtonElement>("#cmodal-approve")!;
      const deny = root.querySelector<HTMLButtonElement>("#cmodal-deny")!;
      const understand = root.querySelector<HTMLInputElement>("#cmodal-understand");
      understand?.addEventListener("change", () => (approve.disabled = !understand.checked));
      const answer = (text: string, send: (id: string) => Promise<unknown>) => {
        approve.disabled = true;
        deny.disabled = true;
        if (understand) understand.disabled = true;
        status.hidden = false;
        status.textContent = text;
        send(r.id).catch((e) => showToast(errorText(e), true));
      };
      approve.addEventListener("click", () => {
        setPresence("working", "computer");
        answer("Running…", api.approveTask);
      });
      deny.addEventListener("click", () => answer("Declining…", api.denyTask));
      const deadline = Date.now() + r.timeout_ms;
      const countdown = root.querySelector<HTMLElement>("#cmodal-countdown")!;
      const tick = () => {
        const text = countdownText(deadline, Date.now());
        if (this.open === r) countdown.textContent = text;
        if (text === "") this.stopCountdown();
      };
      this.countdown = setInterval(tick, 1000);
      tick();
    }
    dialog.focus();
  }
}
