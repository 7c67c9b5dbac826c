// MainView and its chat against the fake bridge, in happy-dom.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountMainView } from "../src/views/main-view";
import { runViewCleanups } from "../src/cleanups";
import { installWebLinks } from "../src/links";
import { showToast } from "../src/toast";
import { shownState } from "../src/presence";
import { closeMainWindow, deferred, freshMainWindow, settle, type FakeHost } from "./fake-host";

let host: FakeHost;
const SERVER = "https://kelvo.example.com";

const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const approvals = () => [...window.__kelvoPresence!.entries()].filter(([source]) => source.startsWith("approval:"));
const bubbles = (kind: string) => [...document.querySelectorAll(`.msg.${kind}`)].map((b) => b.textContent);

async function mount() {
  await mountMainView(SERVER);
  await settle();
}

async function send(text: string) {
  $<HTMLTextAreaElement>("#msg").value = text;
  $<HTMLFormElement>("#composer").dispatchEvent(new Event("submit", { cancelable: true }));
  await settle();
}

function file(name: string, text: string, type = "text/plain") {
  return new File([text], name, { type });
}

async function attach(...files: File[]) {
  const input = $<HTMLInputElement>("#files");
  Object.defineProperty(input, "files", { value: files, configurable: true });
  input.dispatchEvent(new Event("change"));
  await settle();
}

beforeEach(() => {
  host = freshMainWindow(SERVER);
});
afterEach(() => {
  closeMainWindow();
  vi.useRealTimers();
});

describe("sending", () => {
  it("attachments only: the default text is sent, the bubble shows only the chips", async () => {
    const reply = deferred();
    host.handlers.chat = () => reply.promise;
    await mount();
    await attach(file("notes.txt", "hello"));
    expect($("#chips").hidden).toBe(false);
    await send("");
    await vi.waitFor(() => expect(host.sent("chat").length).toBe(1));
    const [args] = host.sent("chat");
    expect(args.message).toBe("Take a look at what I've attached.");
    expect(args.attachments).toEqual([{ name: "notes.txt", mime: "text/plain", data_b64: btoa("hello") }]);
    expect(bubbles("me")).toEqual(["notes.txt"]);
    expect($("#chips").hidden).toBe(true);
    expect(shownState()).toBe("thinking");
    reply.resolve({ reply: "Got it.", conversation_id: "c", pending_action: null });
    await settle();
    expect(bubbles("kelvo")).toEqual(["Got it.CopyRegenerate"]);
  });

  it("a status event clears the streamed text; later text starts from empty", async () => {
    const reply = deferred();
    host.handlers.chat = () => reply.promise;
    await mount();
    await send("hi");
    await vi.waitFor(() => expect(host.sent("chat").length).toBe(1));
    const id = host.sent("chat")[0].requestId;
    host.emit("chat-progress", { request_id: id, event: { type: "text", delta: "old " } });
    host.emit("chat-progress", { request_id: id, event: { type: "status" } });
    expect(bubbles("kelvo").at(-1)).toBe("Working…");
    host.emit("chat-progress", { request_id: id, event: { type: "text", delta: "new" } });
    expect(bubbles("kelvo").at(-1)).toBe("new");
  });

  it("a final reply with a pending action shows the approval card alone", async () => {
    host.handlers.chat = () => ({
      reply: "ignored text",
      pending_action: { action_id: "a1", tool_name: "send_email", summary: "Approve: send_email\nTo: sam@example.com", lines: [], details: "raw" },
    });
    await mount();
    await send("email Sam");
    await vi.waitFor(() => expect(document.querySelector(".approve")).not.toBeNull());
    expect($(".approve-title").textContent).toBe("send email");
    expect($(".approve-text").textContent).toBe("Approve: send_email\nTo: sam@example.com");
    expect(document.body.textContent).not.toContain("ignored text");
    expect(shownState()).toBe("waiting");
  });

  it("a failure restores the draft and the attachments, unless new ones were added", async () => {
    const first = deferred();
    host.handlers.chat = () => first.promise;
    await mount();
    await attach(file("a.txt", "a"));
    await send("first");
    await vi.waitFor(() => expect(host.sent("chat").length).toBe(1));
    first.reject("Can't reach Kelvo. Check your connection and try again.");
    await settle();
    expect($<HTMLTextAreaElement>("#msg").value).toBe("first");
    expect($("#chips").textContent).toContain("a.txt");
    expect($("#toast").textContent).toBe("Can't reach Kelvo. Check your connection and try again.");
    expect($("#toast").classList.contains("error")).toBe(true);

    const second = deferred();
    host.handlers.chat = () => second.promise;
    await send("first");
    await vi.waitFor(() => expect(host.sent("chat").length).toBe(2));
    $<HTMLTextAreaElement>("#msg").value = "a new draft";
    await attach(file("b.txt", "b"));
    second.reject("Nope.");
    await settle();
    expect($<HTMLTextAreaElement>("#msg").value).toBe("a new draft");
    expect($("#chips").textContent).toContain("b.txt");
    expect($("#chips").textContent).not.toContain("a.txt");
  });

  it("replacing the view ends the timers of its failure's reaction and toast", async () => {
    vi.useFakeTimers();
    host.handlers.chat = () => Promise.reject("Nope.");
    await mount();
    await send("first");
    await settle();
    expect($("#toast").textContent).toBe("Nope.");
    expect(window.__kelvoPresence!.get("reaction")).toBe("error");
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    closeMainWindow();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a message over 32,000 characters is refused and the draft stays", async () => {
    await mount();
    await send("x".repeat(32_001));
    expect(host.sent("chat")).toEqual([]);
    expect($<HTMLTextAreaElement>("#msg").value.length).toBe(32_001);
    expect($("#toast").textContent).toContain("That message is too long to send");
  });
});

describe("approval cards", () => {
  async function card() {
    host.handlers.chat = () => ({ reply: "", pending_action: { action_id: "a1", tool_name: "run_on_computer", summary: "", lines: [["Command", "ls"]] } });
    await mount();
    await send("list files");
    await vi.waitFor(() => expect(document.querySelector(".approve")).not.toBeNull());
    return [...document.querySelectorAll<HTMLButtonElement>(".approve-row button")];
  }

  it("a failed decline enables the buttons again and the card keeps waiting", async () => {
    host.handlers.decline = () => {
      throw "Couldn't decline.";
    };
    const [approve, declineButton] = await card();
    expect($(".approve-lines").textContent).toBe("Commandls");
    declineButton.click();
    await settle();
    expect(approve.disabled || declineButton.disabled).toBe(false);
    expect(shownState()).toBe("waiting");
  });

  it("a failed approval leaves both buttons disabled", async () => {
    host.handlers.confirm = () => {
      throw "Couldn't approve.";
    };
    const [approve, declineButton] = await card();
    approve.click();
    await settle();
    expect([approve.disabled, declineButton.disabled]).toEqual([true, true]);
    expect($("#toast").textContent).toBe("Couldn't approve.");
  });

  it.each<[string, () => Promise<void>]>([
    [
      "New conversation",
      async () => {
        $("#new").click();
        await settle();
      },
    ],
    [
      "a saved conversation",
      async () => {
        host.handlers.conversations = () => ({ conversations: [{ id: "c1", title: "Old" }] });
        host.handlers.select_conversation = () => ({ messages: [{ role: "user", content: "earlier" }] });
        $("#history").click();
        await settle();
        $<HTMLButtonElement>("[data-conversation]").click();
        await settle();
      },
    ],
  ])("the card's waiting ends when %s replaces the log", async (_, replace) => {
    await card();
    expect(shownState()).toBe("waiting");
    await replace();
    expect(document.querySelector(".approve")).toBeNull();
    expect(approvals()).toEqual([]);
    expect(shownState()).not.toBe("waiting");
  });

  it("a saved conversation's own card waits after the old card is gone", async () => {
    await card();
    host.handlers.conversations = () => ({ conversations: [{ id: "c1", title: "Old" }] });
    host.handlers.select_conversation = () => ({ messages: [], pending_action: { action_id: "b2", tool_name: "send_email", summary: "" } });
    $("#history").click();
    await settle();
    $<HTMLButtonElement>("[data-conversation]").click();
    await settle();
    expect(approvals()).toEqual([["approval:b2", "waiting"]]);
  });

  it.each<[string, (approve: HTMLButtonElement, decline: HTMLButtonElement) => HTMLButtonElement]>([
    ["approved", (approve) => approve],
    ["declined", (_, decline) => decline],
  ])("the text area has the focus once the card is %s", async (_, pick) => {
    host.handlers.confirm = () => ({ executed: true, result: "Done." });
    const [approve, declineButton] = await card();
    const button = pick(approve, declineButton);
    button.focus();
    button.click();
    await settle();
    expect(document.activeElement?.id).toBe("msg");
  });

  it("an executed approval shows its result", async () => {
    host.handlers.confirm = () => ({ executed: true, result: "Listed **3** files." });
    const [approve] = await card();
    approve.click();
    await settle();
    expect($(".approve-state").textContent).toBe("Action finished");
    expect($(".approval-result strong").textContent).toBe("3");
    expect(host.sent("confirm")[0].actionId).toBe("a1");
  });
});

describe("history, new conversation and voice", () => {
  it("choosing a conversation while a reply streams does nothing", async () => {
    host.handlers.chat = () => new Promise(() => undefined);
    host.handlers.conversations = () => ({ conversations: [{ id: "c1", title: "" }] });
    await mount();
    $("#history").click();
    await settle();
    expect($("#chat-history").textContent).toBe("Conversation");
    await send("hello");
    $<HTMLButtonElement>("[data-conversation]").click();
    await settle();
    expect(host.sent("select_conversation")).toEqual([]);
  });

  async function openConversation(answer: () => unknown) {
    host.handlers.conversations = () => ({ conversations: [{ id: "c1", title: "Trip" }] });
    host.handlers.select_conversation = answer;
    $("#history").click();
    await settle();
    $<HTMLButtonElement>("[data-conversation]").click();
    await settle();
  }

  it.each<[string, unknown, string]>([
    ["messages is not a list", { messages: 5 }, "Couldn't read that conversation."],
    ["a bare list", [{ role: "user", content: "hi" }], "Couldn't read that conversation."],
    ["a content that is not text", { messages: [{ role: "assistant", content: 5 }] }, "Couldn't read that conversation."],
    ["a message that is not an object", { messages: ["hi"] }, "Couldn't read that conversation."],
    ["a pending action without an id", { messages: [], pending_action: { summary: "x" } }, "Couldn't read that conversation."],
    ["a pending action whose summary is not text", { messages: [], pending_action: { action_id: "a", summary: 3 } }, "Couldn't read that conversation."],
    ["no answer", null, "Couldn't read that conversation."],
    ["a refusal", { error: "Invalid record identifier." }, "Invalid record identifier."],
  ])("a conversation answer with %s leaves the log as it was", async (_, answer, toast) => {
    host.handlers.chat = () => ({ reply: "Earlier reply", pending_action: null });
    await mount();
    await send("hello");
    await vi.waitFor(() => expect(bubbles("kelvo").length).toBe(1));
    await openConversation(() => {
      if (answer && typeof answer === "object" && "error" in answer) throw (answer as { error: string }).error;
      return answer;
    });
    expect(bubbles("me")).toEqual(["hello"]);
    expect(bubbles("kelvo")).toEqual(["Earlier replyCopyRegenerate"]);
    expect($("#toast").textContent).toBe(toast);
    expect($("#toast").classList.contains("error")).toBe(true);
    expect($("#chat-history").hidden).toBe(false);
  });

  it("a message sent while a conversation loads keeps its place; the late answer is dropped", async () => {
    const loading = deferred();
    const reply = deferred();
    host.handlers.chat = () => reply.promise;
    await mount();
    await openConversation(() => loading.promise);
    await send("while it loads");
    await vi.waitFor(() => expect(host.sent("chat").length).toBe(1));
    loading.resolve({ messages: [{ role: "user", content: "from the saved one" }] });
    await settle();
    expect(document.body.textContent).not.toContain("from the saved one");
    expect(bubbles("me")).toEqual(["while it loads"]);
    const id = host.sent("chat")[0].requestId;
    host.emit("chat-progress", { request_id: id, event: { type: "text", delta: "streaming" } });
    expect(bubbles("kelvo")).toEqual(["streaming"]);
    reply.resolve({ reply: "Answer", pending_action: null });
    await settle();
    expect(bubbles("kelvo")).toEqual(["AnswerCopyRegenerate"]);
  });

  it("an approval answered while a conversation loads keeps its result in view", async () => {
    const loading = deferred();
    host.handlers.chat = () => ({ reply: "", pending_action: { action_id: "a1", tool_name: "run_on_computer", summary: "" } });
    host.handlers.confirm = () => ({ executed: true, result: "Listed." });
    await mount();
    await send("list files");
    await vi.waitFor(() => expect(document.querySelector(".approve")).not.toBeNull());
    await openConversation(() => loading.promise);
    $<HTMLButtonElement>("[data-approve]").click();
    await settle();
    loading.resolve({ messages: [{ role: "user", content: "from the saved one" }] });
    await settle();
    expect($(".approve-state").textContent).toBe("Action finished");
    expect(document.body.textContent).not.toContain("from the saved one");
  });

  it("of two conversations chosen in quick succession the later one is shown", async () => {
    const first = deferred();
    const answers = [() => first.promise, () => ({ messages: [{ role: "user", content: "second" }] })];
    await mount();
    await openConversation(() => answers.shift()!());
    $<HTMLButtonElement>("[data-conversation]").click();
    await settle();
    first.resolve({ messages: [{ role: "user", content: "first" }] });
    await settle();
    expect(bubbles("me")).toEqual(["second"]);
  });

  it("New conversation leaves only its line in the log", async () => {
    host.handlers.chat = () => ({ reply: "Hi", pending_action: null });
    await mount();
    await send("hello");
    await vi.waitFor(() => expect(bubbles("kelvo").length).toBe(1));
    $("#new").click();
    await settle();
    expect($("#log").textContent).toBe("New conversation.");
    expect($("#shell").classList.contains("has-messages")).toBe(false);
  });

  it("a voice result after a typed message is not shown", async () => {
    host.handlers.chat = () => ({ reply: "typed reply", pending_action: null });
    await mount();
    host.emit("voice-turn-started", { request_id: "v1" });
    await send("typed");
    await vi.waitFor(() => expect(bubbles("kelvo").length).toBe(1));
    host.emit("voice-result", { request_id: "v1", transcript: "spoken", reply: "voice reply" });
    expect(document.body.textContent).not.toContain("voice reply");

    host.emit("voice-turn-started", { request_id: "v2" });
    host.emit("voice-result", { request_id: "v2", transcript: "spoken", reply: "voice reply" });
    expect(bubbles("me").at(-1)).toBe("spoken");
  });

  it("Stop while only the voice side speaks stops the speech", async () => {
    await mount();
    host.emit("listen-state", { state: "speaking" });
    expect($("#stop-run").hidden).toBe(false);
    expect($("#mic").title).toBe("Interrupt and talk");
    $("#stop-run").click();
    await settle();
    expect(host.calls.map((c) => c.cmd)).toContain("stop_speaking");
    host.emit("listen-state", { state: "idle" });
    expect($("#stop-run").hidden).toBe(true);
  });

  it("the status line sleeps the character unless a chat request runs", async () => {
    host.handlers.voice_status = () => ({ mode: "push", rest: "asleep", reason: null, wake_ready: false, wake_phrase: "Hey Kelvo", wake_note: null, agent_name: "Kelvo" });
    await mount();
    expect(shownState()).toBe("sleeping");
    expect($("#wake").textContent).toBe("Sleeping. Press Ctrl+Shift+Space or the mic to wake me");
  });

  // A shortcut that doesn't work is never named: the talk hint, the notes button's tooltip and
  // the status line follow what the session says, as it changes; a read that fails names none.
  it("the hints name a shortcut only while it works", async () => {
    const hints = () => [$("#talkhint").hidden ? null : $("#talkhint").textContent, $("#notes").title, $("#wake").textContent];
    host.handlers.voice_status = () => ({ mode: "push", rest: "asleep", reason: null, wake_ready: false, wake_phrase: "Hey Kelvo", wake_note: null, agent_name: "Kelvo" });
    host.handlers.shortcut_note = () => ({ note: "This shortcut doesn't work: Control+Shift+Space is grabbed by another program.", ask_again: false, talk_bound: false, meeting_bound: true });
    await mount();
    expect(hints()).toEqual([null, "Take meeting notes (Ctrl+Shift+M)", "Sleeping. Press the mic to wake me"]);
    host.emit("shortcut-note", { note: "", ask_again: false, talk_bound: true, meeting_bound: false });
    expect(hints()).toEqual(["Ctrl+Shift+Space to talk", "Take meeting notes", "Sleeping. Press Ctrl+Shift+Space or the mic to wake me"]);
    host.handlers.shortcut_note = () => Promise.reject(new Error("gone"));
    await mount();
    expect(hints()).toEqual([null, "Take meeting notes", "Sleeping. Press the mic to wake me"]);
    runViewCleanups();
    expect(host.listening("shortcut-note")).toBe(0);
  });

  it("the view's clean-up unsubscribes every event", async () => {
    await mount();
    expect(host.listening("voice-status")).toBe(1);
    runViewCleanups();
    for (const event of ["voice-status", "listen-state", "voice-result", "voice-error", "voice-turn-started"]) {
      expect(host.listening(event)).toBe(0);
    }
  });
});

describe("focus after a reply", () => {
  it("Stop gives the focus back to the text area", async () => {
    host.handlers.chat = () => new Promise(() => undefined);
    await mount();
    await send("hello");
    $("#stop-run").focus();
    $("#stop-run").click();
    await settle();
    expect(document.activeElement?.id).toBe("msg");
  });

  it("the text area has the focus once a regenerated reply arrives", async () => {
    host.handlers.chat = () => ({ reply: "Hi", pending_action: null });
    host.handlers.regenerate_reply = () => ({ reply: "Hi again", pending_action: null });
    await mount();
    await send("hello");
    await vi.waitFor(() => expect(document.querySelector("[data-regenerate]")).not.toBeNull());
    const button = $<HTMLButtonElement>("[data-regenerate]");
    button.focus();
    button.click();
    await settle();
    expect(bubbles("kelvo").at(-1)).toBe("Hi againCopyRegenerate");
    expect(document.activeElement?.id).toBe("msg");
  });
});

describe("MainView start-up", () => {
  const ASLEEP = { mode: "push", rest: "asleep", reason: null, wake_ready: false, wake_phrase: "Hey Old", wake_note: null, agent_name: "Old name" };

  // Each start-up read of the first view answers only after a second view replaced it.
  it.each<[string, unknown, () => void]>([
    ["get_prefs", { hotkey: "Alt+X", last_server: SERVER }, () => expect($("#talkkey").textContent).toBe("Ctrl+Shift+Space")],
    [
      "voice_status",
      ASLEEP,
      () => {
        expect($("#agent").textContent).toBe("Kelvo");
        expect($("#wake").textContent).toBe("kelvo.example.com");
        expect(shownState()).toBe("idle");
      },
    ],
    [
      "user_info",
      { agent_name: "Old name", user_name: "Old user" },
      () => {
        expect($("#agent").textContent).toBe("Kelvo");
        expect($("#msg").getAttribute("placeholder")).toBe("Message Kelvo");
        expect($("#greet").textContent).not.toContain("Old user");
      },
    ],
  ])("a late %s answer of a replaced view leaves the new view alone", async (cmd, answer, check) => {
    const late = deferred();
    let calls = 0;
    host.handlers[cmd] = () => (++calls === 1 ? late.promise : null);
    await mount();
    await mount();
    late.resolve(answer);
    await settle();
    check();
  });

  it("the assistant's name carries the whole name as its tooltip", async () => {
    const name = "Atlas, the assistant with a very long name indeed";
    host.handlers.user_info = () => ({ agent_name: name, user_name: "" });
    await mount();
    expect([$("#agent").textContent, $("#agent").title]).toEqual([name, name]);
    host.emit("voice-status", { ...ASLEEP, rest: "awake", agent_name: "Nova" });
    expect([$("#agent").textContent, $("#agent").title]).toEqual(["Nova", "Nova"]);
  });
});

describe("toast and web links", () => {
  it("a second toast replaces the first and stays a full 5 s", async () => {
    await mount();
    vi.useFakeTimers();
    showToast("one");
    vi.advanceTimersByTime(3000);
    showToast("two", true);
    vi.advanceTimersByTime(4999);
    expect($("#toast").hidden).toBe(false);
    expect($("#toast").textContent).toBe("two");
    vi.advanceTimersByTime(1);
    expect($("#toast").hidden).toBe(true);
  });

  it("opens web links in the browser: primary and middle clicks only; mailto is left alone", async () => {
    installWebLinks();
    document.body.innerHTML = `<a id="w" href="https://example.com/x">w</a><a id="m" href="mailto:a@example.com">m</a>`;
    const click = (id: string, type: string, button: number) => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, button });
      document.getElementById(id)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click("w", "click", 0)).toBe(true);
    expect(click("w", "auxclick", 1)).toBe(true);
    expect(click("w", "auxclick", 2)).toBe(true);
    expect(click("m", "click", 0)).toBe(false);
    await settle();
    expect(host.sent("open_url")).toEqual([{ url: "https://example.com/x" }, { url: "https://example.com/x" }]);
  });
});
