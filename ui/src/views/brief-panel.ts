// The brief panel: the newest brief or news item, read aloud on request, with the actions its
// kind offers.
import * as api from "../bridge";
import type { Brief } from "../bridge";
import { renderMarkdown } from "../markdown";
import { showToast } from "../toast";
import { byId, errorText, escapeHtml } from "../util";

// The meeting title an agenda brief suggests: its first line (whatever the line ends) without a
// leading "Agenda for" as a whole word and the white space after it.
export function agendaTitle(text: string): string {
  const first = text.split(/\r\n|\r|\n/)[0] ?? "";
  return first.replace(/^agenda for(?![\p{L}\p{N}_])\s*/iu, "");
}

const toastError = (e: unknown) => showToast(errorText(e), true);

function readAloudMarkup(state: string): string {
  let main: string;
  if (state === "stopped") main = `<button type="button" class="btn small primary" data-act="speak" aria-label="Read this brief aloud">Read aloud</button>`;
  else if (state === "loading") main = `<button type="button" class="btn small" disabled aria-label="Loading the audio">Loading…</button>`;
  else if (state === "paused") main = `<button type="button" class="btn small primary" data-act="resume" aria-label="Resume reading aloud">Resume</button>`;
  else main = `<button type="button" class="btn small primary" data-act="pause" aria-label="Pause reading aloud">Pause</button>`;
  const stop = state === "stopped" ? "" : `<button type="button" class="btn small" data-act="stop" aria-label="Stop reading aloud">Stop</button>`;
  return main + stop;
}

export class BriefPanel {
  // The read-aloud state outlives a brief.
  private readState = "stopped";
  private brief: Brief | null = null;

  private slot(): HTMLElement | null {
    return byId("brief");
  }

  show(brief: Brief): void {
    const slot = this.slot();
    if (!slot || !brief) return;
    if (this.readState !== "stopped") api.stopSpeaking().catch(() => undefined);
    this.brief = brief;
    const at = new Date(brief.at);
    const when = Number.isNaN(at.getTime()) ? brief.at : at.toLocaleString();
    const kindButton =
      brief.kind === "meeting_agenda"
        ? `<button type="button" class="btn small" data-act="notes">Take notes</button>`
        : brief.kind === "news_alert"
          ? `<button type="button" class="btn small" data-act="later">Later</button>`
          : "";
    slot.innerHTML = `
<div class="brief-head"><strong>${escapeHtml(brief.title)}</strong> <span class="muted small">${escapeHtml(when)}</span></div>
<div class="brief-text">${renderMarkdown(brief.text)}</div>
<div class="row small-gap brief-actions"><span class="row small-gap" role="group" aria-label="Read aloud" id="brief-read">${readAloudMarkup(this.readState)}</span>${kindButton}<button type="button" class="btn small" data-act="dismiss">Dismiss</button></div>`;
    slot.hidden = false;
    slot.querySelector(".brief-actions")!.addEventListener("click", (event) => {
      const act = (event.target as HTMLElement).closest<HTMLElement>("[data-act]")?.dataset.act;
      if (act) this.act(act, brief);
    });
  }

  readAloud(state: string): void {
    this.readState = typeof state === "string" ? state : "stopped";
    const group = byId("brief-read");
    if (!group || this.slot()?.hidden) return;
    const hadFocus = group.contains(document.activeElement);
    group.innerHTML = readAloudMarkup(this.readState);
    if (hadFocus) group.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  }

  close(): void {
    const slot = this.slot();
    if (slot) {
      slot.hidden = true;
      slot.innerHTML = "";
    }
    this.brief = null;
    if (this.readState !== "stopped") api.stopSpeaking().catch(() => undefined);
  }

  private act(act: string, brief: Brief): void {
    if (this.brief !== brief) return;
    switch (act) {
      case "speak":
        api.speakText(brief.text).catch(toastError);
        break;
      case "pause":
        api.pauseSpeaking().catch(toastError);
        break;
      case "resume":
        api.resumeSpeaking().catch(toastError);
        break;
      case "stop":
        api.stopSpeaking().catch(toastError);
        break;
      case "notes":
        api.startMeeting(agendaTitle(brief.text)).then(() => {
          if (this.brief === brief) this.close();
        }, toastError);
        break;
      case "later":
        api.newsLater(brief.id).then((text) => {
          showToast(String(text ?? ""));
          if (this.brief === brief) this.close();
        }, toastError);
        break;
      case "dismiss":
        this.close();
        break;
    }
  }
}
