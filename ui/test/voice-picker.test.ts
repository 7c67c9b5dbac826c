// The voice picker: its rules, and the widget against a scripted transport.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { availability, chipsFor, describeVoice, visiblePremium, type OptionsRecord, type PremiumVoice } from "../src/voice-picker/logic";
import { mount, type PickerHandle, type VoiceTransport } from "../src/voice-picker/picker";
import { settle } from "./fake-host";

const KEYS = "Keys on the web dashboard";
const voice = (id: string, name: string, labels: Record<string, string> = {}, extra: Partial<PremiumVoice> = {}): PremiumVoice => ({
  id,
  name,
  description: "",
  category: "premade",
  labels,
  ...extra,
});

describe("availability", () => {
  it.each([
    [true, true, true, { both: true, none: false, note: "" }],
    [true, false, true, { both: false, none: false, note: "" }],
    [false, true, true, { both: false, none: false, note: `Want more lifelike voices? Add an ElevenLabs key in ${KEYS} to unlock premium voices.` }],
    [false, true, false, { both: false, none: false, note: "" }],
    [false, false, true, { both: false, none: true, note: `Add an ElevenLabs or OpenAI key in ${KEYS} to give Nova a voice.` }],
    [false, false, false, { both: false, none: true, note: "Voice isn’t set up on this server yet. Ask your administrator to add a voice key." }],
  ])("premium %s, standard %s, admin %s", (premium, standard, admin, expected) => {
    const record: OptionsRecord = { elevenlabs_available: premium, openai_available: standard, is_admin: admin ? undefined : false };
    expect(availability(record, "Nova", KEYS)).toMatchObject(expected);
  });
});

describe("describe and chips", () => {
  it.each([
    [{ gender: "female", accent: "british", descriptive: "calm_and_warm", use_case: "narration" }, "premade", "Female · British · Calm and warm"],
    [{ gender: "male", use_case: "social_media " }, "premade", "Male · Social media"],
    [{}, "professional_clone", "Professional clone"],
    [{}, "", "Voice"],
  ])("%j / %s", (labels, category, line) => {
    expect(describeVoice(voice("v", "V", labels as Record<string, string>, { category }))).toBe(line);
  });

  it("keeps the most frequent values per group in order; one distinct value hides the group", () => {
    const list = [
      voice("1", "A", { gender: "female", accent: "british", use_case: "narration" }),
      voice("2", "B", { gender: "Male", accent: "american" }),
      voice("3", "C", { gender: "male", accent: "american", use_case: "social_media" }),
    ];
    expect(chipsFor(list).map((c) => `${c.group}:${c.value}:${c.label}`)).toEqual([
      "gender:male:Male",
      "gender:female:Female",
      "accent:american:American",
      "accent:british:British",
      "use_case:narration:Narration",
      "use_case:social_media:Social media",
    ]);
    expect(chipsFor([voice("1", "A", { gender: "female" }), voice("2", "B", { gender: "female" })])).toEqual([]);
  });

  it("search needs every word in the name, description or labels; filters compare in lower case", () => {
    const list = [
      voice("1", "Alice", { accent: "british", descriptive: "calm" }),
      voice("2", "Brian", { accent: "british", descriptive: "deep" }),
      voice("3", "Cora", { accent: "american" }, { description: "A calm storyteller" }),
      voice("4", "Dale", { accent: "British", use_case: "calm_narration" }),
    ];
    expect(visiblePremium(list, "british calm", {}).map((v) => v.id)).toEqual(["1", "4"]);
    expect(visiblePremium(list, "calm narration", {}).map((v) => v.id)).toEqual(["4"]);
    expect(visiblePremium(list, "", { accent: "british" }).map((v) => v.id)).toEqual(["1", "2", "4"]);
  });
});

// A transport whose answers the test releases.
class Transport implements VoiceTransport {
  pages: Array<OptionsRecord | Error> = [];
  saves: Array<{ settings: unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  previews: Array<{ choices: Record<string, unknown>; playing: () => void; resolve: () => void; reject: (e: unknown) => void }> = [];
  tokens: string[] = [];
  stops = 0;
  options(token: string) {
    this.tokens.push(token);
    const page = this.pages.shift() ?? {};
    return page instanceof Error ? Promise.reject(page) : Promise.resolve(page);
  }
  save(settings: unknown) {
    return new Promise((resolve, reject) => this.saves.push({ settings, resolve, reject }));
  }
  preview(choices: Record<string, unknown>, { onPlaying }: { onPlaying: () => void }) {
    return new Promise<void>((resolve, reject) => this.previews.push({ choices, playing: onPlaying, resolve, reject }));
  }
  stop() {
    this.stops += 1;
    return Promise.resolve();
  }
}

const BOTH: OptionsRecord = {
  settings: { tts_provider: "auto", tts_voice: "marin", eleven_voice: "", tts_model: "eleven_v4" },
  current: { provider: "elevenlabs", voice: "rachel", name: "Rachel", description: "Female · American", automatic: true },
  voices: [voice("aria", "Aria", { gender: "female", accent: "british" }), voice("rachel", "Rachel", { gender: "female", accent: "american" })],
  saved_voice: voice("zed", "Zed", { gender: "male", accent: "irish" }),
  next_page_token: "p2",
  elevenlabs_available: true,
  openai_available: true,
  openai_voices: [{ id: "marin", name: "Marin", description: "Bright" }, { id: "cedar", name: "Cedar", description: "Warm" }],
  models: [{ id: "eleven_v4", name: "Expressive", description: "Most lively" }, { id: "flash", name: "Fast", description: "Lowest delay" }],
  agent_name: "Nova",
  error: "",
};

describe("the picker", () => {
  let el: HTMLElement;
  let t: Transport;
  let picker: PickerHandle;
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => el.querySelector<T>(sel)!;
  const status = () => q(".kvp-status").textContent;
  const names = () => [...el.querySelectorAll(".kvp-row-name")].map((n) => n.textContent);
  const row = (name: string) => [...el.querySelectorAll<HTMLElement>(".kvp-row")].find((r) => r.querySelector(".kvp-row-name")!.textContent!.startsWith(name))!;

  async function start(record: OptionsRecord) {
    t.pages.push(record);
    picker = mount(el, t, { agentName: "Kelvo", keysPlace: KEYS });
    await settle();
  }

  beforeEach(() => {
    document.body.innerHTML = `<div id="host"></div>`;
    el = document.getElementById("host")!;
    t = new Transport();
  });
  afterEach(() => {
    picker?.destroy();
    vi.useRealTimers();
  });

  it("shows the current voice, the saved voice first, both tabs and the speaking styles", async () => {
    await start(BOTH);
    expect(q(".kvp-card .eyebrow").textContent).toBe("Nova’s voice");
    expect(q(".kvp-card-name").textContent).toBe("Rachel");
    expect(q(".kvp-card-desc").textContent).toBe("Female · American · Picked for you");
    expect(q(".kvp-play-card").getAttribute("aria-label")).toBe("Play Nova’s voice, Rachel");
    expect([...el.querySelectorAll(".kvp-tab")].map((b) => [b.textContent, b.getAttribute("aria-checked")])).toEqual([
      ["Premium voices", "true"],
      ["Standard voices", "false"],
    ]);
    expect(names()).toEqual(["Zed", "Aria", "RachelPicked for you"]);
    expect(row("Rachel").classList.contains("on")).toBe(true);
    expect(row("Rachel").querySelector(".kvp-pick")!.getAttribute("tabindex")).toBe("0");
    expect(q<HTMLInputElement>('.kvp-style input[value="eleven_v4"]').checked).toBe(true);
    expect(q(".kvp-more").hidden).toBe(false);

    q('.kvp-tab[data-tab="openai"]').click();
    expect(names()).toEqual(["Marin", "Cedar"]);
    expect(q(".kvp-tools").hidden).toBe(true);
    expect(q(".kvp-switch").hidden).toBe(false);
    expect(q(".kvp-switch").textContent).toBe("Nova uses premium voices right now. Choose a voice below to switch.");
  });

  it.each([
    ["no family", { elevenlabs_available: false, openai_available: false, is_admin: false }, { play: false, list: false, tabs: 0, options: false }],
    ["standard only", { elevenlabs_available: false, openai_available: true, openai_voices: [{ id: "marin", name: "Marin" }] }, { play: true, list: true, tabs: 0, options: false }],
    ["premium only", { elevenlabs_available: true, openai_available: false, voices: [voice("a", "A")] }, { play: true, list: true, tabs: 0, options: true }],
  ])("%s", async (_name, record, shown) => {
    await start(record);
    expect(q(".kvp-play-card").hidden).toBe(!shown.play);
    expect(el.querySelector(".kvp-list") !== null).toBe(shown.list);
    expect(el.querySelectorAll(".kvp-tab")).toHaveLength(shown.tabs);
    expect(el.querySelector(".kvp-options") !== null).toBe(shown.options);
    expect(q(".kvp-card-name").textContent).toBe("No voice yet");
  });

  it("picking again says so unless picked automatically; an automatic pick is saved and loses its badge", async () => {
    await start({ ...BOTH, current: { ...BOTH.current, automatic: false }, settings: { ...BOTH.settings, eleven_voice: "rachel" } });
    row("Rachel").querySelector<HTMLElement>(".kvp-pick")!.click();
    expect(status()).toBe("Rachel is already Nova’s voice.");
    expect(t.saves).toHaveLength(0);
    picker.destroy();

    el.innerHTML = "";
    await start(BOTH);
    row("Rachel").querySelector<HTMLElement>(".kvp-pick")!.click();
    expect(t.saves.map((s) => s.settings)).toEqual([{ tts_provider: "auto", tts_voice: "marin", eleven_voice: "rachel", tts_model: "eleven_v4" }]);
    expect(names()).toContain("Rachel");
    expect(q(".kvp-card-desc").textContent).toBe("Female · American");
    expect(status()).toBe("Saving…");
    vi.useFakeTimers();
    t.saves[0].resolve({ ok: true });
    await settle();
    expect(status()).toBe("Saved. Nova will use Rachel from the next reply.");
    await vi.advanceTimersByTimeAsync(2600);
    expect(status()).toBe("");
  });

  it("a failed save rolls back; a stale save's answer changes nothing", async () => {
    await start(BOTH);
    q('.kvp-tab[data-tab="openai"]').click();
    row("Cedar").querySelector<HTMLElement>(".kvp-pick")!.click();
    expect(q(".kvp-card-name").textContent).toBe("Cedar");
    t.saves[0].reject("Server refused.");
    await settle();
    expect(status()).toBe("Not saved. Server refused.");
    expect(q(".kvp-card-name").textContent).toBe("Rachel");
    expect(row("Cedar").classList.contains("on")).toBe(false);

    row("Cedar").querySelector<HTMLElement>(".kvp-pick")!.click();
    row("Marin").querySelector<HTMLElement>(".kvp-pick")!.click();
    expect(t.saves[2].settings).toMatchObject({ tts_provider: "openai", tts_voice: "marin" });
    t.saves[1].reject("Too late.");
    await settle();
    expect(q(".kvp-card-name").textContent).toBe("Marin");
    expect(status()).toBe("Saving…");
    t.saves[2].resolve(null);
    await settle();
    expect(status()).toBe("Saved. Nova will use Marin from the next reply.");
  });

  it("a row's second press stops its sample; another row's press stops the first and starts the second", async () => {
    await start(BOTH);
    const play = (name: string) => row(name).querySelector<HTMLElement>(".kvp-play")!;
    play("Aria").click();
    expect(status()).toBe("Loading a sample of Aria…");
    expect(t.previews[0].choices).toMatchObject({ tts_provider: "elevenlabs", eleven_voice: "aria" });
    t.previews[0].playing();
    expect(status()).toBe("Playing a sample of Aria.");
    expect(play("Aria").getAttribute("aria-label")).toBe("Stop sample of Aria");
    play("Aria").click();
    expect(status()).toBe("Stopped.");
    expect(t.stops).toBe(1);
    expect(play("Aria").getAttribute("aria-label")).toBe("Play sample of Aria");

    play("Aria").click();
    play("Zed").click();
    expect(t.stops).toBe(2);
    t.previews[1].resolve();
    await settle();
    expect(status()).toBe("Loading a sample of Zed…");
    t.previews[2].reject(new Error("No sound device."));
    await settle();
    expect(status()).toBe("No sound device.");
    expect(play("Zed").getAttribute("aria-label")).toBe("Play sample of Zed");
  });

  it("more voices adds only new ids and counts them; a failing first load offers Try again", async () => {
    await start(BOTH);
    t.pages.push({ voices: [voice("aria", "Aria")], next_page_token: "" });
    q(".kvp-more").click();
    expect(q(".kvp-more").textContent).toBe("Loading more voices…");
    await settle();
    expect(t.tokens).toEqual(["", "p2"]);
    expect(status()).toBe("0 more voices added.");
    expect(q(".kvp-more").hidden).toBe(true);
    picker.destroy();

    t.pages.push(new Error("Server unreachable."), BOTH);
    picker = mount(el, t, {});
    await settle();
    expect(el.querySelector('[role="alert"]')!.textContent).toContain("Voices didn’t load. Server unreachable.");
    q('[data-kvp="retry"]').click();
    await settle();
    expect(q(".kvp-card-name").textContent).toBe("Rachel");
  });

  it("search waits 120 ms and counts; chips filter; an empty result offers Clear search", async () => {
    vi.useFakeTimers();
    await start(BOTH);
    const field = q<HTMLInputElement>(".kvp-search");
    field.value = "  british ";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(119);
    expect(names()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(names()).toEqual(["Aria"]);
    expect(status()).toBe("1 voice shown.");
    q('.kvp-chip[data-value="irish"]').click();
    expect(q(".kvp-list").textContent).toContain("No voices match “british”.");
    q('[data-kvp="clear"]').click();
    expect(field.value).toBe("");
    expect(names()).toHaveLength(3);
  });

  it("a speaking style saves the model; Escape stops a playing sample", async () => {
    await start(BOTH);
    const fast = q<HTMLInputElement>('.kvp-style input[value="flash"]');
    fast.checked = true;
    fast.dispatchEvent(new Event("change", { bubbles: true }));
    expect(t.saves[0].settings).toMatchObject({ tts_model: "flash" });
    t.saves[0].resolve({ tts_provider: "auto", tts_model: "flash" });
    await settle();
    expect(status()).toBe("Saved. Speaking style: Fast.");
    q(".kvp-play-style").click();
    expect(t.previews[0].choices).toMatchObject({ tts_provider: "elevenlabs", eleven_voice: "rachel", style: true, tts_model: "flash" });
    expect(q(".kvp-play-style").textContent).toBe("Preparing…");
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    q(".kvp-play-style").dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(status()).toBe("Stopped.");
    expect(q(".kvp-play-style").textContent).toBe("Hear this style");
  });

  it("arrow keys, Home and End move between rows of the same kind, clamped, and carry the Tab stop", async () => {
    await start(BOTH);
    const press = (key: string) =>
      (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    const at = () => {
      const el = document.activeElement as HTMLElement;
      return `${el.classList.contains("kvp-pick") ? "pick" : "play"}${el.dataset.row}`;
    };
    row("Zed").querySelector<HTMLElement>(".kvp-pick")!.focus();
    for (const [key, where] of [
      ["ArrowUp", "pick0"],
      ["End", "pick2"],
      ["ArrowDown", "pick2"],
      ["ArrowRight", "play2"],
      ["Home", "play0"],
      ["ArrowDown", "play1"],
      ["ArrowLeft", "pick1"],
    ]) {
      press(key);
      expect(at(), key).toBe(where);
    }
    expect([...el.querySelectorAll(".kvp-pick")].map((p) => p.getAttribute("tabindex"))).toEqual(["-1", "0", "-1"]);
  });
});
