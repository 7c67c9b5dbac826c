// Colour science for the user's theme: sRGB and OKLab conversions, WCAG contrast, and the
// derivation of a whole dark and light colour set from one accent colour.

export type Rgb = [number, number, number];
export type Lab = [number, number, number];

export const defaultAccent = "#c7b9f3";

const HEX6 = /^#[0-9a-f]{6}$/;

export function hexToRgb(hex: string): Rgb {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255) as Rgb;
}

export function rgbToHex(rgb: Rgb): string {
  return (
    "#" +
    rgb
      .map((c) =>
        Math.round(Math.min(1, Math.max(0, c)) * 255)
          .toString(16)
          .padStart(2, "0"),
      )
      .join("")
  );
}

export function toLinear(c: number): number {
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function fromLinear(c: number): number {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055;
}

function luminance(hex: string): number {
  const [r, g, b] = hexToRgb(hex).map(toLinear);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The WCAG 2 contrast ratio of two "#rrggbb" colours.
export function contrast(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export function linearToOklab([r, g, b]: Rgb): Lab {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

export function oklabToLinear([L, a, b]: Lab): Rgb {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

export function hexToOklab(hex: string): Lab {
  return linearToOklab(hexToRgb(hex).map(toLinear) as Rgb);
}

export function oklabToHex(lab: Lab): string {
  return rgbToHex(oklabToLinear(lab).map((c) => fromLinear(Math.min(1, Math.max(0, c)))) as Rgb);
}

export interface Lch {
  l: number;
  c: number;
  h: number;
}

export function labToLch([l, a, b]: Lab): Lch {
  let h = (Math.atan2(b, a) * 180) / Math.PI;
  if (h < 0) h += 360;
  return { l, c: Math.hypot(a, b), h };
}

export function hexToLch(hex: string): Lch {
  return labToLch(hexToOklab(hex));
}

function labAt(l: number, c: number, h: number): Lab {
  const rad = (h * Math.PI) / 180;
  return [l, c * Math.cos(rad), c * Math.sin(rad)];
}

function fits(l: number, c: number, h: number): boolean {
  return oklabToLinear(labAt(l, c, h)).every((v) => v >= -0.0001 && v <= 1.0001);
}

// The colour of OKLCh lightness l and hue h with the largest chroma up to c that sRGB can show.
export function gamutColor(l: number, c: number, h: number): string {
  let lo = 0;
  let hi = Math.max(0, c);
  let chroma: number;
  if (fits(l, hi, h)) {
    chroma = hi;
  } else {
    for (let i = 0; i < 24; i++) {
      const mid = (lo + hi) / 2;
      if (fits(l, mid, h)) lo = mid;
      else hi = mid;
    }
    chroma = lo;
  }
  const linear = oklabToLinear(labAt(Math.min(1, Math.max(0, l)), chroma, h));
  return rgbToHex(linear.map((v) => fromLinear(Math.min(1, Math.max(0, v)))) as Rgb);
}

function tint(base: string, h: number, x: number): string {
  return gamutColor(hexToLch(base).l, x, h);
}

export type Mode = "dark" | "light";

export const COLOUR_KEYS = [
  "verde",
  "verde-soft",
  "on-verde",
  "verde-hover",
  "focus",
  "glow",
  "stone",
  "slab",
  "slab-2",
  "rule",
] as const;

export type ColourKey = (typeof COLOUR_KEYS)[number];
export type ColourSet = Record<ColourKey, string>;

export interface Theme {
  source: string;
  accent: string;
  palette: string[];
  dark: ColourSet;
  light: ColourSet;
}

const BASES: Record<Mode, { stone: string; slab: string; "slab-2": string; rule: string; ink: string }> = {
  dark: { stone: "#101114", slab: "#18191e", "slab-2": "#202127", rule: "#303139", ink: "#f0eff5" },
  light: { stone: "#f4f3f7", slab: "#ffffff", "slab-2": "#edebf2", rule: "#dbd8e4", ink: "#25232e" },
};

// Targets 4.5 (text) and 3 (non-text) with the 0.05 acceptance margin of the accent search.
const TEXT_PASS = 4.55;
const NON_TEXT_PASS = 3.05;

export function modeColors(accent: string, mode: Mode): ColourSet {
  const { l, c, h } = hexToLch(accent);
  const base = BASES[mode];
  const dark = mode === "dark";
  const S = Math.min(c, 0.19);
  const T = c < 0.03 ? 0 : dark ? 0.009 : 0.006;
  const stone = tint(base.stone, h, T);
  const slab = dark ? tint(base.slab, h, T) : "#ffffff";
  const slab2 = tint(base["slab-2"], h, T);
  const rule = tint(base.rule, h, 1.5 * T);
  const passes = (v: string, text: string) =>
    contrast(text, v) >= TEXT_PASS &&
    contrast(v, stone) >= TEXT_PASS &&
    contrast(v, slab) >= TEXT_PASS &&
    contrast(v, slab2) >= NON_TEXT_PASS;

  let verde = "";
  let onVerde = "";
  if (dark) {
    for (let L = Math.max(l, 0.74); L <= 0.99; L += 0.01) {
      const v = gamutColor(L, S, h);
      const b = gamutColor(0.2, Math.min(S, 0.06), h);
      if (passes(v, b)) {
        verde = v;
        onVerde = b;
        break;
      }
    }
    if (!verde) [verde, onVerde] = ["#e9e6f5", "#17141f"];
  } else {
    for (let L = Math.min(l, 0.52); L >= 0.15; L -= 0.01) {
      const v = gamutColor(L, S, h);
      if (passes(v, "#ffffff")) {
        verde = v;
        onVerde = "#ffffff";
        break;
      }
    }
    if (!verde) [verde, onVerde] = ["#4a3d6b", "#ffffff"];
  }

  const softChroma = Math.min(S, dark ? 0.05 : 0.04);
  const softOk = (v: string) => contrast(v, verde) >= 4.5 && contrast(v, base.ink) >= 7;
  let soft = "";
  if (dark) {
    for (let L = 0.3; L >= 0.2; L -= 0.01) {
      const v = gamutColor(L, softChroma, h);
      if (softOk(v)) {
        soft = v;
        break;
      }
    }
    soft ||= "#2c263b";
  } else {
    for (let L = 0.93; L <= 0.99; L += 0.005) {
      const v = gamutColor(L, softChroma, h);
      if (softOk(v)) {
        soft = v;
        break;
      }
    }
    soft ||= "#eae3f7";
  }

  const verdeL = hexToLch(verde).l;
  const hover = gamutColor(dark ? Math.min(verdeL + 0.05, 0.99) : Math.max(verdeL - 0.06, 0.1), S, h);
  return {
    verde,
    "verde-soft": soft,
    "on-verde": onVerde,
    "verde-hover": hover,
    focus: `${verde}45`,
    glow: `${verde}1f`,
    stone,
    slab,
    "slab-2": slab2,
    rule,
  };
}

export function deriveTheme(accent: string, source = "character", palette: string[] = []): Theme {
  let hex = String(accent ?? "").toLowerCase();
  if (!HEX6.test(hex)) hex = defaultAccent;
  return {
    source,
    accent: hex,
    palette: palette.slice(0, 8),
    dark: modeColors(hex, "dark"),
    light: modeColors(hex, "light"),
  };
}

const ALPHA_HEX = /^#[0-9a-f]{6}([0-9a-f]{2})?$/;

export function validTheme(t: unknown): t is Theme {
  if (!t || typeof t !== "object") return false;
  const theme = t as Record<string, unknown>;
  if (typeof theme.accent !== "string" || !HEX6.test(theme.accent)) return false;
  for (const mode of ["dark", "light"]) {
    const set = theme[mode] as Record<string, unknown> | undefined;
    if (!set || typeof set !== "object") return false;
    for (const key of COLOUR_KEYS) {
      const value = set[key];
      if (typeof value !== "string") return false;
      if (!(key === "focus" || key === "glow" ? ALPHA_HEX : HEX6).test(value)) return false;
    }
  }
  return true;
}

function declarations(set: ColourSet): string {
  const plain = COLOUR_KEYS.filter((k) => k !== "focus" && k !== "glow").map((k) => `--${k}:${set[k]}`);
  return `${plain.join(";")};--focus:0 0 0 3px ${set.focus};--kelvo-glow:${set.glow}`;
}

// The style text of a theme; the tripled root selector outranks the stylesheet's palettes.
export function themeCss(t: unknown): string {
  if (!validTheme(t)) return "";
  return (
    `:root:root:root{${declarations(t.dark)}}` +
    `:root:root:root[data-theme="light"]{${declarations(t.light)}}` +
    `.kelvo-stage::before{background:radial-gradient(ellipse,var(--kelvo-glow),transparent 68%)}`
  );
}

export interface Sample {
  rgb: Rgb;
  weight: number;
}

export interface Swatch {
  hex: string;
  share: number;
  l: number;
  c: number;
  h: number;
}

function distance2(a: Lab, b: Lab): number {
  return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2;
}

// Weighted k-means in OKLab, seeded with the heaviest point and then the farthest by weight.
export function paletteFromSamples(samples: Sample[], swatches = 6, rounds = 12): Swatch[] {
  const points: Array<{ lab: Lab; weight: number }> = [];
  for (const s of samples) {
    if (!(s.weight > 0) || !s.rgb || !s.rgb.every((v) => Number.isFinite(v))) continue;
    points.push({ lab: linearToOklab(s.rgb.map(toLinear) as Rgb), weight: s.weight });
  }
  if (points.length === 0) return [];
  let heaviest = 0;
  points.forEach((p, i) => {
    if (p.weight > points[heaviest].weight) heaviest = i;
  });
  const centres: Lab[] = [[...points[heaviest].lab]];
  const nearest = (lab: Lab) => {
    let best = 0;
    let bestD = Infinity;
    centres.forEach((c, i) => {
      const d = distance2(lab, c);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    });
    return { index: best, d: bestD };
  };
  const wanted = Math.min(swatches, points.length);
  while (centres.length < wanted) {
    let bestScore = 0;
    let bestIndex = -1;
    points.forEach((p, i) => {
      const score = p.weight * nearest(p.lab).d;
      if (score > bestScore) {
        bestScore = score;
        bestIndex = i;
      }
    });
    if (bestIndex < 0 || bestScore <= 1e-9) break;
    centres.push([...points[bestIndex].lab]);
  }
  let sums: number[] = [];
  for (let round = 0; round < rounds; round++) {
    sums = centres.map(() => 0);
    const acc = centres.map(() => [0, 0, 0]);
    for (const p of points) {
      const { index } = nearest(p.lab);
      sums[index] += p.weight;
      for (let k = 0; k < 3; k++) acc[index][k] += p.weight * p.lab[k];
    }
    centres.forEach((c, i) => {
      if (sums[i] > 0) for (let k = 0; k < 3; k++) c[k] = acc[i][k] / sums[i];
    });
  }
  const total = sums.reduce((a, b) => a + b, 0) || 1;
  return centres
    .map((c, i) => ({ hex: oklabToHex(c), share: sums[i] / total, ...labToLch(c) }))
    .filter((s) => s.share !== 0)
    .sort((a, b) => b.share - a.share);
}

export function pickAccent(swatches: Swatch[]): string {
  let best = 0;
  let accent = defaultAccent;
  for (const s of swatches) {
    if (s.c < 0.04 || s.l < 0.18 || s.l > 0.97) continue;
    const score = Math.sqrt(s.share) * (Math.min(s.c, 0.2) / 0.2) * (1 - 0.6 * Math.abs(s.l - 0.65));
    if (score > best) {
      best = score;
      accent = s.hex;
    }
  }
  return accent;
}

export function themeFromSamples(samples: Sample[]): { swatches: Swatch[]; theme: Theme } {
  const swatches = paletteFromSamples(samples, 6, 12);
  return { swatches, theme: deriveTheme(pickAccent(swatches), "character", swatches.map((s) => s.hex)) };
}
