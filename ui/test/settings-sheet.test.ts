// SettingsSheet against the fake bridge, in happy-dom.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeSettings, openSettings } from "../src/views/settings-sheet";
import { appearanceText } from "../src/views/appearance-section";
import { deferred, installHost, settle, type FakeHost } from "./fake-host";

let host: FakeHost;
const SERVER = "https://kelvo.example.com";
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const PREFS = {
  hotkey: "CommandOrControl+Shift+Space",
  last_server: SERVER,
  voice_mode: "push",
  speak_replies: true,
  autostart: false,
  input_device: "Headset",
  output_device: null,
  computer_access: true,
  data_access: true,
  auto_approve_checks: true,
  agent_name: "Nova",
};

async function open() {
  await openSettings($("#settings"), SERVER);
  await settle();
}

function change(sel: string, apply: (el: HTMLInputElement) => void) {
  const el = $<HTMLInputElement>(sel);
  apply(el);
  el.dispatchEvent(new Event("change"));
}

beforeEach(() => {
  closeSettings();
  document.body.innerHTML = `<div id="settings"></div>`;
  host = installHost();
  host.handlers.get_prefs = () => ({ ...PREFS });
  host.handlers.audio_devices = () => ({ inputs: [{ name: "Built-in", is_default: true }], outputs: [] });
  host.handlers.get_languages = () => ({ languages: ["English", "French"], options: ["English", "French", "German", "Dutch"], max: 3 });
  window.alert = vi.fn();
});
afterEach(() => vi.useRealTimers());

describe("opening and closing", () => {
  it("draws the preferences, the agent's name and the unplugged microphone; closing unsubscribes", async () => {
    await open();
    expect($(".sheet").getAttribute("aria-label")).toBe("Settings");
    expect($(".modes legend").textContent).toBe("How you talk to Kelvo");
    expect($<HTMLInputElement>('input[value="push"]').checked).toBe(true);
    expect($("#pref-computer").closest("label")!.textContent).toContain("Let Nova check and fix this computer");
    const input = $<HTMLSelectElement>("#pref-input");
    expect([...input.options].map((o) => o.text)).toEqual(["System default (Built-in)", "Built-in", "Headset (not connected)"]);
    expect(input.value).toBe("Headset");
    expect(host.listening("voice-status")).toBe(1);
    $("#sheet-backdrop").click();
    expect($("#settings").innerHTML).toBe("");
    expect(host.listening("voice-status") + host.listening("voice-assets")).toBe(0);
  });

  it("a failing get_prefs leaves it closed", async () => {
    host.handlers.get_prefs = () => {
      throw "busy";
    };
    await open();
    expect($("#settings").innerHTML).toBe("");
  });
});

const optionTexts = (sel: string) => [...$<HTMLSelectElement>(sel).options].map((o) => o.text);
const SILENT = "Kelvo couldn't list the audio devices: the sound server isn't answering. Try again in a moment.";

describe("device lists from a slow or failing sound server", () => {
  it("the sheet opens before audio_devices answers; the lists fill when it does, keeping a choice made meanwhile", async () => {
    const devices = deferred();
    host.handlers.audio_devices = () => devices.promise;
    const opened = openSettings($("#settings"), SERVER);
    await settle();
    expect($(".sheet").getAttribute("aria-label")).toBe("Settings");
    expect(optionTexts("#pref-input")).toEqual(["System default", "Headset"]);
    expect($<HTMLSelectElement>("#pref-input").value).toBe("Headset");
    expect(optionTexts("#pref-output")).toEqual(["System default"]);
    expect($("#devices-msg").hidden).toBe(true);
    await opened;
    change("#pref-output", (el) => (el.value = ""));
    devices.resolve({
      inputs: [
        { name: "Built-in", is_default: true },
        { name: "Headset", is_default: false },
      ],
      outputs: [{ name: "Speakers", is_default: true }],
    });
    await settle();
    expect(optionTexts("#pref-input")).toEqual(["System default (Built-in)", "Built-in", "Headset"]);
    expect($<HTMLSelectElement>("#pref-input").value).toBe("Headset");
    expect(optionTexts("#pref-output")).toEqual(["System default (Speakers)", "Speakers"]);
    expect($<HTMLSelectElement>("#pref-output").value).toBe("");
    expect($("#devices-msg").hidden).toBe(true);
  });

  it.each([
    ["the sound server isn't answering, late", true, SILENT],
    ["the sound server isn't answering, at once", false, SILENT],
    ["any other failure", true, "The device list is busy."],
  ])("a failing audio_devices shows its text where the lists are: %s", async (_case, late, text) => {
    const devices = deferred();
    host.handlers.audio_devices = () => {
      if (!late) throw text;
      return devices.promise;
    };
    await open();
    if (late) devices.reject(text);
    await settle();
    const message = $("#devices-msg");
    expect(message.hidden).toBe(false);
    expect(message.textContent).toBe(text);
    // Right above the two lists, which keep the saved choice.
    expect(message.nextElementSibling!.querySelector("#pref-input")).not.toBeNull();
    expect(optionTexts("#pref-input")).toEqual(["System default", "Headset"]);
    expect(optionTexts("#pref-output")).toEqual(["System default"]);
  });

  it("an answer that comes after the sheet closed draws nothing", async () => {
    const devices = deferred();
    host.handlers.audio_devices = () => devices.promise;
    await open();
    closeSettings();
    devices.reject(SILENT);
    await settle();
    expect($("#settings").innerHTML).toBe("");
  });
});

describe("controls", () => {
  it("switches send one field; a refusal puts the switch back and shows the error", async () => {
    await open();
    host.handlers.set_prefs = () => {
      throw "Couldn't turn on launch at log-in.";
    };
    change("#pref-autostart", (el) => (el.checked = true));
    await settle();
    expect(host.sent("set_prefs")).toEqual([{ update: { autostart: true } }]);
    expect($<HTMLInputElement>("#pref-autostart").checked).toBe(false);
    expect($("#sheet-error").hidden).toBe(false);
    expect($("#sheet-error").textContent).toBe("Couldn't turn on launch at log-in.");
  });

  it("the talk shortcut: blank restores without a command; a refusal restores; a success is kept", async () => {
    await open();
    change("#pref-hotkey", (el) => (el.value = "  "));
    expect($<HTMLInputElement>("#pref-hotkey").value).toBe(PREFS.hotkey);
    expect(host.sent("set_prefs")).toEqual([]);
    host.handlers.set_prefs = () => {
      throw "That shortcut is taken.";
    };
    change("#pref-hotkey", (el) => (el.value = " Alt+K "));
    await settle();
    expect(host.sent("set_prefs")).toEqual([{ update: { hotkey: "Alt+K" } }]);
    expect($<HTMLInputElement>("#pref-hotkey").value).toBe(PREFS.hotkey);
    expect($("#sheet-error").textContent).toBe("That shortcut is taken.");
    host.handlers.set_prefs = () => PREFS;
    change("#pref-hotkey", (el) => (el.value = "Alt+J"));
    await settle();
    change("#pref-hotkey", (el) => (el.value = "Alt+J"));
    await settle();
    expect(host.sent("set_prefs")).toHaveLength(2);
    expect($("#sheet-error").hidden).toBe(true);
  });

  it("the desktop's note on the talk shortcut shows under the box, read again after a change", async () => {
    await open();
    expect($("#hotkey-note").hidden).toBe(true);
    closeSettings();
    let note = "Your desktop hasn't confirmed this shortcut yet.";
    host.handlers.shortcut_note = () => ({ note, ask_again: false });
    await open();
    expect($("#hotkey-note").hidden).toBe(false);
    expect($("#hotkey-note").textContent).toBe(note);
    note = "Your desktop runs this shortcut with Ctrl+Alt+K.";
    host.handlers.set_prefs = () => PREFS;
    change("#pref-hotkey", (el) => (el.value = "Alt+K"));
    await settle();
    expect($("#hotkey-note").textContent).toBe(note);
  });

  it("turning check-and-fix off unticks and disables file reading, disables checks, sends all three", async () => {
    await open();
    host.handlers.set_prefs = ({ update }) => ({ ...PREFS, ...(update as object) });
    change("#pref-computer", (el) => (el.checked = false));
    expect($<HTMLInputElement>("#pref-data").checked).toBe(false);
    expect($<HTMLInputElement>("#pref-data").disabled).toBe(true);
    expect($<HTMLInputElement>("#pref-checks").disabled).toBe(true);
    expect($<HTMLInputElement>("#pref-checks").checked).toBe(true);
    expect(host.sent("set_prefs")).toEqual([
      { update: { computer_access: false, data_access: false, auto_approve_checks: true } },
    ]);
  });

  it("a fourth language is unticked again without a command; a refused one is put back", async () => {
    await open();
    const chip = (lang: string) => `#langs input[value="${lang}"]`;
    host.handlers.get_languages = undefined as never;
    host.handlers.set_languages = ({ languages }) => ({ languages, options: ["English", "French", "German", "Dutch"], max: 3 });
    change(chip("German"), (el) => (el.checked = true));
    await settle();
    change(chip("Dutch"), (el) => (el.checked = true));
    expect($<HTMLInputElement>(chip("Dutch")).checked).toBe(false);
    expect($("#langs-msg").textContent).toBe("Pick up to 3 languages.");
    expect(host.sent("set_languages")).toEqual([{ languages: ["English", "French", "German"] }]);
    host.handlers.set_languages = () => {
      throw "Server said no.";
    };
    change(chip("English"), (el) => (el.checked = false));
    await settle();
    expect($<HTMLInputElement>(chip("English")).checked).toBe(true);
    expect($("#langs-msg").textContent).toBe("Server said no.");
  });

  it("only the newest language answer is drawn; an older failure rolls nothing back", async () => {
    await open();
    const chip = (lang: string) => $<HTMLInputElement>(`#langs input[value="${lang}"]`);
    const ticked = () => [...document.querySelectorAll<HTMLInputElement>("#langs input")].filter((c) => c.checked).map((c) => c.value);
    const options = ["English", "French", "German", "Dutch"];
    const answers: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
    host.handlers.set_languages = () => new Promise((resolve, reject) => answers.push({ resolve, reject }));

    change('#langs input[value="German"]', (el) => (el.checked = true));
    change('#langs input[value="French"]', (el) => (el.checked = false));
    expect(host.sent("set_languages")).toEqual([{ languages: ["English", "French", "German"] }, { languages: ["English", "German"] }]);
    answers[1].resolve({ languages: ["English", "German"], options, max: 3 });
    await settle();
    answers[0].resolve({ languages: ["English", "French", "German"], options, max: 3 });
    await settle();
    expect(ticked()).toEqual(["English", "German"]);

    // An older failure after a newer answer: the newer drawing stays, with no error.
    change('#langs input[value="English"]', (el) => (el.checked = false));
    change('#langs input[value="Dutch"]', (el) => (el.checked = true));
    answers[3].resolve({ languages: ["German", "Dutch"], options, max: 3 });
    await settle();
    answers[2].reject("Server said no.");
    await settle();
    expect(ticked()).toEqual(["German", "Dutch"]);
    expect($("#langs-msg").textContent).not.toBe("Server said no.");

    // The newest failing puts its own chip back, on the chips on screen.
    change('#langs input[value="German"]', (el) => (el.checked = false));
    answers[4].reject("Server said no.");
    await settle();
    expect(chip("German").checked).toBe(true);
    expect($("#langs-msg").textContent).toBe("Server said no.");
  });

  it("reset needs the exact phrase; a refusal is alerted and enables the button again", async () => {
    await open();
    const phrase = $<HTMLInputElement>("#reset-phrase");
    for (const [text, enabled] of [
      ["reset this computer", false],
      ["RESET THIS COMPUTER ", false],
      ["RESET THIS COMPUTER", true],
    ] as const) {
      phrase.value = text;
      phrase.dispatchEvent(new Event("input"));
      expect($<HTMLButtonElement>("#reset").disabled).toBe(!enabled);
    }
    host.handlers.reset_computer = () => {
      throw "Finish saving your meeting first.";
    };
    $("#reset").click();
    expect($<HTMLButtonElement>("#reset").disabled).toBe(true);
    await settle();
    expect(window.alert).toHaveBeenCalledWith("Finish saving your meeting first.");
    expect($<HTMLButtonElement>("#reset").disabled).toBe(false);
  });

  it("sign out invokes sign_out", async () => {
    await open();
    $("#sign-out").click();
    expect(host.sent("sign_out")).toEqual([{}]);
  });
});

describe("the desktop's note on the talk shortcut, as it comes", () => {
  const PENDING = "Your desktop hasn't confirmed this shortcut yet.";
  const BOUND = "Your desktop runs this shortcut with Ctrl+Alt+K.";
  const DECLINED = "Your desktop didn't set up this shortcut: it was declined in the desktop's dialog.";

  it("each note the desktop's answers bring is shown without opening the sheet again", async () => {
    host.handlers.shortcut_note = () => ({ note: PENDING, ask_again: false });
    await open();
    expect($("#hotkey-note").textContent).toBe(PENDING);
    host.emit("shortcut-note", { note: BOUND, ask_again: false });
    expect($("#hotkey-note").textContent).toBe(BOUND);
    expect($("#hotkey-ask").hidden).toBe(true);
    host.emit("shortcut-note", { note: "", ask_again: false });
    expect($("#hotkey-note").hidden).toBe(true);
    closeSettings();
    expect(host.listening("shortcut-note")).toBe(0);
  });

  it("a note read before the newest one came is not drawn over it", async () => {
    let answer!: (v: unknown) => void;
    host.handlers.shortcut_note = () => new Promise((resolve) => (answer = resolve));
    await open();
    host.emit("shortcut-note", { note: BOUND, ask_again: false });
    answer({ note: PENDING, ask_again: false });
    await settle();
    expect($("#hotkey-note").textContent).toBe(BOUND);
  });

  it("a refusal offers to ask the desktop again, through the error paragraph", async () => {
    await open();
    host.emit("shortcut-note", { note: DECLINED, ask_again: true });
    expect($("#hotkey-note").textContent).toBe(DECLINED);
    expect($("#hotkey-ask").hidden).toBe(false);
    host.handlers.ask_shortcut_again = () => {
      throw "Couldn't use that shortcut (another app may own it): taken";
    };
    $("#hotkey-ask").click();
    await settle();
    expect($("#sheet-error").textContent).toBe("Couldn't use that shortcut (another app may own it): taken");
    host.handlers.ask_shortcut_again = () => null;
    $("#hotkey-ask").click();
    await settle();
    expect(host.sent("ask_shortcut_again")).toEqual([{}, {}]);
    expect($("#sheet-error").hidden).toBe(true);
    host.emit("shortcut-note", { note: PENDING, ask_again: false });
    expect($("#hotkey-ask").hidden).toBe(true);
  });
});

describe("focus", () => {
  const OPTIONS = ["English", "French", "German", "Dutch"];

  it("a ticked language chip stays, with the focus, while the answers tick the chips in place", async () => {
    await open();
    const chips = () => [...document.querySelectorAll<HTMLInputElement>("#langs input")];
    const before = chips();
    const german = $<HTMLInputElement>('#langs input[value="German"]');
    german.focus();
    host.handlers.set_languages = () => ({ languages: ["German", "English"], options: OPTIONS, max: 3 });
    change('#langs input[value="German"]', (el) => (el.checked = true));
    await settle();
    expect(chips().every((chip, i) => chip === before[i])).toBe(true);
    expect(document.activeElement).toBe(german);
    expect(chips().map((c) => c.checked)).toEqual([true, false, true, false]);
    // Up to the answer's max, which may change.
    host.handlers.set_languages = () => ({ languages: ["English", "German", "Dutch"], options: OPTIONS, max: 4 });
    change('#langs input[value="Dutch"]', (el) => (el.checked = true));
    await settle();
    expect($("#langs-msg").textContent).toContain("up to 4.");
    change('#langs input[value="French"]', (el) => (el.checked = true));
    expect(host.sent("set_languages").at(-1)).toEqual({ languages: ["English", "French", "German", "Dutch"] });
    // New options are drawn anew.
    host.handlers.set_languages = () => ({ languages: ["Dutch"], options: ["Dutch", "Polish"], max: 4 });
    change('#langs input[value="English"]', (el) => (el.checked = false));
    await settle();
    expect(chips().map((c) => [c.value, c.checked])).toEqual([["Dutch", true], ["Polish", false]]);
  });

  it("closing gives the focus back to the opener, also after a script focused the page behind", async () => {
    document.body.insertAdjacentHTML("afterbegin", `<button id="opener">Settings</button><input id="composer">`);
    $("#opener").focus();
    await open();
    expect($("#sheet").contains(document.activeElement)).toBe(true);
    $("#composer").focus();
    expect($("#sheet").contains(document.activeElement)).toBe(true);
    $("#sheet-close").click();
    expect(document.activeElement).toBe($("#opener"));
  });
});

describe("voice files and microphone test", () => {
  it("wake mode without files offers the download; progress follows voice-assets; a failure restores", async () => {
    host.handlers.voice_status = () => ({
      mode: "wake", assets_ready: false, downloading: false, reason: null, wake_ready: false, wake_note: null, wake_phrase: "Hey Kelvo",
    });
    let fail: (e: unknown) => void = () => undefined;
    host.handlers.prepare_voice = () => new Promise((_r, reject) => (fail = reject));
    await open();
    expect($("#voice-files").hidden).toBe(false);
    $("#voice-files-get").click();
    expect($("#voice-files-get").hidden).toBe(true);
    host.emit("voice-assets", { stage: "wake model", pct: 40 });
    expect($<HTMLElement>("#voice-files-bar .meter-bar").style.width).toBe("40%");
    expect($("#voice-files-msg").textContent).toBe("wake model");
    fail("Download failed.");
    await settle();
    expect($("#voice-files-msg").textContent).toBe("Download failed.");
    expect($("#voice-files-get").hidden).toBe(false);
    expect($("#voice-files-bar").hidden).toBe(true);
  });

  it("quiet levels, then one loud reading; the peak decays; stopping ends the test", async () => {
    vi.useFakeTimers();
    await open();
    $("#mic-test").click();
    await settle();
    expect(host.sent("mic_test")).toEqual([{ on: true }]);
    expect($("#mic-test").textContent).toBe("Stop test");
    host.emit("mic-level", { active: true, rms: 150, threshold: 400, device: null });
    expect($("#mic-hint").textContent).toMatch(/^Too quiet so far/);
    host.emit("mic-level", { active: true, rms: 200, device: "USB" });
    expect($("#mic-hint").textContent).toBe("USB: Getting there — speak up or move closer.");
    vi.advanceTimersByTime(1000); // 200 * 0.85^5 < 160
    host.emit("mic-level", { active: true, rms: 100 });
    expect($("#mic-hint").textContent).toMatch(/^Too quiet so far/);
    host.emit("mic-level", { active: true, rms: 500 });
    expect($("#mic-bar").classList.contains("hot")).toBe(true);
    host.emit("mic-level", { active: true, rms: 10 });
    host.emit("mic-level", { active: true, rms: null });
    expect($("#mic-hint").textContent).toBe("✓ Kelvo can hear you.");
    expect($("#mic-bar").classList.contains("hot")).toBe(false);
    closeSettings();
    expect(host.sent("mic_test")).toEqual([{ on: true }, { on: false }]);
    expect(host.listening("mic-level")).toBe(0);
  });
});

describe("appearance", () => {
  it.each([
    [null, "Nova's own character, Nova's colors."],
    [{ theme: { source: "character" }, character: { main: "fox.glb" } }, "Your own character (fox.glb), colors from your character."],
    [{ theme: { source: "manual" }, icon: { version: "v2" } }, "Nova's own character, colors you chose and your icon."],
  ])("describes %j", (record, text) => expect(appearanceText(record, "Nova")).toBe(text));

  it("a failing appearance says so; Change on the web opens the dashboard without doubled slashes", async () => {
    host.handlers.appearance = () => {
      throw "offline";
    };
    await openSettings($("#settings"), "https://kelvo.example.com//");
    await settle();
    expect($("#appearance-text").textContent).toBe("Appearance isn't available right now.");
    $("#appearance-web").click();
    expect(host.sent("open_url")).toEqual([{ url: "https://kelvo.example.com/dashboard/appearance" }]);
  });
});

describe("voice section and Check again", () => {
  const OPTIONS = {
    current: { provider: "openai", voice: "marin", name: "Marin", description: "", automatic: false },
    openai_available: true,
    elevenlabs_available: false,
    openai_voices: [{ id: "marin", name: "Marin" }, { id: "cedar", name: "Cedar" }],
  };

  it("the picker runs on the voice commands; a preview follows voice-preview; closing stops it", async () => {
    host.handlers.voice_options = () => OPTIONS;
    host.handlers.save_voice = (args) => args.choices;
    let finish!: () => void;
    host.handlers.preview_voice = () => new Promise<void>((resolve) => (finish = resolve));
    await open();
    expect(host.sent("voice_options")).toEqual([{ pageToken: "" }]);
    expect($(".kvp-card .eyebrow").textContent).toBe("Nova’s voice");
    expect($(".kvp-note").textContent).toBe("Want more lifelike voices? Add an ElevenLabs key in Keys on the web dashboard to unlock premium voices.");
    const cedar = [...document.querySelectorAll<HTMLElement>(".kvp-row")][1];
    cedar.querySelector<HTMLElement>(".kvp-pick")!.click();
    await settle();
    expect(host.sent("save_voice")).toEqual([{ choices: { tts_provider: "openai", tts_voice: "cedar", eleven_voice: "", tts_model: "eleven_v4" } }]);

    $(".kvp-row .kvp-play").click();
    await settle();
    expect(host.sent("preview_voice")).toEqual([{ choices: { tts_provider: "openai", tts_voice: "marin", eleven_voice: "", tts_model: "eleven_v4" } }]);
    expect(host.listening("voice-preview")).toBe(1);
    host.emit("voice-preview", "playing");
    expect($(".kvp-status").textContent).toBe("Playing a sample of Marin.");
    closeSettings();
    expect(host.sent("stop_speaking").length).toBeGreaterThanOrEqual(1);
    finish();
    await settle();
    expect(host.listening("voice-preview")).toBe(0);
  });

  it("Check again syncs the appearance before describing it again", async () => {
    // The sync frees the files it replaced after a delay: that timer is faked and ends with the test.
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    let record: unknown = null;
    host.handlers.session = () => ({ server_url: SERVER });
    host.handlers.appearance = () => record;
    await open();
    expect($("#appearance-text").textContent).toContain("Nova's own character, Nova's colors.");
    record = { theme: { source: "manual" } };
    const before = host.sent("session").length;
    $("#appearance-again").click();
    await settle(30);
    expect(host.sent("session").length).toBe(before + 1);
    expect($("#appearance-text").textContent).toContain("Nova's own character, colors you chose.");
  });
});
