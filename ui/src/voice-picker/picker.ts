// The voice picker: hear and choose the voice the assistant speaks with. It talks to the back
// end only through the transport given to mount.
import { escapeHtml } from "../util";
import {
  availability,
  chipsFor,
  DEFAULT_SETTINGS,
  describeVoice,
  humanise,
  isChosen,
  pickerErrorText,
  premiumList,
  PROVIDER_NAMES,
  visiblePremium,
  type Availability,
  type CurrentVoice,
  type Family,
  type Filters,
  type OptionsRecord,
  type PremiumVoice,
  type StandardVoice,
  type VoiceSettings,
} from "./logic";

export interface VoiceTransport {
  options(pageToken: string): Promise<OptionsRecord>;
  save(settings: VoiceSettings): Promise<unknown>;
  preview(choices: Record<string, unknown>, callbacks: { onPlaying: () => void }): Promise<unknown>;
  stop(): Promise<unknown> | unknown;
}

export interface PickerHandle {
  stop(): void;
  reload(): void;
  destroy(): void;
}

const SAVED_PILL_MS = 2600;
const SEARCH_DELAY_MS = 120;

const svg = (body: string) =>
  `<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">${body}</svg>`;
const PLAY = svg(`<path d="M8 5.5v13l11-6.5z" fill="currentColor"/>`);
const STOP = svg(`<rect x="7" y="7" width="10" height="10" rx="1.5" fill="currentColor"/>`);
const CHECK = svg(`<path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>`);
const SPINNER = `<span class="kvp-spinner" aria-hidden="true"></span>`;

let instances = 0;

type Phase = "idle" | "loading" | "playing";
type Row = { family: Family; id: string; name: string; line: string };

class VoicePicker implements PickerHandle {
  private readonly id = `kvp${++instances}`;
  private record: OptionsRecord = {};
  private settings: VoiceSettings = { ...DEFAULT_SETTINGS };
  private saved: VoiceSettings = { ...DEFAULT_SETTINGS };
  private current: CurrentVoice = { provider: "", voice: "", name: "", description: "", automatic: false };
  private premium: PremiumVoice[] = [];
  private standard: StandardVoice[] = [];
  private nextToken = "";
  private tab: Family | "" = "";
  private search = "";
  private filters: Filters = {};
  private sample: { key: string; phase: Exclude<Phase, "idle"> } | null = null;
  private sampleGen = 0;
  private saveGen = 0;
  private destroyed = false;
  private statusTimer: ReturnType<typeof setTimeout> | undefined;
  private searchTimer: ReturnType<typeof setTimeout> | undefined;
  private avail: Availability = availability({}, "Kelvo", "Keys");
  private root: HTMLElement | null = null;

  constructor(
    private readonly el: HTMLElement,
    private readonly transport: VoiceTransport,
    private readonly agentName: string,
    private readonly keysPlace: string,
  ) {
    el.addEventListener("click", (e) => this.onClick(e));
    el.addEventListener("keydown", (e) => this.onKey(e));
    el.addEventListener("change", (e) => this.onChange(e));
    el.addEventListener("input", (e) => this.onInput(e));
    void this.load();
  }

  private get name(): string {
    return this.record.agent_name || this.agentName || "Kelvo";
  }

  private $<T extends HTMLElement = HTMLElement>(sel: string): T | null {
    return this.root?.querySelector<T>(sel) ?? null;
  }

  // Loading and the state taken from the options record.
  private async load(): Promise<void> {
    this.el.innerHTML = `<div class="kvp kvp-loading" id="${this.id}" aria-busy="true"><div class="kvp-skel kvp-skel-card"></div><div class="kvp-skel"></div><div class="kvp-skel"></div><div class="kvp-skel"></div><p class="sr-only" role="status">Loading voices…</p></div>`;
    this.root = null;
    let record: OptionsRecord;
    try {
      record = (await this.transport.options("")) ?? {};
    } catch (error) {
      if (this.destroyed) return;
      this.el.innerHTML = `<div class="kvp kvp-alert" id="${this.id}" role="alert"><p><strong>Voices didn’t load.</strong> ${escapeHtml(pickerErrorText(error))}</p><button type="button" class="btn small" data-kvp="retry">Try again</button></div>`;
      return;
    }
    if (this.destroyed) return;
    this.record = record;
    this.settings = { ...DEFAULT_SETTINGS, ...(record.settings ?? {}) };
    this.saved = { ...this.settings };
    this.current = { provider: "", voice: "", name: "", description: "", automatic: false, ...(record.current ?? {}) };
    this.premium = premiumList(record);
    this.standard = Array.isArray(record.openai_voices) ? record.openai_voices : [];
    this.nextToken = record.next_page_token || "";
    this.avail = availability(record, this.name, this.keysPlace);
    const provider = this.current.provider;
    this.tab =
      provider === "elevenlabs" || provider === "openai"
        ? provider
        : this.avail.premium
          ? "elevenlabs"
          : this.avail.standard
            ? "openai"
            : "";
    this.search = "";
    this.filters = {};
    this.render();
  }

  private render(): void {
    const a = this.avail;
    const id = this.id;
    const tabs = a.both
      ? `<div class="kvp-tabs" role="radiogroup" aria-label="Voice type">${(["elevenlabs", "openai"] as Family[])
          .map((f) => `<button type="button" role="radio" class="kvp-tab" data-tab="${f}">${PROVIDER_NAMES[f]}</button>`)
          .join("")}</div>`
      : "";
    const note = a.note ? `<p class="muted small kvp-note">${escapeHtml(a.note)}</p>` : "";
    const browse = a.none
      ? ""
      : `<div class="kvp-browse">
  <p class="small kvp-switch" hidden></p>
  <div class="kvp-tools">
    <label class="sr-only" for="${id}-search">Search voices</label>
    <input type="search" id="${id}-search" class="kvp-search" placeholder="Search by name, accent or style" autocomplete="off" spellcheck="false">
    <div class="kvp-chips" role="group" aria-label="Filter voices"></div>
  </div>
  <p class="sr-only" id="${id}-help">Use the up and down arrow keys to move between voices and Enter to choose one. Press the right arrow key to reach a voice’s play button.</p>
  <div class="kvp-list" role="radiogroup" aria-describedby="${id}-help"></div>
  <button type="button" class="btn small kvp-more" data-kvp="more">Show more voices</button>
</div>`;
    const models = Array.isArray(this.record.models) ? this.record.models : [];
    const styles = a.premium
      ? `<details class="kvp-options"><summary>More options</summary>
  <fieldset class="kvp-styles"><legend>Speaking style <span class="muted small">for premium voices</span></legend>
  ${models
    .map(
      (m) =>
        `<label class="kvp-style"><input type="radio" name="${id}-style" value="${escapeHtml(m.id)}"><span><strong>${escapeHtml(m.name)}</strong><span class="small muted">${escapeHtml(m.description ?? "")}</span></span></label>`,
    )
    .join("")}
  </fieldset>
  <button type="button" class="btn small kvp-play-style" data-key="style">Hear this style</button>
</details>`
      : "";
    this.el.innerHTML = `<div class="kvp" id="${id}">
  <div class="kvp-card">
    <div><p class="eyebrow">${escapeHtml(this.name)}’s voice</p><p class="kvp-card-name"></p><p class="muted small kvp-card-desc"></p></div>
    <button type="button" class="kvp-play kvp-play-card" data-key="current"${a.none ? " hidden" : ""}></button>
  </div>
  <div class="kvp-status small" role="status" aria-live="polite"></div>
  ${tabs}${note}${browse}${styles}
</div>`;
    this.root = this.el.querySelector<HTMLElement>(".kvp");
    this.drawCard();
    this.drawTabs();
    this.drawStyles();
    if (!a.none) {
      this.drawChips();
      this.drawList();
    }
    this.drawPlayButtons();
    if (this.record.error) this.setStatus(this.record.error, "error");
  }

  // The card with the voice in use.
  private cardName(): string {
    if (!this.current.provider) return "No voice yet";
    return this.current.name || (this.current.provider === "openai" ? humanise(this.current.voice) : "") || "Your saved voice";
  }

  private drawCard(): void {
    const name = this.$(".kvp-card-name");
    const desc = this.$(".kvp-card-desc");
    if (!name || !desc) return;
    name.textContent = this.cardName();
    desc.textContent = this.current.provider
      ? [this.current.description, this.current.automatic ? "Picked for you" : ""].filter((x) => x).join(" · ")
      : "Voice replies are off until a voice is set up.";
    this.drawPlayButtons();
  }

  private drawTabs(): void {
    for (const tab of this.root?.querySelectorAll<HTMLButtonElement>(".kvp-tab") ?? []) {
      const on = tab.dataset.tab === this.tab;
      tab.setAttribute("aria-checked", String(on));
      tab.tabIndex = on ? 0 : -1;
    }
    const sw = this.$(".kvp-switch");
    if (sw) {
      const p = this.current.provider;
      sw.hidden = !p || p === this.tab;
      const provider = p === "elevenlabs" || p === "openai" ? PROVIDER_NAMES[p].toLowerCase() : "another voice";
      sw.textContent = `${this.name} uses ${provider} right now. Choose a voice below to switch.`;
    }
    const tools = this.$(".kvp-tools");
    if (tools) tools.hidden = this.tab !== "elevenlabs";
    const more = this.$<HTMLButtonElement>(".kvp-more");
    if (more) more.hidden = this.tab !== "elevenlabs" || this.nextToken === "";
  }

  private drawStyles(): void {
    for (const radio of this.root?.querySelectorAll<HTMLInputElement>(".kvp-style input") ?? []) {
      radio.checked = radio.value === this.settings.tts_model;
    }
  }

  private drawChips(): void {
    const group = this.$(".kvp-chips");
    if (!group) return;
    const chips = chipsFor(this.premium);
    group.hidden = chips.length === 0;
    group.innerHTML = chips
      .map(
        (c) =>
          `<button type="button" class="kvp-chip" data-group="${c.group}" data-value="${escapeHtml(c.value)}" aria-pressed="${this.filters[c.group] === c.value}">${escapeHtml(c.label)}</button>`,
      )
      .join("");
  }

  private rows(): Row[] {
    if (this.tab === "openai") {
      return this.standard.map((v) => ({ family: "openai", id: v.id, name: v.name, line: v.description ?? "" }));
    }
    if (this.tab === "elevenlabs") {
      return visiblePremium(this.premium, this.search, this.filters).map((v) => ({
        family: "elevenlabs",
        id: v.id,
        name: v.name,
        line: describeVoice(v),
      }));
    }
    return [];
  }

  private drawList(): number {
    const list = this.$(".kvp-list");
    if (!list) return 0;
    const focused = document.activeElement as HTMLElement | null;
    const remembered =
      focused && list.contains(focused) && focused.dataset.row !== undefined
        ? { row: focused.dataset.row, kind: focused.classList.contains("kvp-pick") ? "pick" : "play" }
        : null;
    list.setAttribute("aria-label", this.tab ? PROVIDER_NAMES[this.tab] : "Voices");
    const rows = this.rows();
    if (rows.length === 0) {
      const filtered = this.search !== "" || Object.values(this.filters).some((v) => v);
      if (filtered) {
        const text = this.search !== "" ? `No voices match “${this.search}”.` : "No voices match these filters.";
        list.innerHTML = `<p class="muted small">${escapeHtml(text)}</p><button type="button" class="btn small" data-kvp="clear">Clear search</button>`;
      } else if (this.tab === "elevenlabs" && this.record.error) {
        list.innerHTML = `<p class="error small">${escapeHtml(this.record.error)}</p><button type="button" class="btn small" data-kvp="retry">Try again</button>`;
      } else {
        list.innerHTML = `<p class="muted small">No voices are available yet.</p>`;
      }
      return 0;
    }
    const badgeOk = this.tab === "elevenlabs" && this.current.provider === "elevenlabs" && this.current.automatic;
    list.innerHTML = rows
      .map((r, i) => {
        const on = isChosen(r.family, r.id, this.settings, this.current);
        const badge = badgeOk && r.id === this.current.voice ? `<span class="kvp-badge">Picked for you</span>` : "";
        return `<div class="kvp-row${on ? " on" : ""}"><button type="button" role="radio" class="kvp-pick" data-row="${i}" data-id="${escapeHtml(r.id)}" aria-checked="${on}" tabindex="-1"><span class="kvp-check">${CHECK}</span><span class="kvp-row-text"><span class="kvp-row-name">${escapeHtml(r.name)}${badge}</span><span class="muted small">${escapeHtml(r.line)}</span></span></button><button type="button" class="kvp-play" data-row="${i}" data-key="${escapeHtml(`${r.family}:${r.id}`)}" data-name="${escapeHtml(r.name)}"></button></div>`;
      })
      .join("");
    const picks = [...list.querySelectorAll<HTMLButtonElement>(".kvp-pick")];
    const tabbable =
      (remembered && picks[Number(remembered.row)]) || picks.find((p) => p.getAttribute("aria-checked") === "true") || picks[0];
    tabbable.tabIndex = 0;
    this.drawPlayButtons();
    if (remembered) {
      const row = list.querySelectorAll(".kvp-row")[Number(remembered.row)];
      row?.querySelector<HTMLElement>(remembered.kind === "pick" ? ".kvp-pick" : ".kvp-play")?.focus();
    }
    return rows.length;
  }

  private drawPlayButtons(): void {
    for (const b of this.root?.querySelectorAll<HTMLButtonElement>("[data-key]") ?? []) {
      const key = b.dataset.key!;
      const phase: Phase = this.sample?.key === key ? this.sample.phase : "idle";
      const icon = phase === "idle" ? PLAY : phase === "loading" ? SPINNER + STOP : STOP;
      const verb = phase === "idle" ? "Play" : "Stop";
      if (key === "style") {
        b.innerHTML = phase === "idle" ? "Hear this style" : phase === "loading" ? `${SPINNER}Preparing…` : "Stop";
      } else if (key === "current") {
        b.innerHTML = icon;
        b.setAttribute("aria-label", `${verb} ${this.name}’s voice, ${this.cardName()}`);
      } else {
        b.innerHTML = icon;
        b.setAttribute("aria-label", `${verb} sample of ${b.dataset.name ?? ""}`);
      }
      b.dataset.phase = phase;
    }
  }

  // The status line; a "saved" status is a pill that clears itself.
  private setStatus(text: string, kind: "info" | "error" | "saved" = "info"): void {
    const status = this.$(".kvp-status");
    if (!status) return;
    if (this.statusTimer !== undefined) clearTimeout(this.statusTimer);
    this.statusTimer = undefined;
    status.className = `kvp-status small${kind === "info" ? "" : ` ${kind}`}`;
    status.innerHTML = kind === "saved" ? `<span class="kvp-pill">${CHECK}${escapeHtml(text)}</span>` : escapeHtml(text);
    if (kind === "saved") {
      this.statusTimer = setTimeout(() => {
        this.statusTimer = undefined;
        this.setStatus("");
      }, SAVED_PILL_MS);
    }
  }

  // Samples.
  private stopSample(): void {
    if (!this.sample) return;
    this.sampleGen += 1;
    this.sample = null;
    this.drawPlayButtons();
    try {
      void Promise.resolve(this.transport.stop()).catch(() => undefined);
    } catch {
      // Stopping is best effort.
    }
  }

  private play(key: string, choices: Record<string, unknown>, label: string): void {
    if (this.sample?.key === key) {
      this.stopSample();
      this.setStatus("Stopped.");
      return;
    }
    this.stopSample();
    const gen = ++this.sampleGen;
    this.sample = { key, phase: "loading" };
    this.drawPlayButtons();
    this.setStatus(`Loading ${label}…`);
    const current = () => gen === this.sampleGen && !this.destroyed;
    let preview: Promise<unknown>;
    try {
      preview = Promise.resolve(
        this.transport.preview(choices, {
          onPlaying: () => {
            if (!current() || !this.sample) return;
            this.sample.phase = "playing";
            this.drawPlayButtons();
            this.setStatus(`Playing ${label}.`);
          },
        }),
      );
    } catch (error) {
      preview = Promise.reject(error);
    }
    preview
      .then(
        () => {
          if (current()) this.setStatus("");
        },
        (error) => {
          if (current()) this.setStatus(pickerErrorText(error), "error");
        },
      )
      .finally(() => {
        if (gen !== this.sampleGen) return;
        this.sample = null;
        this.drawPlayButtons();
      });
  }

  private choicesFor(family: string, id: string): Record<string, unknown> {
    const choices: Record<string, unknown> = { ...this.settings, tts_provider: family };
    if (family === "openai") choices.tts_voice = id;
    else choices.eleven_voice = id;
    return choices;
  }

  private chosenPremium(): string {
    return this.settings.eleven_voice || (this.current.provider === "elevenlabs" ? this.current.voice : "");
  }

  // Saving, with roll-back to the last saved choice on failure.
  private save(next: VoiceSettings, voice: CurrentVoice | null, success: string): void {
    const gen = ++this.saveGen;
    const voiceCopy = { ...this.current };
    this.settings = next;
    if (voice) this.current = voice;
    this.drawCard();
    this.drawTabs();
    this.drawList();
    this.drawStyles();
    this.setStatus("Saving…");
    const { tts_provider, tts_voice, eleven_voice, tts_model } = next;
    let saving: Promise<unknown>;
    try {
      saving = Promise.resolve(this.transport.save({ tts_provider, tts_voice, eleven_voice, tts_model }));
    } catch (error) {
      saving = Promise.reject(error);
    }
    saving.then(
      (result) => {
        if (gen !== this.saveGen || this.destroyed) return;
        const r = result as Partial<VoiceSettings> | null;
        this.saved = r && typeof r === "object" && "tts_provider" in r ? { ...next, ...r } : { ...next };
        this.setStatus(success || "Saved", "saved");
      },
      (error) => {
        if (gen !== this.saveGen || this.destroyed) return;
        this.settings = { ...this.saved };
        this.current = voiceCopy;
        this.drawCard();
        this.drawTabs();
        this.drawList();
        this.drawStyles();
        this.setStatus(`Not saved. ${pickerErrorText(error)}`, "error");
      },
    );
  }

  private pick(family: Family, id: string): void {
    const voice =
      family === "openai" ? this.standard.find((v) => v.id === id) : this.premium.find((v) => v.id === id);
    if (!voice) return;
    if (isChosen(family, id, this.settings, this.current) && !this.current.automatic) {
      this.setStatus(`${voice.name} is already ${this.name}’s voice.`);
      return;
    }
    const next = { ...this.settings };
    let description: string;
    if (family === "openai") {
      next.tts_provider = "openai";
      next.tts_voice = id;
      description = voice.description ?? "";
    } else {
      next.tts_provider = next.tts_provider === "elevenlabs" ? "elevenlabs" : "auto";
      next.eleven_voice = id;
      description = describeVoice(voice as PremiumVoice);
    }
    this.save(
      next,
      { provider: family, voice: id, name: voice.name, description, automatic: false },
      `Saved. ${this.name} will use ${voice.name} from the next reply.`,
    );
  }

  private async more(button: HTMLButtonElement): Promise<void> {
    button.disabled = true;
    button.textContent = "Loading more voices…";
    try {
      const page = (await this.transport.options(this.nextToken)) ?? {};
      if (page.error) throw page.error;
      if (this.destroyed) return;
      const known = new Set(this.premium.map((v) => v.id));
      const added = (page.voices ?? []).filter((v) => !known.has(v.id));
      this.premium.push(...added);
      this.nextToken = page.next_page_token || "";
      this.drawChips();
      this.drawList();
      this.drawTabs();
      this.setStatus(`${added.length} more ${added.length === 1 ? "voice" : "voices"} added.`);
    } catch (error) {
      if (!this.destroyed) this.setStatus(pickerErrorText(error), "error");
    }
    button.disabled = false;
    button.textContent = "Show more voices";
  }

  private showCount(): void {
    const n = this.drawList();
    this.setStatus(`${n} ${n === 1 ? "voice" : "voices"} shown.`);
  }

  // Events.
  private onClick(event: Event): void {
    const target = (event.target as Element | null)?.closest<HTMLElement>("button");
    if (!target || !this.el.contains(target) || this.destroyed) return;
    const action = target.dataset.kvp;
    if (action === "retry") return void this.reload();
    if (action === "more") return void this.more(target as HTMLButtonElement);
    if (action === "clear") {
      this.search = "";
      this.filters = {};
      const field = this.$<HTMLInputElement>(".kvp-search");
      if (field) field.value = "";
      this.drawChips();
      this.drawList();
      return;
    }
    if (target.classList.contains("kvp-tab")) {
      this.showTab(target.dataset.tab as Family, false);
      return;
    }
    if (target.classList.contains("kvp-chip")) {
      const group = target.dataset.group as keyof Filters;
      const value = target.dataset.value!;
      this.filters[group] = this.filters[group] === value ? undefined : value;
      this.drawChips();
      this.showCount();
      return;
    }
    if (target.classList.contains("kvp-pick")) {
      this.pick(this.tab as Family, target.dataset.id!);
      return;
    }
    const key = target.dataset.key;
    if (key === "current") {
      const { provider, voice } = this.current;
      this.play(key, this.choicesFor(provider, voice), `${this.name}’s voice`);
    } else if (key === "style") {
      this.play(key, { ...this.choicesFor("elevenlabs", this.chosenPremium()), style: true }, "this speaking style");
    } else if (key) {
      const colon = key.indexOf(":");
      const family = key.slice(0, colon);
      const id = key.slice(colon + 1);
      const name = target.dataset.name;
      this.play(key, this.choicesFor(family, id), `a sample of ${name || "this voice"}`);
    }
  }

  private showTab(tab: Family, focus: boolean): void {
    this.tab = tab;
    this.drawTabs();
    this.drawList();
    if (focus) this.$<HTMLElement>(`.kvp-tab[data-tab="${tab}"]`)?.focus();
  }

  private onChange(event: Event): void {
    const input = event.target as HTMLInputElement;
    if (this.destroyed || !input.matches?.(".kvp-style input") || !input.checked) return;
    const model = (this.record.models ?? []).find((m) => m.id === input.value);
    this.save(
      { ...this.settings, tts_model: input.value },
      null,
      `Saved. Speaking style: ${model ? model.name : input.value}.`,
    );
  }

  private onInput(event: Event): void {
    const input = event.target as HTMLInputElement;
    if (this.destroyed || !input.classList?.contains("kvp-search")) return;
    if (this.searchTimer !== undefined) clearTimeout(this.searchTimer);
    this.searchTimer = setTimeout(() => {
      this.searchTimer = undefined;
      if (this.destroyed) return;
      this.search = input.value.trim();
      this.showCount();
    }, SEARCH_DELAY_MS);
  }

  private onKey(event: KeyboardEvent): void {
    if (this.destroyed) return;
    const target = event.target as HTMLElement;
    if (event.key === "Escape" && this.sample) {
      event.preventDefault();
      event.stopPropagation();
      this.stopSample();
      this.setStatus("Stopped.");
      return;
    }
    if (target.classList.contains("kvp-search") && event.key === "Enter") {
      event.preventDefault();
      return;
    }
    if (target.classList.contains("kvp-tab") && ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(event.key)) {
      event.preventDefault();
      this.showTab(target.dataset.tab === "elevenlabs" ? "openai" : "elevenlabs", true);
      return;
    }
    const row = target.dataset.row;
    if (row === undefined) return;
    const isPick = target.classList.contains("kvp-pick");
    const rows = [...(this.$(".kvp-list")?.querySelectorAll<HTMLElement>(".kvp-row") ?? [])];
    const index = Number(row);
    let to = -1;
    if (event.key === "ArrowDown") to = Math.min(rows.length - 1, index + 1);
    else if (event.key === "ArrowUp") to = Math.max(0, index - 1);
    else if (event.key === "Home") to = 0;
    else if (event.key === "End") to = rows.length - 1;
    else if (event.key === "ArrowRight" && isPick) {
      event.preventDefault();
      rows[index]?.querySelector<HTMLElement>(".kvp-play")?.focus();
      return;
    } else if (event.key === "ArrowLeft" && !isPick) {
      event.preventDefault();
      rows[index]?.querySelector<HTMLElement>(".kvp-pick")?.focus();
      return;
    } else return;
    event.preventDefault();
    const dest = rows[to];
    if (!dest) return;
    for (const p of rows) p.querySelector<HTMLElement>(".kvp-pick")!.tabIndex = -1;
    dest.querySelector<HTMLElement>(".kvp-pick")!.tabIndex = 0;
    const el = dest.querySelector<HTMLElement>(isPick ? ".kvp-pick" : ".kvp-play")!;
    el.focus();
    el.scrollIntoView?.({ block: "nearest" });
  }

  // The handle.
  stop(): void {
    this.stopSample();
  }

  reload(): void {
    this.stopSample();
    void this.load();
  }

  destroy(): void {
    this.destroyed = true;
    if (this.statusTimer !== undefined) clearTimeout(this.statusTimer);
    if (this.searchTimer !== undefined) clearTimeout(this.searchTimer);
    if (this.sample) {
      this.sample = null;
      try {
        void Promise.resolve(this.transport.stop()).catch(() => undefined);
      } catch {
        // Stopping is best effort.
      }
    }
    this.el.innerHTML = "";
  }
}

export function mount(
  el: HTMLElement,
  transport: VoiceTransport,
  options: { agentName?: string; keysPlace?: string } = {},
): PickerHandle {
  return new VoicePicker(el, transport, options.agentName ?? "", options.keysPlace || "Keys");
}

export const KelvoVoicePicker = { mount, describe: describeVoice };

declare global {
  interface Window {
    KelvoVoicePicker?: typeof KelvoVoicePicker;
  }
}
