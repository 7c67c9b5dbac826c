// The fake bridge's configurations of the signed-in views that several page tests open: the
// main view (MAIN) and the settings sheet over it (SHEET).
import { SERVER } from "./harness.mjs";

export const MAIN = {
  session: { value: { server_url: SERVER } },
  get_prefs: { value: { hotkey: "CommandOrControl+Alt+K", last_server: SERVER } },
  voice_status: {
    value: { mode: "wake", assets_ready: true, wake_ready: true, downloading: false, reason: null, rest: "awake", wake_phrase: "Hey Atlas", wake_note: null, agent_name: "Atlas" },
  },
  user_info: { value: { agent_name: "Atlas", user_name: "Sam" } },
  chat: { defer: true },
  regenerate_reply: { defer: true },
};

export const SHEET = {
  ...MAIN,
  voice_options: {
    value: {
      settings: { tts_provider: "auto", tts_voice: "marin", eleven_voice: "", tts_model: "eleven_v4" },
      current: { provider: "elevenlabs", voice: "aria", name: "Aria", description: "Female · British", automatic: true },
      voices: [
        { id: "aria", name: "Aria", category: "premade", labels: { gender: "female", accent: "british", descriptive: "calm" } },
        { id: "brian", name: "Brian", category: "premade", labels: { gender: "male", accent: "american", use_case: "narration" } },
        { id: "cora", name: "Cora", category: "premade", labels: { gender: "female", accent: "american", use_case: "conversational" } },
      ],
      next_page_token: "",
      elevenlabs_available: true,
      openai_available: true,
      openai_voices: [{ id: "marin", name: "Marin", description: "Bright and clear" }],
      models: [{ id: "eleven_v4", name: "Expressive", description: "The most lively delivery" }],
      agent_name: "Atlas",
    },
  },
  save_voice: { defer: true },
  get_prefs: {
    value: {
      hotkey: "CommandOrControl+Alt+K", last_server: SERVER, voice_mode: "wake", speak_replies: true, autostart: true,
      input_device: "Desk mic", output_device: null, computer_access: true, data_access: false, auto_approve_checks: true, agent_name: "Atlas",
    },
  },
  audio_devices: { value: { inputs: [{ name: "Built-in Audio", is_default: true }], outputs: [{ name: "Speakers", is_default: true }] } },
  get_languages: { value: { languages: ["English"], options: ["English", "French", "German", "Spanish"], max: 3 } },
  computer_activity: { value: [{ id: "1", kind: "run_command", detail: "df -h /home", reason: "", status: "done", at: "2026-12-16T09:30:00.000000Z" }] },
  default_server: { value: SERVER },
};
