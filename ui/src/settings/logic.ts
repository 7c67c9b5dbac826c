// The settings sheet's pure rules: the microphone meter's scale, the device lists and the
// voice-files block.
import type { VoiceStatus } from "../bridge";
import { escapeHtml } from "../util";

// A level in 16-bit sample units as a share of the meter, which spans -60 to 0 dBFS.
export function levelPercent(level: number): number {
  const dbfs = 20 * Math.log10(Math.max(level, 1) / 32767);
  return Math.min(100, Math.max(0, ((dbfs + 60) / 60) * 100));
}

export interface AudioDevice {
  name: string;
  is_default: boolean;
}

export interface DeviceOption {
  value: string;
  text: string;
  selected: boolean;
}

// "System default" first (naming the system's default device), then every device, then the
// saved device when it is no longer connected, so that the saved choice stays visible. While
// the devices are not known yet (null), the saved device is listed under its own name.
export function deviceOptions(devices: AudioDevice[] | null, saved: string | null | undefined): DeviceOption[] {
  const name = saved ?? "";
  if (devices === null) {
    const options = [{ value: "", text: "System default", selected: name === "" }];
    if (name !== "") options.push({ value: name, text: name, selected: true });
    return options;
  }
  const systemDefault = devices.find((d) => d.is_default);
  const options: DeviceOption[] = [
    {
      value: "",
      text: systemDefault ? `System default (${systemDefault.name})` : "System default",
      selected: false,
    },
  ];
  for (const d of devices) options.push({ value: d.name, text: d.name, selected: d.name === name });
  if (name !== "" && !devices.some((d) => d.name === name)) {
    options.push({ value: name, text: `${name} (not connected)`, selected: true });
  }
  if (!options.some((o) => o.selected)) options[0].selected = true;
  return options;
}

export function deviceOptionsMarkup(devices: AudioDevice[] | null, saved: string | null | undefined): string {
  return deviceOptions(devices, saved)
    .map((o) => `<option value="${escapeHtml(o.value)}"${o.selected ? " selected" : ""}>${escapeHtml(o.text)}</option>`)
    .join("");
}

export interface VoiceFilesView {
  shown: boolean;
  button: boolean;
  bar: boolean;
  message: string;
}

type FilesStatus = Pick<
  VoiceStatus,
  "mode" | "assets_ready" | "downloading" | "reason" | "wake_ready" | "wake_note" | "wake_phrase"
>;

export function voiceFilesView(s: FilesStatus): VoiceFilesView {
  const needed = s.mode === "wake" && (!s.assets_ready || s.downloading);
  const reason = s.reason ?? "";
  const note = s.wake_note ?? "";
  const shown = needed || (s.mode !== "push" && reason !== "") || (s.mode === "wake" && note !== "");
  let message = reason;
  if (message === "" && s.mode === "wake" && s.wake_ready) {
    message = note !== "" ? note : `Listening for “${s.wake_phrase}”.`;
  }
  return { shown, button: needed && !s.downloading, bar: s.downloading, message };
}

// The wake option's label and hint for the current wake phrase (the defaults when it is empty).
export function wakeOption(phrase: string): { label: string; hint: string } {
  if (phrase === "") {
    return { label: "“Hey Kelvo”", hint: "Kelvo listens for its name, on this computer only." };
  }
  const tail = "Detection stays on this computer.";
  const follow = "Automatic follow-ups are only available in Hands-free mode.";
  const hint =
    phrase === "Hey Kelvo"
      ? `Say “Hey Kelvo” before each request. ${tail} ${follow}`
      : `Say “${phrase}” before each request. ${tail} “Hey Kelvo” also works. ${follow}`;
  return { label: `“${phrase}”`, hint };
}

const ACTIVITY_LABELS: Record<string, string> = {
  approved: "Approved",
  denied: "Declined",
  "timed out": "Timed out",
  running: "Running",
  done: "Done",
  failed: "Failed",
  blocked: "Blocked",
};

export function activityLabel(status: string): string {
  return ACTIVITY_LABELS[status] ?? status;
}
