// The chat of MainView: the log, the composer with its attachments and links, streamed
// replies with Stop and Regenerate, approval cards, history, and what the voice side does to
// the log and the buttons.
import * as api from "../bridge";
import type { ChatReply, PendingAction } from "../bridge";
import { onEvent } from "../bridge";
import { approvalTitle, summaryLines, wasDeclined } from "../approval";
import { readConversation } from "../conversation";
import {
  MAX_MESSAGE,
  addFiles,
  addLinks,
  fileChipTitle,
  pastedImageName,
  pastedLinks,
  tooLongText,
  type PendingFile,
} from "../attachments";
import { renderMarkdown } from "../markdown";
import { flashReaction, setPresence } from "../presence";
import { showToast } from "../toast";
import { byId, errorText, escapeHtml, newRequestId, withoutScheme } from "../util";

const ATTACHED_ONLY = "Take a look at what I've attached.";
const UNREADABLE_CONVERSATION = "Couldn't read that conversation.";
// How close to its end the log counts as showing its end.
const END_SLACK_PX = 24;
const THINKING = `<span class="dots" role="img" aria-label="Kelvo is thinking"><i></i><i></i><i></i></span>`;

interface PendingReply {
  id: string;
  bubble: HTMLElement;
  text: string;
  stopped: boolean;
  off: (() => void) | null;
}

function readBase64(file: File, name: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(new Error(`Couldn't read ${name}.`));
    reader.readAsDataURL(file);
  });
}

export class Chat {
  private current: PendingReply | null = null;
  private busy = false;
  private voiceTurnId: string | null = null;
  private files: PendingFile[] = [];
  private links: string[] = [];
  private pastedImages = 0;
  // Counts the changes to the log (a bubble added, the log replaced, an approval started): a
  // conversation whose answer arrives after another change is not shown.
  private logChanges = 0;
  // The log shows its end (false once the user scrolls up): growth keeps it there.
  private atEnd = true;
  private lastScrollTop = 0;
  private readonly observers: Array<MutationObserver | ResizeObserver> = [];

  private readonly shell = byId("shell")!;
  private readonly log = byId("log")!;
  private readonly msg = byId<HTMLTextAreaElement>("msg")!;
  private readonly chips = byId("chips")!;
  private readonly input = byId<HTMLInputElement>("files")!;
  private readonly stopButton = byId<HTMLButtonElement>("stop-run")!;
  private readonly mic = byId<HTMLButtonElement>("mic")!;
  private readonly history = byId("chat-history")!;

  // redrawStatus draws the last voice status again once a request ends.
  constructor(private readonly redrawStatus: () => void) {
    byId("composer")!.addEventListener("submit", (e) => {
      e.preventDefault();
      void this.sendMessage();
    });
    this.msg.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
        e.preventDefault();
        void this.sendMessage();
      }
    });
    this.msg.addEventListener("input", () => this.resize());
    this.msg.addEventListener("paste", (e) => this.onPaste(e));
    byId("attach")!.addEventListener("click", () => this.input.click());
    this.input.addEventListener("change", () => {
      this.takeFiles([...(this.input.files ?? [])]);
      this.input.value = "";
      this.msg.focus();
    });
    this.chips.addEventListener("click", (e) => this.onChipClick(e));
    this.stopButton.addEventListener("click", () => this.onStop());
    this.mic.addEventListener("click", () => void this.onMic());
    this.log.addEventListener("click", (e) => this.onLogClick(e));
    byId("history")!.addEventListener("click", () => void this.toggleHistory());
    this.history.addEventListener("click", (e) => this.onHistoryClick(e));
    byId("new")!.addEventListener("click", () => void this.newConversation());
    this.followLogEnd();
  }

  // True while a send, regeneration or approval runs.
  get running(): boolean {
    return this.busy;
  }

  // Subscriptions to the voice side's events.
  subscriptions(): Array<Promise<() => void>> {
    return [
      onEvent<{ state?: string }>("listen-state", (p) => this.onListenState(p?.state ?? "idle")),
      onEvent<{ request_id?: string }>("voice-turn-started", (p) => {
        this.voiceTurnId = p?.request_id ?? null;
      }),
      onEvent<ChatReply & { request_id?: string; transcript?: string }>("voice-result", (p) => this.onVoiceResult(p)),
      onEvent<{ message?: string }>("voice-error", (p) => {
        showToast(String(p?.message ?? ""), true);
        flashReaction("error");
      }),
    ];
  }

  // Stops the running reply when the view goes away.
  dispose(): void {
    this.stopReply().catch(() => undefined);
    for (const observer of this.observers.splice(0)) observer.disconnect();
  }

  focus(): void {
    this.msg.focus();
  }

  // --- log ---

  addBubble(kind: "me" | "kelvo", html: string): HTMLElement {
    this.log.querySelector(".empty")?.remove();
    this.shell.classList.add("has-messages");
    const bubble = document.createElement("div");
    bubble.className = `msg ${kind}`;
    bubble.innerHTML = html;
    this.log.append(bubble);
    this.logChanges += 1;
    this.scrollToEnd();
    return bubble;
  }

  // Replaces everything in the log; the approval cards that leave it stop waiting.
  private replaceLog(html: string): void {
    for (const card of this.log.querySelectorAll<HTMLElement>("[data-presence-source]")) {
      setPresence(null, card.dataset.presenceSource);
    }
    this.log.innerHTML = html;
    this.logChanges += 1;
  }

  private scrollToEnd(): void {
    this.log.scrollTop = this.log.scrollHeight;
    this.atEnd = true;
  }

  // Whatever changes in the log (a streamed word, "Stopped", an approval's result) or makes
  // it smaller (a toast, the chips) keeps its end in view, unless the user scrolled up.
  private followLogEnd(): void {
    // Only a move up leaves the end: a scroll event may come late, after the log has already
    // grown or shrunk, and must not read that as the user's choice.
    this.log.addEventListener("scroll", () => {
      const top = this.log.scrollTop;
      if (this.log.scrollHeight - top - this.log.clientHeight <= END_SLACK_PX) this.atEnd = true;
      else if (top < this.lastScrollTop) this.atEnd = false;
      this.lastScrollTop = top;
    });
    const follow = () => {
      if (this.atEnd) this.scrollToEnd();
    };
    const changes = new MutationObserver(follow);
    changes.observe(this.log, { childList: true, subtree: true, characterData: true });
    this.observers.push(changes);
    if (typeof ResizeObserver !== "undefined") {
      const size = new ResizeObserver(follow);
      size.observe(this.log);
      this.observers.push(size);
    }
  }

  private isLive(reply: PendingReply): boolean {
    return this.current === reply && !reply.stopped;
  }

  private showStop(shown: boolean): void {
    this.stopButton.hidden = !shown;
  }

  private resize(): void {
    this.msg.style.height = "auto";
    this.msg.style.height = `${Math.min(this.msg.scrollHeight, 140)}px`;
  }

  // --- attachments and links ---

  private takeFiles(files: File[]): void {
    for (const problem of addFiles(this.files, files)) showToast(problem, true);
    this.drawChips();
  }

  private takeLinks(links: string[]): void {
    const problem = addLinks(this.links, links);
    if (problem) showToast(problem, true);
    this.drawChips();
  }

  private drawChips(): void {
    const chip = (kind: string, index: number, title: string, name: string) =>
      `<span class="chip" role="listitem" title="${escapeHtml(title)}"><span class="chip-name">${escapeHtml(name)}</span>` +
      `<button type="button" class="chip-x" data-kind="${kind}" data-index="${index}" aria-label="Remove ${escapeHtml(name)}">✕</button></span>`;
    this.chips.innerHTML =
      this.files.map((f, i) => chip("file", i, fileChipTitle(f.name, f.file.size), f.name)).join("") +
      this.links.map((l, i) => chip("link", i, l, withoutScheme(l))).join("");
    this.chips.hidden = this.files.length + this.links.length === 0;
  }

  private onChipClick(event: Event): void {
    const button = (event.target as Element).closest<HTMLElement>(".chip-x");
    if (!button) return;
    const index = Number(button.dataset.index);
    if (button.dataset.kind === "file") this.files.splice(index, 1);
    else this.links.splice(index, 1);
    this.drawChips();
    this.msg.focus();
  }

  private onPaste(event: ClipboardEvent): void {
    const data = event.clipboardData;
    if (!data) return;
    const images = [...data.files].filter((f) => f.type.startsWith("image/"));
    if (images.length > 0) {
      event.preventDefault();
      this.takeFiles(
        images.map((f) => new File([f], pastedImageName(++this.pastedImages, f.type), { type: f.type })),
      );
      return;
    }
    const links = pastedLinks(data.getData("text/plain"));
    if (links) {
      event.preventDefault();
      this.takeLinks(links);
    }
  }

  // --- sending ---

  async sendMessage(): Promise<void> {
    const text = this.msg.value.trim();
    if (!text && this.files.length === 0 && this.links.length === 0) return;
    if (text.length > MAX_MESSAGE) {
      showToast(tooLongText(text.length), true);
      return;
    }
    this.voiceTurnId = null;
    const previousStopped = this.stopReply();
    previousStopped.catch(() => undefined); // awaited below; its failure fails this send
    this.busy = true;
    setPresence(null, "rest");
    setPresence("thinking", "chat");

    const files = this.files.splice(0);
    const links = this.links.splice(0);
    this.drawChips();
    this.msg.value = "";
    this.resize();

    const sent = [...files.map((f) => f.name), ...links];
    const attachmentRow = sent.length
      ? `<div class="att-list">${sent.map((n) => `<span class="chip">${escapeHtml(n)}</span>`).join("")}</div>`
      : "";
    this.addBubble("me", (text ? `<div class="msg-text">${escapeHtml(text)}</div>` : "") + attachmentRow);
    const reply: PendingReply = { id: newRequestId(), bubble: this.addBubble("kelvo", THINKING), text: "", stopped: false, off: null };
    this.current = reply;
    this.showStop(true);

    try {
      await previousStopped;
      await api.cancelListening();
      await api.stopSpeaking();
      if (reply.stopped) return;
      reply.off = await onEvent<{ request_id?: string; event?: { type?: string; delta?: string; text?: string } }>(
        "chat-progress",
        (p) => this.onProgress(reply, p),
      );
      if (reply.stopped) return;
      const attachments = await Promise.all(
        files.map(async (f) => ({ name: f.name, mime: f.mime, data_b64: await readBase64(f.file, f.name) })),
      );
      if (reply.stopped) return;
      const result = await api.chat(text || ATTACHED_ONLY, attachments, links, reply.id);
      if (this.isLive(reply)) {
        reply.bubble.remove();
        this.showReply(result);
        flashReaction("success");
      }
    } catch (error) {
      if (this.isLive(reply)) {
        reply.bubble.remove();
        showToast(errorText(error), true);
        flashReaction("error");
        if (this.msg.value === "") {
          this.msg.value = text;
          this.resize();
        }
        if (this.files.length === 0 && this.links.length === 0) {
          this.files.push(...files);
          this.links.push(...links);
          this.drawChips();
        }
      }
    } finally {
      reply.off?.();
      if (this.current === reply) {
        this.current = null;
        this.showStop(false);
        this.busy = false;
        setPresence(null, "chat");
        this.redrawStatus();
        this.msg.focus();
      }
    }
  }

  private onProgress(
    reply: PendingReply,
    payload: { request_id?: string; event?: { type?: string; delta?: string; text?: string } } | null,
  ): void {
    if (payload?.request_id !== reply.id || !this.isLive(reply)) return;
    const event = payload.event;
    if (event?.type === "text") {
      reply.text += typeof event.delta === "string" ? event.delta : "";
      reply.bubble.innerHTML = renderMarkdown(reply.text);
    } else if (event?.type === "status") {
      reply.text = "";
      reply.bubble.textContent = typeof event.text === "string" && event.text ? event.text : "Working…";
    }
  }

  // Stops a reply: it never touches the log again; the server is told to stop too.
  stopReply(reply: PendingReply | null = this.current): Promise<void> {
    if (!reply || reply.stopped) return Promise.resolve();
    reply.stopped = true;
    reply.off?.();
    reply.off = null;
    reply.bubble.innerHTML = (reply.text ? renderMarkdown(reply.text) : "") + `<p class="muted small">Stopped</p>`;
    if (this.current === reply) {
      this.current = null;
      this.busy = false;
      this.showStop(false);
      setPresence(null, "chat");
    }
    return api.interruptChat(reply.id).then(
      () => undefined,
      (error) => {
        showToast("Reply stopped here, but server cancellation wasn’t confirmed. " + errorText(error), true);
        throw error;
      },
    );
  }

  private onStop(): void {
    this.voiceTurnId = null;
    this.stopReply().catch(() => undefined);
    api.cancelListening().catch(() => undefined);
    api.stopSpeaking().catch(() => undefined);
    this.msg.focus();
  }

  showReply(result: ChatReply): void {
    if (result.pending_action) {
      this.showApprovalCard(result.pending_action);
      return;
    }
    const reply = result.reply ?? "";
    const saved = (result.saved ?? []).map((s) => escapeHtml(s.title)).join(", ");
    for (const old of this.log.querySelectorAll("[data-regenerate]")) old.remove();
    const bubble = this.addBubble(
      "kelvo",
      renderMarkdown(reply) +
        `<div class="row small-gap msg-actions"><button type="button" class="btn small" data-copy-reply>Copy</button>` +
        `<button type="button" class="btn small" data-regenerate title="Rewrite the latest reply without repeating any actions">Regenerate</button></div>` +
        (saved ? `<p class="saved-note muted small">Saved to your knowledge: ${saved}</p>` : ""),
    );
    bubble.querySelector("[data-copy-reply]")!.addEventListener("click", () => {
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(reply))
        .then(
          () => showToast("Copied."),
          () => showToast("Couldn't copy.", true),
        );
    });
    const live = byId("reply-status");
    if (live) live.textContent = reply;
  }

  private onLogClick(event: Event): void {
    const button = (event.target as Element).closest<HTMLButtonElement>("[data-regenerate]");
    if (button) void this.regenerate(button);
  }

  private async regenerate(button: HTMLButtonElement): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    button.disabled = true;
    setPresence("thinking", "chat");
    const reply: PendingReply = { id: newRequestId(), bubble: this.addBubble("kelvo", "Rewriting…"), text: "", stopped: false, off: null };
    this.current = reply;
    this.showStop(true);
    try {
      const result = await api.regenerate(reply.id);
      if (this.isLive(reply)) {
        reply.bubble.remove();
        this.showReply(result);
      }
    } catch (error) {
      if (this.isLive(reply)) {
        reply.bubble.remove();
        showToast(errorText(error), true);
        button.disabled = false;
      }
    } finally {
      if (this.current === reply) {
        this.current = null;
        this.showStop(false);
        this.busy = false;
        setPresence(null, "chat");
        this.msg.focus();
      }
    }
  }

  // --- approvals ---

  showApprovalCard(action: PendingAction): void {
    const source = `approval:${action.action_id}`;
    setPresence("waiting", source);
    const lines = summaryLines(action.summary, action.action_id);
    const title = approvalTitle(action, lines);
    const rows = (action.lines ?? []).filter((r) => Array.isArray(r));
    const body = rows.length
      ? `<dl class="approve-lines">${rows.map((r) => `<dt>${escapeHtml(r[0] ?? "")}</dt><dd>${escapeHtml(r[1] ?? "")}</dd>`).join("")}</dl>`
      : `<p class="approve-text">${escapeHtml(lines.join("\n") || "Review the exact action in Activity.")}</p>`;
    const details = action.details
      ? `<details class="approve-details"><summary>Technical details</summary><pre>${escapeHtml(action.details)}</pre></details>`
      : "";
    const bubble = this.addBubble(
      "kelvo",
      `<div class="approve"><strong class="approve-state">Approval needed</strong>` +
        `<div class="approve-title">${escapeHtml(title)}</div>${body}${details}` +
        `<div class="row small-gap approve-row"><button type="button" class="btn primary small" data-approve>Approve</button>` +
        `<button type="button" class="btn small" data-decline>Decline</button></div></div>`,
    );
    bubble.dataset.presenceSource = source;
    const state = bubble.querySelector<HTMLElement>(".approve-state")!;
    const row = bubble.querySelector<HTMLElement>(".approve-row")!;
    const buttons = [...row.querySelectorAll<HTMLButtonElement>("button")];
    const enable = (on: boolean) => buttons.forEach((b) => (b.disabled = !on));

    bubble.querySelector("[data-decline]")!.addEventListener("click", async () => {
      enable(false);
      try {
        await api.decline(action.action_id);
        setPresence(null, source);
        state.textContent = "Declined";
        row.outerHTML = `<p class="muted small">Declined — Kelvo won't do it.</p>`;
        this.msg.focus();
      } catch (error) {
        showToast(errorText(error), true);
        enable(true);
      }
    });

    bubble.querySelector("[data-approve]")!.addEventListener("click", async () => {
      enable(false);
      this.logChanges += 1; // the card shows the approval's result
      const reply: PendingReply = { id: newRequestId(), bubble, text: "", stopped: false, off: null };
      const previousStopped = this.stopReply();
      previousStopped.catch(() => undefined);
      this.current = reply;
      this.busy = true;
      this.showStop(true);
      try {
        await previousStopped;
        if (reply.stopped) return;
        const answer = await api.confirm(action.action_id, reply.id);
        if (!this.isLive(reply)) return;
        setPresence(null, source);
        const declined = wasDeclined(answer.result);
        state.textContent = declined ? "Declined" : answer.executed ? "Action finished" : "Not completed";
        if (answer.executed && !declined) flashReaction("success");
        row.outerHTML = `<div class="approval-result">${declined ? "I won’t run that command." : renderMarkdown(answer.result)}</div>`;
        if (answer.pending_action) this.showApprovalCard(answer.pending_action);
      } catch (error) {
        if (!reply.stopped) showToast(errorText(error), true);
      } finally {
        setPresence(null, source);
        if (this.current === reply) {
          this.current = null;
          this.busy = false;
          this.showStop(false);
          this.msg.focus();
        }
      }
    });
  }

  // --- history and new conversation ---

  private async toggleHistory(): Promise<void> {
    if (this.busy) return;
    if (!this.history.hidden) {
      this.history.hidden = true;
      return;
    }
    try {
      const list = (await api.conversations())?.conversations ?? [];
      this.history.innerHTML = list.length
        ? `<div class="row small-gap history-row">${list
            .map(
              (c) =>
                `<button type="button" class="btn small" data-conversation="${escapeHtml(c.id)}">${escapeHtml(c.title || "Conversation")}</button>`,
            )
            .join("")}</div>`
        : `<p class="muted">No saved conversations yet.</p>`;
      this.history.hidden = false;
    } catch (error) {
      showToast(errorText(error), true);
    }
  }

  // The log is replaced only once the answer has been read, and only when nothing changed
  // the log meanwhile (a message sent, a reply, New conversation, a later choice): a choice
  // does nothing while a request runs, also when the request starts during the wait.
  private async onHistoryClick(event: Event): Promise<void> {
    const button = (event.target as Element).closest<HTMLElement>("[data-conversation]");
    if (!button || this.busy) return;
    const asked = ++this.logChanges;
    let answer: unknown;
    try {
      answer = await api.selectConversation(button.dataset.conversation ?? "");
    } catch (error) {
      showToast(errorText(error), true);
      return;
    }
    if (asked !== this.logChanges || this.busy) return;
    const conversation = readConversation(answer);
    if (!conversation) {
      showToast(UNREADABLE_CONVERSATION, true);
      return;
    }
    this.replaceLog("");
    this.history.hidden = true;
    for (const m of conversation.messages) {
      if (m.role === "user") this.addBubble("me", `<div class="msg-text">${escapeHtml(m.content)}</div>`);
      else this.addBubble("kelvo", renderMarkdown(m.content));
    }
    if (conversation.pending_action) this.showApprovalCard(conversation.pending_action);
  }

  private async newConversation(): Promise<void> {
    if (this.busy) return;
    try {
      await api.newConversation();
    } catch (error) {
      showToast(errorText(error), true);
      return;
    }
    this.shell.classList.remove("has-messages");
    this.replaceLog(`<div class="empty"><p class="lead" id="greet">New conversation.</p></div>`);
  }

  // --- voice ---

  private async onMic(): Promise<void> {
    this.voiceTurnId = null;
    try {
      await this.stopReply();
      if (this.mic.classList.contains("live")) {
        await api.cancelListening();
      } else {
        await api.stopSpeaking();
        await api.startListening();
      }
    } catch (error) {
      showToast(errorText(error), true);
    }
  }

  private onListenState(state: string): void {
    if (state === "listening") {
      this.voiceTurnId = null;
      this.stopReply().catch(() => undefined);
    }
    if (!this.current) this.showStop(state === "thinking" || state === "speaking");
    this.mic.classList.toggle("live", state === "listening");
    this.mic.classList.toggle("wait", state === "thinking" || state === "speaking");
    const label =
      state === "thinking" || state === "speaking"
        ? "Interrupt and talk"
        : state === "listening"
          ? "Cancel recording"
          : "Talk to Kelvo";
    this.mic.title = label;
    this.mic.setAttribute("aria-label", label);
    setPresence(state === "idle" ? null : state, "voice");
  }

  private onVoiceResult(payload: (ChatReply & { request_id?: string; transcript?: string }) | null): void {
    if (!payload) return;
    if (payload.request_id != null && payload.request_id !== this.voiceTurnId) return;
    if (payload.transcript) this.addBubble("me", `<div class="msg-text">${escapeHtml(payload.transcript)}</div>`);
    this.showReply(payload);
  }
}
