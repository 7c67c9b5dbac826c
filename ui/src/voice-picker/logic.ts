// The voice picker's rules without the DOM: the options record, which families and notes
// show, the description line, the filter chips and the visible list.

export type Family = "elevenlabs" | "openai";

export interface VoiceSettings {
  tts_provider: string;
  tts_voice: string;
  eleven_voice: string;
  tts_model: string;
}

export interface CurrentVoice {
  provider: string;
  voice: string;
  name: string;
  description: string;
  automatic: boolean;
}

export interface PremiumVoice {
  id: string;
  name: string;
  description?: string;
  category?: string;
  labels?: Record<string, string | undefined> | null;
}

export interface StandardVoice {
  id: string;
  name: string;
  description?: string;
}

export interface SpeakingStyle {
  id: string;
  name: string;
  description?: string;
}

export interface OptionsRecord {
  settings?: Partial<VoiceSettings>;
  current?: Partial<CurrentVoice>;
  voices?: PremiumVoice[];
  saved_voice?: PremiumVoice | null;
  next_page_token?: string | null;
  elevenlabs_available?: boolean;
  openai_available?: boolean;
  openai_voices?: StandardVoice[];
  models?: SpeakingStyle[];
  is_admin?: unknown;
  error?: string | null;
  agent_name?: string | null;
}

export const PROVIDER_NAMES: Record<Family, string> = { elevenlabs: "Premium voices", openai: "Standard voices" };

export const DEFAULT_SETTINGS: VoiceSettings = { tts_provider: "auto", tts_voice: "marin", eleven_voice: "", tts_model: "eleven_v4" };

export function humanise(text: unknown): string {
  const t = String(text ?? "").replace(/_/g, " ").trim();
  return t.charAt(0).toUpperCase() + t.slice(1);
}

// The description line of a premium voice: gender, accent and style, else its category.
export function describeVoice(voice: PremiumVoice): string {
  const labels = voice.labels ?? {};
  const style = labels.descriptive || labels.use_case;
  const parts = [labels.gender, labels.accent, style].map(humanise).filter((p) => p !== "");
  if (parts.length > 0) return parts.join(" · ");
  return humanise(voice.category) || "Voice";
}

export function pickerErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return "Something went wrong. Please try again.";
}

export interface Availability {
  both: boolean;
  none: boolean;
  premium: boolean;
  standard: boolean;
  note: string;
}

// Which families the server offers and the note that goes with that.
export function availability(record: OptionsRecord, name: string, keysPlace: string): Availability {
  const premium = record.elevenlabs_available === true;
  const standard = record.openai_available === true;
  const admin = record.is_admin !== false;
  let note = "";
  if (!premium && !standard) {
    note = admin
      ? `Add an ElevenLabs or OpenAI key in ${keysPlace} to give ${name} a voice.`
      : "Voice isn’t set up on this server yet. Ask your administrator to add a voice key.";
  } else if (!premium && admin) {
    note = `Want more lifelike voices? Add an ElevenLabs key in ${keysPlace} to unlock premium voices.`;
  }
  return { both: premium && standard, none: !premium && !standard, premium, standard, note };
}

// The premium list of a first page: the saved voice first when the page does not hold it.
export function premiumList(record: OptionsRecord): PremiumVoice[] {
  const voices = Array.isArray(record.voices) ? [...record.voices] : [];
  const saved = record.saved_voice;
  if (saved && saved.id && !voices.some((v) => v.id === saved.id)) voices.unshift(saved);
  return voices;
}

export const CHIP_GROUPS = [
  { group: "gender", keep: 3 },
  { group: "accent", keep: 4 },
  { group: "use_case", keep: 2 },
] as const;

export type ChipGroup = (typeof CHIP_GROUPS)[number]["group"];

export interface Chip {
  group: ChipGroup;
  value: string;
  label: string;
}

// The most frequent label values of each group (ties in the order first met); none when
// fewer than two chips would show.
export function chipsFor(voices: PremiumVoice[]): Chip[] {
  const chips: Chip[] = [];
  for (const { group, keep } of CHIP_GROUPS) {
    const counts = new Map<string, { count: number; label: string }>();
    for (const v of voices) {
      const raw = v.labels?.[group];
      if (typeof raw !== "string" || raw.trim() === "") continue;
      const value = raw.toLowerCase();
      const entry = counts.get(value);
      if (entry) entry.count += 1;
      else counts.set(value, { count: 1, label: humanise(raw) });
    }
    const ranked = [...counts.entries()].sort((a, b) => b[1].count - a[1].count).slice(0, keep);
    for (const [value, { label }] of ranked) chips.push({ group, value, label });
  }
  return chips.length < 2 ? [] : chips;
}

export type Filters = Partial<Record<ChipGroup, string>>;

function searchText(v: PremiumVoice): string {
  const labels = Object.values(v.labels ?? {}).filter((x) => typeof x === "string");
  return [v.name, v.description ?? "", ...labels].join(" ").toLowerCase().replace(/_/g, " ");
}

export function visiblePremium(voices: PremiumVoice[], search: string, filters: Filters): PremiumVoice[] {
  const words = search.toLowerCase().split(/\s+/).filter((w) => w !== "");
  return voices.filter((v) => {
    for (const [group, value] of Object.entries(filters)) {
      if (value && String(v.labels?.[group] ?? "").toLowerCase() !== value) return false;
    }
    const text = searchText(v);
    return words.every((w) => text.includes(w));
  });
}

// Whether a voice of a family is the chosen one.
export function isChosen(family: Family, id: string, settings: VoiceSettings, current: CurrentVoice): boolean {
  if (family !== current.provider) return false;
  if (family === "openai") return settings.tts_voice === id;
  const chosen = settings.eleven_voice || (current.provider === "elevenlabs" ? current.voice : "");
  return chosen === id;
}
