// The page side of the shell bridge. The shell places `window.__kelvoHost` in every page
// before any script runs; everything the pages ask of the back end is a named command, and
// everything the back end announces arrives as a named event with a JSON payload.
import type { ApprovalRequest } from "./views/task-approval";

export interface KelvoHost {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): unknown;
  // True while the desktop says the window is wholly covered; each change fires the DOM event
  // "kelvo-covered" on the window.
  readonly covered?: boolean;
}

declare global {
  interface Window {
    __kelvoHost?: KelvoHost;
  }
}

function host(): KelvoHost {
  const h = window.__kelvoHost;
  if (!h) throw new Error("Kelvo's window bridge is missing. Restart Kelvo.");
  return h;
}

// Whether the window is wholly covered by other windows: the page is still shown and keeps the
// keyboard, but nothing it draws is seen.
export function windowCovered(): boolean {
  return window.__kelvoHost?.covered === true;
}

// Calls `changed` on every change of windowCovered(); returns the function that stops it.
export function onWindowCovered(changed: () => void): () => void {
  window.addEventListener("kelvo-covered", changed);
  return () => window.removeEventListener("kelvo-covered", changed);
}

// Resolves with the command's JSON result (an ArrayBuffer for the binary commands) and
// rejects with the command's error text.
export function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Subscribes the handler to an event; resolves to the function that unsubscribes it.
export async function onEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const h = host();
  const id = await h.listen(event, (payload) => handler(payload as T));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    try {
      void Promise.resolve(h.unlisten(event, id)).catch(() => undefined);
    } catch {
      // The window is going away; nothing left to unsubscribe from.
    }
  };
}

// Subscribes every handler, or none: when one subscription fails, the ones made are undone
// and the failure is passed on.
export async function onEvents(subscriptions: Array<Promise<() => void>>): Promise<Array<() => void>> {
  const results = await Promise.allSettled(subscriptions);
  const offs = results.flatMap((r) => (r.status === "fulfilled" ? [r.value] : []));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) {
    offs.forEach((off) => off());
    throw failed.reason;
  }
  return offs;
}

// The records the pages read (fields as the back end writes them).
export interface SessionInfo {
  server_url: string;
}

export interface VoiceStatus {
  mode: "push" | "wake" | "handsfree";
  assets_ready: boolean;
  wake_ready: boolean;
  downloading: boolean;
  reason: string | null;
  rest: "awake" | "standby" | "asleep";
  wake_phrase: string;
  wake_note: string | null;
  agent_name: string;
}

export interface Prefs {
  hotkey: string;
  last_server: string | null;
  [key: string]: unknown;
}

export interface UserInfo {
  agent_name: string;
  user_name: string;
}

export interface PendingAction {
  action_id: string;
  tool_name?: string | null;
  summary?: string | null;
  title?: string | null;
  lines?: Array<[string, string]> | null;
  details?: string | null;
}

export interface ChatReply {
  reply?: string | null;
  conversation_id?: string | null;
  pending_action?: PendingAction | null;
  saved?: Array<{ id: string; title: string }> | null;
}

export interface ConfirmReply {
  executed: boolean;
  result?: string | null;
  pending_action?: PendingAction | null;
}

export interface Attachment {
  name: string;
  mime: string;
  data_b64: string;
}

// The command wrappers the views call.
export const signIn = (serverUrl: string, email: string, password: string) =>
  invokeCommand<SessionInfo>("sign_in", { serverUrl, email, password });
export const defaultServer = () => invokeCommand<string>("default_server");
export const openSignup = (serverUrl: string) => invokeCommand<string>("open_signup", { serverUrl });
export const getPrefs = () => invokeCommand<Prefs>("get_prefs");
export const userInfo = () => invokeCommand<UserInfo>("user_info");
export const chat = (message: string, attachments: Attachment[], links: string[], requestId: string) =>
  invokeCommand<ChatReply>("chat", { message, attachments, links, requestId });
export const interruptChat = (requestId: string) => invokeCommand<null>("interrupt_chat", { requestId });
export const regenerate = (requestId: string) => invokeCommand<ChatReply>("regenerate_reply", { requestId });
export const confirm = (actionId: string, requestId: string) =>
  invokeCommand<ConfirmReply>("confirm", { actionId, requestId });
export const decline = (actionId: string) => invokeCommand<null>("decline", { actionId });
export const conversations = () => invokeCommand<{ conversations?: Array<{ id: string; title?: string }> }>("conversations");
// The server's answer, passed through unread by the back end (see readConversation).
export const selectConversation = (conversationId: string) =>
  invokeCommand<unknown>("select_conversation", { conversationId });
export const newConversation = () => invokeCommand<null>("new_conversation");
export const startListening = () => invokeCommand<null>("start_listening");
// A stop that names a stretch of the voice side (the `stretch` of `listen-state`) acts only
// while that stretch goes on; without one it stops whatever goes on.
const stretchArgs = (stretch?: number) => (stretch === undefined ? {} : { stretch });
export const cancelListening = (stretch?: number) => invokeCommand<null>("cancel_listening", stretchArgs(stretch));
export const stopSpeaking = (stretch?: number) => invokeCommand<null>("stop_speaking", stretchArgs(stretch));
export const voiceStatus = () => invokeCommand<VoiceStatus>("voice_status");
export const openUrl = (url: string) => invokeCommand<null>("open_url", { url });

export interface Languages {
  languages: string[];
  options: string[];
  max: number;
}

export interface ActivityRecord {
  id: string;
  kind: string;
  detail: string;
  reason: string;
  status: string;
  at: string;
}

export interface AudioDevices {
  inputs: Array<{ name: string; is_default: boolean }>;
  outputs: Array<{ name: string; is_default: boolean }>;
}

export const setVoiceMode = (mode: string) => invokeCommand<null>("choose_voice_mode", { mode });
export const prepareVoice = () => invokeCommand<null>("prepare_voice");
export const getLanguages = () => invokeCommand<Languages>("get_languages");
export const setLanguages = (languages: string[]) => invokeCommand<Languages>("set_languages", { languages });
export const setPrefs = (update: Record<string, unknown>) => invokeCommand<Prefs>("set_prefs", { update });
// What the desktop session says of the talk shortcut (`note` "" when it is just the keys
// above), whether the desktop may be asked again to set it up, and whether the talk and meeting
// shortcuts work now; also the `shortcut-note` event's payload, sent whenever it changes.
export interface ShortcutNote {
  note: string;
  ask_again: boolean;
  talk_bound: boolean;
  meeting_bound: boolean;
}
export const shortcutNote = () => invokeCommand<ShortcutNote>("shortcut_note");
export const askShortcutAgain = () => invokeCommand<null>("ask_shortcut_again");
export const audioDevices = () => invokeCommand<AudioDevices>("audio_devices");
export const micTest = (on: boolean) => invokeCommand<null>("mic_test", { on });
export const signOut = () => invokeCommand<null>("sign_out");
export const resetComputer = () => invokeCommand<null>("reset_computer");
export const computerActivity = () => invokeCommand<ActivityRecord[]>("computer_activity");
export const checkUpdate = () => invokeCommand<string | null>("check_update", { server: null });
export const installUpdate = () => invokeCommand<null>("install_update", { server: null });
// `token` names the request the answer comes from; an answer for any other does nothing.
export const approveTask = (id: string, token: string) => invokeCommand<null>("approve_task", { id, token });
export const denyTask = (id: string, token: string) => invokeCommand<null>("deny_task", { id, token });
// The approval request that waits for the user's answer, if any: one sent before a view listened.
export const pendingApproval = () => invokeCommand<ApprovalRequest | null>("pending_approval");

export interface Brief {
  id: string;
  kind: string;
  title: string;
  text: string;
  at: string;
}

export interface MeetingState {
  title: string | null;
  active: boolean;
  saving: boolean;
  system_audio: boolean;
  started_ms?: number | null;
  error: string | null;
}

export const latestBriefs = () => invokeCommand<Brief[]>("latest_briefs");
export const speakText = (text: string) => invokeCommand<null>("speak_text", { text });
export const pauseSpeaking = () => invokeCommand<null>("pause_speaking");
export const resumeSpeaking = () => invokeCommand<null>("resume_speaking");
export const newsLater = (id: string) => invokeCommand<string>("news_later", { id });
export const startMeeting = (title: string | null) => invokeCommand<null>("start_meeting", { title });
export const stopMeeting = () => invokeCommand<null>("stop_meeting");
export const meetingState = () => invokeCommand<MeetingState>("meeting_state");
