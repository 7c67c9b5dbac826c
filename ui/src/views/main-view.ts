// MainView: the signed-in main window (header, presence, log, composer).
import * as api from "../bridge";
import type { Brief, MeetingState, ShortcutNote, VoiceStatus } from "../bridge";
import { onEvent, onEvents } from "../bridge";
import { ACCEPT } from "../attachments";
import { stageMarkup } from "../character/element";
import { viewCleanups, runViewCleanups, viewGeneration } from "../cleanups";
import { createGuide } from "../guide/guide";
import { ICONS, logoMarkup } from "../icons";
import { setMindMapServer } from "../markdown";
import { clearPresence, setPresence } from "../presence";
import { followShortcutNotes } from "../shortcut-note";
import { statusLine } from "../status-line";
import { endToast, showToast } from "../toast";
import { byId, escapeHtml, shortcutLabel, withoutScheme } from "../util";
import { BriefPanel } from "./brief-panel";
import { Chat } from "./chat";
import { MeetingBar, toggleMeeting } from "./meeting-bar";
import { closeSettings, openSettings } from "./settings-sheet";
import { TaskApprovals, type ApprovalRequest, type TaskProgress } from "./task-approval";
import { startUpdateButton } from "./update-button";

const MEETING_SHORTCUT = "CommandOrControl+Shift+M";

function layout(serverUrl: string, talk: string): string {
  return `
<div class="shell" id="shell">
  <header class="bar">
    ${logoMarkup()}
    <div class="title">
      <div class="name" id="agent">Kelvo</div>
      <div class="wake" id="wake"><span class="dot"></span><span class="wake-text">${escapeHtml(withoutScheme(serverUrl))}</span></div>
    </div>
    <button type="button" class="iconbtn" id="notes" title="Take meeting notes" aria-label="Take meeting notes">${ICONS.notes}</button>
    <button type="button" class="iconbtn" id="new" title="New conversation" aria-label="New conversation">${ICONS.plus}</button>
    <button type="button" class="btn small" id="history">History</button>
    <button type="button" class="iconbtn" id="gear" title="Settings" aria-label="Settings">${ICONS.gear}</button>
  </header>
  <div class="updatebar"><button type="button" class="btn small" id="update">Check for updates</button><button type="button" class="btn small" id="kelvo-guide">Guide</button></div>
  <section class="presence" aria-label="Kelvo">
    ${stageMarkup(190)}
    <p class="kelvo-status" data-kelvo-status role="status">Ready when you are</p>
  </section>
  <div class="meetbar" id="meetbar" hidden></div>
  <div class="brief" id="brief" hidden></div>
  <section class="chat-history" id="chat-history" aria-label="Conversation history" hidden></section>
  <div class="log" id="log" aria-label="Conversation">
    <div class="empty">
      <p class="eyebrow">A little more headspace</p>
      <p class="lead" id="greet">What can I take off<br>your mind?</p>
      <p class="hint muted">Your plans, your work, your next big idea.<br>Say “<span id="wakeword">Hey Kelvo</span>” or type below.</p>
      <p class="hint muted" id="talkhint" hidden><kbd id="talkkey">${escapeHtml(talk)}</kbd> to talk</p>
    </div>
  </div>
  <div class="toast" id="toast" role="status" hidden></div>
  <div class="sr-only" id="reply-status" role="status"></div>
  <div class="chips" id="chips" role="list" aria-label="Attached to your next message" hidden></div>
  <form class="composer" id="composer">
    <button type="button" class="icon-btn" id="attach" title="Attach files" aria-label="Attach files">${ICONS.clip}</button>
    <input type="file" id="files" multiple hidden accept="${ACCEPT}">
    <textarea id="msg" rows="1" placeholder="Message Kelvo" aria-label="Message Kelvo"></textarea>
    <button type="button" class="icon-btn mic" id="mic" title="Talk to Kelvo" aria-label="Talk to Kelvo">${ICONS.mic}</button>
    <button type="submit" class="icon-btn send" id="send" title="Send" aria-label="Send">${ICONS.send}</button>
    <button type="button" class="btn small" id="stop-run" hidden>Stop</button>
  </form>
  <div id="settings"></div>
  <div id="approvals"></div>
</div>`;
}

// The header's name, cut short by the stylesheet when long: the tooltip holds all of it.
function showAgentName(name: string): void {
  const agent = byId("agent");
  if (!agent) return;
  agent.textContent = name;
  agent.title = name;
}

// Builds MainView for the signed-in server. Rejects when an event subscription fails.
export async function mountMainView(serverUrl: string): Promise<void> {
  runViewCleanups();
  const view = viewGeneration();
  const current = () => viewGeneration() === view;
  clearPresence();
  setMindMapServer(serverUrl);
  let talk = shortcutLabel("CommandOrControl+Shift+Space");
  const app = byId("app")!;
  app.innerHTML = layout(serverUrl, talk);

  // The shortcuts are named only while they work (the session says so, and when it changes).
  let shortcuts: ShortcutNote | null = null;
  const drawShortcuts = (n: ShortcutNote | null) => {
    shortcuts = n;
    const hint = byId("talkhint");
    if (hint) hint.hidden = n?.talk_bound !== true;
    const notes = byId("notes");
    if (notes) notes.title = n?.meeting_bound === true ? `Take meeting notes (${shortcutLabel(MEETING_SHORTCUT)})` : "Take meeting notes";
    drawStatus();
  };
  const shortcutNotes = followShortcutNotes((n) => {
    if (current()) drawShortcuts(n);
  });

  let lastStatus: VoiceStatus | null = null;
  const drawStatus = () => {
    const wake = byId("wake");
    if (!wake || !lastStatus) return;
    const line = statusLine(lastStatus, shortcuts?.talk_bound === true ? talk : null, serverUrl);
    wake.innerHTML = `<span class="dot${line.on ? " on" : ""}"></span><span class="wake-text">${escapeHtml(line.text)}</span>`;
    wake.title = line.title;
    const wakeword = byId("wakeword");
    if (wakeword && lastStatus.wake_phrase) wakeword.textContent = lastStatus.wake_phrase;
    if (lastStatus.agent_name) showAgentName(lastStatus.agent_name);
    setPresence(lastStatus.rest === "asleep" && !chat.running ? "sleeping" : null, "rest");
  };
  const onStatus = (status: VoiceStatus | null) => {
    if (!status) return;
    lastStatus = status;
    drawStatus();
  };

  const chat = new Chat(drawStatus);
  viewCleanups.push(() => chat.dispose());
  viewCleanups.push(endToast);

  const settings = () => void openSettings(byId("settings")!, serverUrl);
  byId("gear")!.addEventListener("click", settings);
  viewCleanups.push(closeSettings);
  const guide = createGuide(guideCallbacks(serverUrl, settings));
  byId("kelvo-guide")!.addEventListener("click", () => guide.open());
  viewCleanups.push(() => guide.destroy());
  viewCleanups.push(startUpdateButton(byId<HTMLButtonElement>("update")!));
  const approvals = new TaskApprovals(() => byId("approvals"));
  viewCleanups.push(() => approvals.dispose());
  const briefs = new BriefPanel();
  const meeting = new MeetingBar();
  viewCleanups.push(() => meeting.stop());
  byId("notes")!.addEventListener("click", () => void toggleMeeting());

  const offs = await onEvents([
    ...chat.subscriptions(),
    onEvent<VoiceStatus>("voice-status", onStatus),
    onEvent("open-settings", settings),
    onEvent<{ state: string }>("read-aloud", (p) => briefs.readAloud(p?.state)),
    onEvent<MeetingState>("meeting-state", (m) => meeting.draw(m)),
    onEvent<Brief>("brief", (b) => briefs.show(b)),
    onEvent<ApprovalRequest>("computer-approval", (r) => approvals.request(r)),
    onEvent<TaskProgress>("computer-task", (p) => approvals.progress(p)),
    shortcutNotes.subscribed,
  ]);
  if (viewGeneration() !== view) {
    // Another view replaced this one while it subscribed.
    offs.forEach((off) => off());
    return;
  }
  viewCleanups.push(...offs);
  // A request that waits was perhaps sent before this view listened: read once listening, so
  // that it comes by one way or both (the dialog shows it once).
  api.pendingApproval().then((r) => {
    if (current() && r) approvals.request(r);
  }, () => undefined);

  // The start-up reads answer whenever they do: by then another view may be on screen.
  void shortcutNotes.read();
  api.meetingState().then((m) => {
    if (current()) meeting.draw(m);
  }, () => undefined);
  api
    .getPrefs()
    .then((prefs) => {
      if (!current() || !prefs?.hotkey) return;
      talk = shortcutLabel(prefs.hotkey);
      const key = byId("talkkey");
      if (key) key.textContent = talk;
      drawStatus();
    })
    .catch(() => undefined);
  api.voiceStatus().then((status) => {
    if (current()) onStatus(status);
  }, () => undefined);
  api
    .userInfo()
    .then((info) => {
      if (!current()) return;
      const name = info?.agent_name;
      if (name) {
        showAgentName(name);
        const msg = byId("msg");
        msg?.setAttribute("placeholder", `Message ${name}`);
        msg?.setAttribute("aria-label", `Message ${name}`);
      }
      const greet = byId("greet");
      if (info?.user_name && greet && greet.closest(".empty") && byId("wakeword")) {
        greet.innerHTML = `Hi ${escapeHtml(info.user_name)}.<br>What can I take off your mind?`;
      }
    })
    .catch(() => undefined);
  api.latestBriefs().then((list) => {
    if (current() && Array.isArray(list) && list.length > 0) briefs.show(list[0]);
  }, () => undefined);
  chat.focus();
  if (guide.isNew()) guide.start();
}

// What the guide may do in MainView: open a page (the settings sheet, or the web workspace),
// put an example into the composer, and open the PDF manual on the server.
function guideCallbacks(serverUrl: string, openSheet: () => void) {
  const base = serverUrl.replace(/\/$/, "");
  return {
    platform: "desktop",
    scope: serverUrl,
    navigate: async (route: string) => {
      if (route === "settings") openSheet();
      else if (route !== "chat") await api.openUrl(`${base}/dashboard/${route}`);
    },
    draft: (text: string) => {
      const msg = byId<HTMLTextAreaElement>("msg");
      if (!msg) return;
      if (msg.value.trim() !== "") {
        showToast("Your draft is still here. Start a new message before trying an example.");
        return;
      }
      msg.value = text;
      msg.dispatchEvent(new Event("input"));
      msg.focus();
    },
    download: () => api.openUrl(`${base}/static/Kelvo-User-Guide.pdf`),
  };
}
