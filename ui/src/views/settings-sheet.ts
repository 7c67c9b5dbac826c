// SettingsSheet: the side sheet of MainView. Every control calls one back-end command and
// shows the back end's refusal where the control is.
import * as api from "../bridge";
import type { AudioDevices, Languages, Prefs, ShortcutNote, VoiceStatus } from "../bridge";
import { onEvent } from "../bridge";
import { activityLabel, deviceOptionsMarkup, levelPercent, voiceFilesView, wakeOption } from "../settings/logic";
import type { AudioDevice } from "../settings/logic";
import { holdFocus } from "../modal-focus";
import { followShortcutNotes } from "../shortcut-note";
import { errorText, escapeHtml, visibleHtml } from "../util";
import { appearanceMarkup, startAppearanceSection } from "./appearance-section";
import { startVoiceSection, voiceSectionMarkup } from "./voice-section";

const RESET_PHRASE = "RESET THIS COMPUTER";
const DEFAULT_THRESHOLD = 400;

const MODES: Array<{ value: string; label: string; hint: string }> = [
  { value: "push", label: "Push-to-talk", hint: "Click the mic or press the shortcut each time." },
  { value: "wake", label: "", hint: "" },
  {
    value: "handsfree",
    label: "Hands-free",
    hint: "Kelvo listens whenever you speak. Best in a quiet room. After “that's all” it pauses until you call it by name or press the shortcut.",
  },
];

// The microphone test's stop function: one for the whole page.
let stopMicTest: (() => void) | null = null;

// The open sheet's close function, so that a second opening closes the first.
let closeOpen: (() => void) | null = null;

export function closeSettings(): void {
  closeOpen?.();
}

function toggle(id: string, label: string, checked: boolean, note = "", disabled = false): string {
  const extra = note ? `<span class="muted small">${escapeHtml(note)}</span>` : "";
  return `<label class="toggle${note ? " computer-toggle" : ""}"><input type="checkbox" role="switch" id="${id}"${checked ? " checked" : ""}${disabled ? " disabled" : ""}><span class="toggle-text"><span>${escapeHtml(label)}</span>${extra}</span></label>`;
}

function markup(prefs: Prefs, serverUrl: string, name: string): string {
  const wake = wakeOption("");
  const modes = MODES.map((m) => {
    const label = m.value === "wake" ? wake.label : m.label;
    const hint = m.value === "wake" ? wake.hint : m.hint;
    return `<label class="mode"><input type="radio" name="mode" value="${m.value}"${prefs.voice_mode === m.value ? " checked" : ""}><span><span class="mode-label">${escapeHtml(label)}</span><span class="muted small mode-hint">${escapeHtml(hint)}</span></span></label>`;
  }).join("");
  const computerOn = prefs.computer_access === true;
  return `
<div class="sheet-backdrop" id="sheet-backdrop"></div>
<aside class="sheet" id="sheet" role="dialog" aria-modal="true" aria-label="Settings" tabindex="-1">
  <div class="sheet-head"><h2>Settings</h2><button type="button" class="iconbtn round" id="sheet-close" aria-label="Close settings">✕</button></div>
  <fieldset class="modes"><legend>How you talk to Kelvo</legend>
    ${modes}
    <div class="voice-files" id="voice-files" hidden>
      <p class="small" id="voice-files-msg"></p>
      <button type="button" class="btn small" id="voice-files-get">Download voice files (about 50 MB)</button>
      <div class="meter" id="voice-files-bar" hidden><div class="meter-bar" style="width:0%"></div></div>
    </div>
    <p class="muted small">After Kelvo answers, it keeps listening for a few seconds so you can reply. Say “that's all” to end the conversation, or “stop listening” to pause Kelvo until you press the shortcut or the mic.</p>
  </fieldset>
  <fieldset class="langs"><legend>Languages you speak</legend>
    <p class="muted small" id="langs-msg">Loading…</p>
    <div class="row" id="langs" role="group" aria-label="Languages"></div>
  </fieldset>
  ${toggle("pref-speak", "Speak replies out loud", prefs.speak_replies === true)}
  ${toggle("pref-autostart", "Start Kelvo when I log in", prefs.autostart === true)}
  <p class="muted small" id="devices-msg" role="status" hidden></p>
  <label class="field">Microphone<select id="pref-input">${deviceOptionsMarkup(null, prefs.input_device as string | null)}</select></label>
  <div class="row small-gap"><button type="button" class="btn small" id="mic-test">Test microphone</button></div>
  <div class="meter" id="mic-meter" hidden><div class="meter-bar" id="mic-bar"></div><div class="meter-mark" id="mic-mark"></div></div>
  <p class="muted small" id="mic-hint" hidden></p>
  <label class="field">Speaker<select id="pref-output">${deviceOptionsMarkup(null, prefs.output_device as string | null)}</select></label>
  <label class="field">Talk shortcut<input type="text" id="pref-hotkey" spellcheck="false" value="${escapeHtml(prefs.hotkey)}"></label>
  <p class="muted small">e.g. CommandOrControl+Shift+Space. Applies when you leave the box.</p>
  <p class="muted small" id="hotkey-note" role="status" hidden></p>
  <button type="button" class="btn small" id="hotkey-ask" hidden>Ask your desktop again</button>
  <p class="error" id="sheet-error" role="alert" hidden></p>
  <hr>
  ${voiceSectionMarkup()}
  <hr>
  ${appearanceMarkup()}
  <hr>
  <h3>Computer access</h3>
  ${toggle("pref-computer", `Let ${name} check and fix this computer`, computerOn, "It can check system health and run commands to fix problems. Every command waits for your approval here first.")}
  ${toggle("pref-data", `Let ${name} read my files and learn from them`, prefs.data_access === true, "A separate permission: looking through folders and files when you ask, and learning how you work from your app and folder names. You approve each one.", !computerOn)}
  ${toggle("pref-checks", "Run system health checks without asking", prefs.auto_approve_checks === true, "Only read-only checks (memory, disk, what's running). Commands and files always ask.", !computerOn)}
  <div class="computer-log" id="activity" hidden></div>
  <hr>
  <p class="small">Signed in to ${escapeHtml(serverUrl)}</p>
  <button type="button" class="btn" id="sign-out">Sign out</button>
  <h3>Reset this computer</h3>
  <p class="muted small">Sign out and remove local settings, voice files and saved audio. Kelvo will restart. Server data is managed in dashboard Settings.</p>
  <label class="field">Type ${RESET_PHRASE}<input type="text" id="reset-phrase" autocomplete="off" spellcheck="false"></label>
  <button type="button" class="btn danger" id="reset" disabled>Reset this computer</button>
</aside>`;
}

// Opens the sheet in the container; resolves once it is drawn (or left closed when the
// preferences cannot be read). The device lists do not hold it up: a sound server that is slow
// or gone fills them later, or puts its failure where they are.
export async function openSettings(container: HTMLElement, serverUrl: string): Promise<void> {
  closeSettings();
  const devicesAnswer = api.audioDevices();
  devicesAnswer.catch(() => undefined);
  const [prefsResult] = await Promise.allSettled([api.getPrefs()]);
  api.userInfo().catch(() => undefined);
  if (prefsResult.status === "rejected" || !prefsResult.value) return;
  closeSettings();
  const prefs = prefsResult.value;
  const name = typeof prefs.agent_name === "string" && prefs.agent_name !== "" ? prefs.agent_name : "Kelvo";

  let closed = false;
  const cleanups: Array<() => void> = [];
  let releaseFocus = () => {};
  const close = () => {
    if (closed) return;
    closed = true;
    if (closeOpen === close) closeOpen = null;
    stopMicTest?.();
    for (const cleanup of cleanups.splice(0)) cleanup();
    container.innerHTML = "";
    releaseFocus();
  };
  closeOpen = close;
  container.innerHTML = markup(prefs, serverUrl, name);
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => container.querySelector<T>(`#${id}`)!;
  releaseFocus = holdFocus($("sheet"));
  $("sheet-close").addEventListener("click", close);
  $("sheet-backdrop").addEventListener("click", close);

  cleanups.push(startVoiceSection(container, name));
  startAppearanceSection(container, serverUrl, name, () => !closed);

  const sheetError = $("sheet-error");
  // Runs a change through the error paragraph: true when it went through.
  const throughError = async (work: () => Promise<unknown>, undo: () => void): Promise<boolean> => {
    sheetError.hidden = true;
    try {
      await work();
      return true;
    } catch (e) {
      undo();
      sheetError.textContent = errorText(e);
      sheetError.hidden = false;
      return false;
    }
  };

  // Voice modes and the voice-files block.
  for (const radio of container.querySelectorAll<HTMLInputElement>('input[name="mode"]')) {
    radio.addEventListener("change", () => {
      if (radio.checked) api.setVoiceMode(radio.value).catch((e) => alert(errorText(e)));
    });
  }
  const drawFiles = (s: VoiceStatus | null) => {
    if (!s || closed) return;
    const view = voiceFilesView(s);
    $("voice-files").hidden = !view.shown;
    $("voice-files-get").hidden = !view.button;
    $("voice-files-bar").hidden = !view.bar;
    $("voice-files-msg").textContent = view.message;
    if (s.wake_phrase) {
      const option = wakeOption(s.wake_phrase);
      const wake = container.querySelector('input[value="wake"]')!.closest("label")!;
      wake.querySelector(".mode-label")!.textContent = option.label;
      wake.querySelector(".mode-hint")!.textContent = option.hint;
    }
  };
  const filesBar = () => $("voice-files-bar").querySelector<HTMLElement>(".meter-bar")!;
  $("voice-files-get").addEventListener("click", () => {
    $("voice-files-get").hidden = true;
    $("voice-files-bar").hidden = false;
    filesBar().style.width = "0%";
    api.prepareVoice().catch((e) => {
      if (closed) return;
      $("voice-files-msg").textContent = errorText(e);
      $("voice-files-get").hidden = false;
      $("voice-files-bar").hidden = true;
    });
  });
  const onAssets = (p: { stage?: string; pct?: number }) => {
    if (closed) return;
    $("voice-files-bar").hidden = false;
    filesBar().style.width = `${Number(p?.pct) || 0}%`;
    $("voice-files-msg").textContent = p?.stage ?? "";
  };

  // Languages. Answers may come back out of order: only the newest choice's answer is drawn,
  // and only its failure puts a chip back. The chips are ticked in place, so the one the user
  // just ticked keeps the focus; only other options make new chips.
  const langsMsg = $("langs-msg");
  let languageChoice = 0;
  let maxLanguages = 0;
  const chips = () => [...$("langs").querySelectorAll<HTMLInputElement>("input")];
  const drawLanguages = (langs: Languages) => {
    maxLanguages = langs.max;
    langsMsg.textContent = `${name} replies only in these, and follows you when you mix them. English if you pick none; up to ${langs.max}.`;
    const drawn = chips();
    if (drawn.length === langs.options.length && drawn.every((chip, i) => chip.value === langs.options[i])) {
      for (const chip of drawn) chip.checked = langs.languages.includes(chip.value);
      return;
    }
    $("langs").innerHTML = langs.options
      .map(
        (o) =>
          `<label class="chip-toggle"><input type="checkbox" value="${escapeHtml(o)}"${langs.languages.includes(o) ? " checked" : ""}><span>${escapeHtml(o)}</span></label>`,
      )
      .join("");
    for (const chip of chips()) {
      chip.addEventListener("change", () => {
        const chosen = chips()
          .filter((c) => c.checked)
          .map((c) => c.value);
        if (chosen.length > maxLanguages) {
          chip.checked = false;
          langsMsg.textContent = `Pick up to ${maxLanguages} languages.`;
          return;
        }
        const choice = ++languageChoice;
        const newest = () => !closed && choice === languageChoice;
        api.setLanguages(chosen).then(
          (next) => {
            if (newest()) drawLanguages(next);
          },
          (e) => {
            if (!newest()) return;
            chip.checked = !chip.checked;
            langsMsg.textContent = errorText(e);
          },
        );
      });
    }
  };

  // Switches through the error paragraph.
  for (const [id, field] of [
    ["pref-speak", "speak_replies"],
    ["pref-autostart", "autostart"],
  ] as const) {
    const box = $<HTMLInputElement>(id);
    box.addEventListener("change", () => {
      const on = box.checked;
      void throughError(
        () => api.setPrefs({ [field]: on }),
        () => (box.checked = !on),
      );
    });
  }

  // Talk shortcut: committed on leaving the field; Enter leaves it. Where the desktop owns the
  // keys, its note says how it triggers the shortcut (or that no shortcut works here), following
  // the desktop's answers as they come (`shortcut-note`): a note read is drawn only when no newer
  // one came meanwhile. Where the desktop declined or ended the shortcut, it may be asked again.
  const hotkey = $<HTMLInputElement>("pref-hotkey");
  const hotkeyNote = $<HTMLElement>("hotkey-note");
  const askAgain = $<HTMLButtonElement>("hotkey-ask");
  const drawNote = (n: ShortcutNote | null) => {
    if (closed) return;
    hotkeyNote.textContent = n?.note ?? "";
    hotkeyNote.hidden = !n?.note;
    askAgain.hidden = n?.ask_again !== true;
  };
  const notes = followShortcutNotes(drawNote);
  notes.subscribed.then(
    (off) => (closed ? off() : cleanups.push(off)),
    () => undefined,
  ).finally(() => void notes.read());
  askAgain.addEventListener("click", () => {
    void throughError(
      () => api.askShortcutAgain(),
      () => undefined,
    );
  });
  let savedHotkey = prefs.hotkey;
  hotkey.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      hotkey.blur();
    }
  });
  hotkey.addEventListener("change", () => {
    const text = hotkey.value.trim();
    if (text === "" || text === savedHotkey) {
      hotkey.value = savedHotkey;
      return;
    }
    void throughError(
      () => api.setPrefs({ hotkey: text }),
      () => (hotkey.value = savedHotkey),
    ).then((ok) => {
      if (!ok) return;
      savedHotkey = text;
      void notes.read();
    });
  });

  // Devices: the lists as the sound server gives them, keeping what is chosen meanwhile.
  const fillDevices = (select: HTMLSelectElement, devices: AudioDevice[] | null) => {
    select.innerHTML = deviceOptionsMarkup(devices, select.value);
    select.value = select.querySelector<HTMLOptionElement>("option[selected]")?.value ?? "";
  };
  for (const [id, field] of [
    ["pref-input", "input_device"],
    ["pref-output", "output_device"],
  ] as const) {
    const select = $<HTMLSelectElement>(id);
    select.value = select.querySelector<HTMLOptionElement>("option[selected]")?.value ?? "";
    select.addEventListener("change", () => {
      api.setPrefs({ [field]: select.value }).catch((e) => alert(errorText(e)));
    });
  }
  devicesAnswer.then(
    (devices: AudioDevices | null) => {
      if (closed) return;
      fillDevices($<HTMLSelectElement>("pref-input"), devices?.inputs ?? []);
      fillDevices($<HTMLSelectElement>("pref-output"), devices?.outputs ?? []);
    },
    (e) => {
      if (closed) return;
      const message = $("devices-msg");
      message.textContent = errorText(e);
      message.hidden = false;
    },
  );

  // Microphone test.
  const micButton = $("mic-test");
  micButton.addEventListener("click", () => {
    if (stopMicTest) stopMicTest();
    else void startMicTest(container);
  });

  // Computer access.
  const computer = $<HTMLInputElement>("pref-computer");
  const data = $<HTMLInputElement>("pref-data");
  const checks = $<HTMLInputElement>("pref-checks");
  const onComputerChange = () => {
    if (!computer.checked) data.checked = false;
    data.disabled = !computer.checked;
    checks.disabled = !computer.checked;
    api
      .setPrefs({ computer_access: computer.checked, data_access: data.checked, auto_approve_checks: checks.checked })
      .then(
        (next) => {
          if (closed || !next) return;
          computer.checked = next.computer_access === true;
          data.checked = next.data_access === true;
          checks.checked = next.auto_approve_checks === true;
          data.disabled = !computer.checked;
          checks.disabled = !computer.checked;
        },
        (e) => alert(errorText(e)),
      );
  };
  for (const box of [computer, data, checks]) box.addEventListener("change", onComputerChange);

  // Sign out: the back end ends the session and announces it; the main window then shows
  // the sign-in view.
  $("sign-out").addEventListener("click", () => {
    api.signOut().catch((e) => alert(errorText(e)));
  });

  // Reset.
  const phrase = $<HTMLInputElement>("reset-phrase");
  const reset = $<HTMLButtonElement>("reset");
  phrase.addEventListener("input", () => {
    reset.disabled = phrase.value !== RESET_PHRASE;
  });
  reset.addEventListener("click", () => {
    reset.disabled = true;
    stopMicTest?.();
    api.resetComputer().catch((e) => {
      alert(errorText(e));
      reset.disabled = phrase.value !== RESET_PHRASE;
    });
  });

  // Subscriptions, then the reads that fill the sheet.
  const offs = await Promise.allSettled([
    onEvent<VoiceStatus>("voice-status", drawFiles),
    onEvent<{ stage?: string; pct?: number }>("voice-assets", onAssets),
  ]);
  for (const r of offs) if (r.status === "fulfilled") (closed ? r.value() : cleanups.push(r.value));
  if (closed) return;
  api.voiceStatus().then(drawFiles, () => undefined);
  api.getLanguages().then(
    (langs) => {
      if (!closed && langs) drawLanguages(langs);
    },
    (e) => {
      if (!closed) langsMsg.textContent = `Couldn't load your languages: ${errorText(e)}`;
    },
  );
  api.computerActivity().then(
    (records) => {
      if (closed || !Array.isArray(records) || records.length === 0) return;
      const block = $("activity");
      block.innerHTML =
        `<h4>Recent requests</h4>` +
        records
          .map((r) => {
            const at = new Date(r.at);
            const time = Number.isNaN(at.getTime()) ? r.at : at.toLocaleTimeString();
            return `<div class="computer-log-item"><div class="muted small">${escapeHtml(time)} · ${escapeHtml(activityLabel(r.status))}</div><code>${visibleHtml(r.detail)}</code></div>`;
          })
          .join("");
      block.hidden = false;
    },
    () => undefined,
  );
}

interface MicLevel {
  active?: boolean;
  rms?: number | null;
  threshold?: number;
  device?: string | null;
}

async function startMicTest(container: HTMLElement): Promise<void> {
  const $ = (id: string) => container.querySelector<HTMLElement>(`#${id}`)!;
  const button = $("mic-test");
  const meter = $("mic-meter");
  const hint = $("mic-hint");
  const bar = $("mic-bar");
  const mark = $("mic-mark");
  meter.hidden = false;
  hint.hidden = false;
  hint.textContent = "Say something…";
  button.textContent = "Stop test";
  let peak = 0;
  let heard = false;
  let off: (() => void) | null = null;
  let stopped = false;
  const decay = setInterval(() => (peak *= 0.85), 200);
  const stop = () => {
    if (stopped) return;
    stopped = true;
    clearInterval(decay);
    off?.();
    api.micTest(false).catch(() => undefined);
    if (stopMicTest === stop) stopMicTest = null;
    button.textContent = "Test microphone";
    meter.hidden = true;
  };
  stopMicTest = stop;
  const onLevel = (p: MicLevel) => {
    if (stopped || !p || p.active === false || p.rms === null || p.rms === undefined) return;
    const rms = p.rms;
    const threshold = typeof p.threshold === "number" ? p.threshold : DEFAULT_THRESHOLD;
    mark.style.left = `${levelPercent(threshold)}%`;
    bar.style.width = `${levelPercent(rms)}%`;
    bar.classList.toggle("hot", rms > threshold);
    peak = Math.max(peak, rms);
    if (rms > threshold) heard = true;
    const text = heard
      ? "✓ Kelvo can hear you."
      : peak > 0.4 * threshold
        ? "Getting there — speak up or move closer."
        : "Too quiet so far. Speak normally; if the bar barely moves, pick another microphone above.";
    hint.textContent = p.device ? `${p.device}: ${text}` : text;
  };
  try {
    const unsubscribe = await onEvent<MicLevel>("mic-level", onLevel);
    if (stopped) unsubscribe();
    else off = unsubscribe;
    if (!stopped) await api.micTest(true);
  } catch {
    stop();
  }
}
