// The meeting bar: a running recording with its clock and Stop, or the saving that follows;
// and the header's meeting-notes button.
import * as api from "../bridge";
import type { MeetingState } from "../bridge";
import { setPresence } from "../presence";
import { showToast } from "../toast";
import { byId, errorText } from "../util";

// Whole seconds as minutes, a colon and two-digit seconds (4503 s -> "75:03").
export function elapsedText(startedMs: number | null | undefined, now: number): string {
  const seconds = typeof startedMs === "number" ? Math.max(0, Math.floor((now - startedMs) / 1000)) : 0;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

const MIC_ONLY = "Recording your microphone only. On calls, use speakers, or send Kelvo into the call from the dashboard.";

export class MeetingBar {
  private clock: ReturnType<typeof setInterval> | undefined;

  draw(m: MeetingState | null): void {
    if (!m) return;
    setPresence(m.active ? "listening" : m.saving ? "writing" : null, "meeting");
    this.stop();
    byId("notes")?.classList.toggle("live", m.active === true);
    const bar = byId("meetbar");
    if (!bar) return;
    if (m.active) {
      bar.hidden = false;
      if (m.system_audio === false) bar.title = MIC_ONLY;
      else bar.removeAttribute("title");
      bar.innerHTML = `<span class="dot rec"></span><div class="meet-text"><strong>Taking notes</strong><span class="muted small" id="meet-clock"></span></div><button type="button" class="btn small" id="meet-stop">Stop</button>`;
      bar.querySelector("#meet-stop")!.addEventListener("click", () => api.stopMeeting().catch(() => undefined));
      // Only the clock's text changes every second, so the focus and a click on Stop survive it.
      const clock = bar.querySelector<HTMLElement>("#meet-clock")!;
      const tick = () => {
        clock.textContent = `${m.title || "Meeting"} · ${elapsedText(m.started_ms, Date.now())}`;
      };
      tick();
      this.clock = setInterval(tick, 1000);
    } else if (m.saving) {
      bar.hidden = false;
      bar.removeAttribute("title");
      bar.innerHTML = `<span class="dot"></span><div class="meet-text"><strong>Saving the recording</strong><span class="muted small">Kelvo writes the notes next.</span></div>`;
    } else {
      bar.hidden = true;
      bar.removeAttribute("title");
      bar.innerHTML = "";
      if (m.error) showToast(m.error, true);
    }
  }

  // Stops the one-second clock.
  stop(): void {
    if (this.clock !== undefined) clearInterval(this.clock);
    this.clock = undefined;
  }
}

// The header button: stops a running meeting, else starts one without a title.
export async function toggleMeeting(): Promise<void> {
  try {
    const state = await api.meetingState();
    if (state?.active) await api.stopMeeting();
    else await api.startMeeting(null);
  } catch (e) {
    showToast(errorText(e), true);
  }
}
