// The settings sheet's voice section: the voice picker on the voice commands.
import { invokeCommand, onEvent, stopSpeaking } from "../bridge";
import type { OptionsRecord, VoiceSettings } from "../voice-picker/logic";
import { mount, type VoiceTransport } from "../voice-picker/picker";

export function voiceSectionMarkup(): string {
  return `
<h3>Voice</h3>
<p class="muted small">Press play to hear a voice; picking one saves it right away. Spoken text and recordings are sent to the voice provider.</p>
<div id="voice-picker"></div>`;
}

// Mounts the picker into the section drawn by voiceSectionMarkup; returns its disposer.
export function startVoiceSection(root: HTMLElement, agentName: string): () => void {
  let previewing = false;
  const transport: VoiceTransport = {
    options: (pageToken) => invokeCommand<OptionsRecord>("voice_options", { pageToken }),
    save: (choices: VoiceSettings) => invokeCommand("save_voice", { choices }),
    async preview(choices, { onPlaying }) {
      const off = await onEvent<unknown>("voice-preview", (payload) => {
        if (payload === "playing") onPlaying();
      });
      previewing = true;
      try {
        await invokeCommand("preview_voice", { choices });
      } finally {
        previewing = false;
        off();
      }
    },
    stop: () => stopSpeaking(),
  };
  const picker = mount(root.querySelector<HTMLElement>("#voice-picker")!, transport, {
    agentName,
    keysPlace: "Keys on the web dashboard",
  });
  return () => {
    picker.destroy();
    if (previewing) stopSpeaking().catch(() => undefined);
  };
}
