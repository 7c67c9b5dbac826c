// The colour science, the theme and icon style elements, and the appearance sync.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  contrast,
  deriveTheme,
  gamutColor,
  hexToLch,
  hexToOklab,
  paletteFromSamples,
  themeCss,
  themeFromSamples,
  validTheme,
  type ColourSet,
} from "../src/appearance/colour";
import { setPreviewLoader } from "../src/appearance/preview";
import { applyIcon, CACHE_KEY, clearAppearance, installCharacterKit, readAppearance, restoreCachedAppearance, syncAppearance } from "../src/appearance/sync";
import { installHost, settle, type FakeHost } from "./fake-host";

describe("OKLab", () => {
  it.each([
    ["#ffffff", [1, 0, 0]],
    ["#000000", [0, 0, 0]],
    ["#ff0000", [0.62796, 0.22486, 0.12585]],
    ["#00ff00", [0.86644, -0.23389, 0.1795]],
    ["#0000ff", [0.45201, -0.03246, -0.31153]],
  ])("%s sits at its published coordinates", (hex, lab) => {
    hexToOklab(hex).forEach((v, i) => expect(v).toBeCloseTo(lab[i], 4));
  });

  it("gamutColor keeps in-gamut colours and cuts the chroma of out-of-gamut ones", () => {
    const red = hexToLch("#ff0000");
    expect(gamutColor(red.l, red.c, red.h)).toBe("#ff0000");
    const wide = hexToLch(gamutColor(0.9, 0.4, red.h));
    expect(wide.l).toBeCloseTo(0.9, 2);
    expect(wide.c).toBeLessThan(0.4);
    expect(gamutColor(0.5, 0, 123)).toMatch(/^#([0-9a-f]{2})\1\1$/);
  });

  it("contrast is the WCAG ratio", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrast("#ffffff", "#000000")).toBeCloseTo(21, 5);
    expect(contrast("#777777", "#777777")).toBe(1);
  });
});

const isGrey = (hex: string) => hex.slice(1, 3) === hex.slice(3, 5) && hex.slice(3, 5) === hex.slice(5, 7);

describe("deriveTheme", () => {
  it.each(["#c7b9f3", "#ff0000", "#1e90ff", "#2e8b57", "#ffd700", "#101010", "#fafafa", "#808080", "#8b00ff"])(
    "%s: every colour well formed, the accent search's contrasts hold, hover and soft follow",
    (accent) => {
      const t = deriveTheme(accent);
      expect(validTheme(t)).toBe(true);
      expect(t.source).toBe("character");
      expect(t.accent).toBe(accent);
      const check = (set: ColourSet, mode: "dark" | "light") => {
        const v = set.verde;
        const found = contrast(v, set["on-verde"]) >= 4.55 && contrast(v, set.stone) >= 4.55 && contrast(v, set.slab) >= 4.55;
        const fallback = mode === "dark" ? ["#e9e6f5", "#17141f"] : ["#4a3d6b", "#ffffff"];
        if (!found) expect([v, set["on-verde"]]).toEqual(fallback);
        else expect(contrast(v, set["slab-2"])).toBeGreaterThanOrEqual(3.05);
        expect(set.focus).toBe(`${v}45`);
        expect(set.glow).toBe(`${v}1f`);
        const hoverL = hexToLch(set["verde-hover"]).l;
        if (mode === "dark") expect(hoverL).toBeGreaterThan(hexToLch(v).l);
        else expect(hoverL).toBeLessThan(hexToLch(v).l);
      };
      check(t.dark, "dark");
      check(t.light, "light");
      expect(hexToLch(t.dark.verde).l).toBeGreaterThanOrEqual(0.74 - 1e-3);
      expect(t.light.slab).toBe("#ffffff");
      expect(t.light["on-verde"]).toBe("#ffffff");
    },
  );

  it("upper-case hex is lowered; a colour name gives the default; the palette keeps 8", () => {
    expect(deriveTheme("#C7B9F3")).toEqual(deriveTheme("#c7b9f3"));
    expect(deriveTheme("rebeccapurple").accent).toBe("#c7b9f3");
    const palette = Array.from({ length: 10 }, (_, i) => `#0000${i}${i}`);
    const t = deriveTheme("#ff0000", "manual", palette);
    expect(t.source).toBe("manual");
    expect(t.palette).toEqual(palette.slice(0, 8));
  });

  it("a grey accent gives neutral surfaces at the base surfaces' lightness; a coloured one tints them", () => {
    const grey = deriveTheme("#808080");
    for (const set of [grey.dark, grey.light]) for (const k of ["stone", "slab", "slab-2", "rule"] as const) expect(isGrey(set[k])).toBe(true);
    expect(hexToLch(grey.dark.stone).l).toBeCloseTo(hexToLch("#101114").l, 2);
    expect(grey.light["slab-2"]).not.toBe("#edebf2");
    const red = deriveTheme("#ff0000");
    expect(isGrey(red.dark.stone)).toBe(false);
    expect(Math.abs(hexToLch(red.dark.verde).h - hexToLch("#ff0000").h)).toBeLessThan(3);
  });
});

describe("validTheme and themeCss", () => {
  const good = deriveTheme("#1e90ff");
  it.each([
    ["a derived theme", good, true],
    ["null", null, false],
    ["upper-case accent", { ...good, accent: "#1E90FF" }, false],
    ["no light set", { ...good, light: undefined }, false],
    ["a missing key", { ...good, dark: { ...good.dark, rule: undefined } }, false],
    ["alpha on a plain key", { ...good, dark: { ...good.dark, stone: "#10111488" } }, false],
    ["alpha on focus", { ...good, dark: { ...good.dark, focus: "#10111488" } }, true],
    ["a short colour", { ...good, light: { ...good.light, slab: "#fff" } }, false],
  ])("%s", (_name, theme, valid) => {
    expect(validTheme(theme)).toBe(valid);
    expect(themeCss(theme) === "").toBe(!valid);
  });

  it("writes the dark set on the tripled root, the light one under data-theme, then the glow", () => {
    const set = (v: string): ColourSet => ({
      verde: `#${v}0000`,
      "verde-soft": `#${v}1111`,
      "on-verde": `#${v}2222`,
      "verde-hover": `#${v}3333`,
      focus: `#${v}444445`,
      glow: `#${v}55551f`,
      stone: `#${v}6666`,
      slab: `#${v}7777`,
      "slab-2": `#${v}8888`,
      rule: `#${v}9999`,
    });
    const decl = (v: string) =>
      `--verde:#${v}0000;--verde-soft:#${v}1111;--on-verde:#${v}2222;--verde-hover:#${v}3333;--stone:#${v}6666;--slab:#${v}7777;--slab-2:#${v}8888;--rule:#${v}9999;--focus:0 0 0 3px #${v}444445;--kelvo-glow:#${v}55551f`;
    expect(themeCss({ source: "x", accent: "#aa0000", palette: [], dark: set("aa"), light: set("bb") })).toBe(
      `:root:root:root{${decl("aa")}}:root:root:root[data-theme="light"]{${decl("bb")}}` +
        `.kelvo-stage::before{background:radial-gradient(ellipse,var(--kelvo-glow),transparent 68%)}`,
    );
  });
});

describe("applyIcon", () => {
  beforeEach(() => {
    document.head.innerHTML = `<link rel="icon" href="/favicon.png">`;
  });
  it.each([
    ["blob:kelvo://app/1f2e-3d4c_5%20", true],
    ["/appearance/icon?v=Ab12", true],
    ["/appearance/icon?v=", false],
    [`/appearance/icon?v=${"a".repeat(65)}`, false],
    ["http://example.com/icon.png", false],
    ['blob:x")}body{color:red', false],
    [null, false],
  ])("%s", (url, applies) => {
    applyIcon("blob:kelvo://app/previous");
    applyIcon(url);
    const style = document.getElementById("kelvo-appearance-icon");
    expect(style !== null).toBe(applies);
    if (applies) {
      expect(style!.textContent).toBe(
        `.kelvo-symbol,.logo,.logo.big,.kelvo-character-host .fallback::before{background-image:url("${url}")!important;background-size:cover!important;background-color:transparent!important;border-radius:22%!important}`,
      );
      const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]')!;
      expect(link.getAttribute("href")).toBe(url);
      expect(link.type).toBe("image/png");
    }
  });
});

describe("palette from a model's colours", () => {
  it("one sample gives one swatch with share 1; unusable samples are dropped", () => {
    const swatches = paletteFromSamples([
      { rgb: [1, 0, 0], weight: 2 },
      { rgb: [0, 1, Number.NaN], weight: 5 },
      { rgb: [0, 0, 1], weight: 0 },
    ]);
    expect(swatches).toHaveLength(1);
    expect(swatches[0].share).toBe(1);
    expect(swatches[0].hex).toBe("#ff0000");
    expect(paletteFromSamples([])).toEqual([]);
  });

  it("the accent is the heavy, colourful swatch, not the dark or the white ones", () => {
    const { swatches, theme } = themeFromSamples([
      { rgb: [0.05, 0.05, 0.05], weight: 10 },
      { rgb: [1, 1, 1], weight: 10 },
      { rgb: [0.1, 0.6, 0.3], weight: 4 },
      { rgb: [0.12, 0.62, 0.32], weight: 4 },
    ]);
    expect(swatches.map((s) => s.share).reduce((a, b) => a + b, 0)).toBeCloseTo(1, 9);
    expect(swatches[0].share).toBeGreaterThanOrEqual(swatches[swatches.length - 1].share);
    expect(hexToLch(theme.accent).c).toBeGreaterThan(0.1);
    expect(theme.palette).toEqual(swatches.map((s) => s.hex));
    expect(themeFromSamples([{ rgb: [0.5, 0.5, 0.5], weight: 1 }]).theme.accent).toBe("#c7b9f3");
  });
});

describe("syncAppearance", () => {
  let host: FakeHost;
  const theme = deriveTheme("#1e90ff", "manual");
  const png = () => new Uint8Array([137, 80, 78, 71]).buffer;
  let appearance: Record<string, unknown>;
  let urls = 0;

  beforeEach(() => {
    clearAppearance();
    localStorage.clear();
    document.head.innerHTML = "";
    host = installHost();
    urls = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:kelvo://app/u${++urls}`);
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    appearance = {
      theme,
      icon: { version: "i1" },
      character: { format: "glb", version: "c1", main: "bot.glb", rotation: 0, materials: null, files: [{ name: "bot.glb", type: "model/gltf-binary; x=1" }] },
    };
    host.handlers.session = () => ({ server_url: "https://kelvo.example.com" });
    host.handlers.appearance = () => appearance;
    host.handlers.appearance_icon = () => png();
    host.handlers.appearance_file = () => png();
  });
  // Each sync leaves a timer that frees the files it replaced 5 s later: faked, so that none
  // outlives its test.
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout"] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("applies theme, icon and character, caches them, and asks again only for a change", async () => {
    await syncAppearance();
    expect(document.getElementById("kelvo-appearance-theme")!.textContent).toBe(themeCss(theme));
    expect(document.getElementById("kelvo-appearance-icon")!.textContent).toContain("blob:kelvo://app/u1");
    const state = readAppearance();
    expect(state).toMatchObject({ pending: false, accent: theme.dark.verde });
    expect(state.character).toMatchObject({ format: "glb", main: "bot.glb", files: { "bot.glb": "blob:kelvo://app/u2" } });
    expect(host.sent("appearance_file")).toEqual([{ name: "bot.glb", version: "c1" }]);
    expect(JSON.parse(localStorage.getItem(CACHE_KEY)!)).toEqual({ theme, character: true });

    await syncAppearance();
    expect(host.sent("appearance_file")).toHaveLength(1);
    appearance = { ...appearance, character: { ...(appearance.character as object), rotation: 90 } };
    await syncAppearance();
    expect(host.sent("appearance_file")).toHaveLength(2);
  });

  it("the files of a replaced or removed character are freed 5 s after the switch", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      const revoked = vi.mocked(URL.revokeObjectURL);
      await syncAppearance(); // icon u1, character u2
      appearance = { ...appearance, character: { ...(appearance.character as object), version: "c2" } };
      await syncAppearance(); // icon u3, character u4
      vi.advanceTimersByTime(4999);
      expect(revoked).not.toHaveBeenCalledWith("blob:kelvo://app/u2");
      vi.advanceTimersByTime(1);
      expect(revoked).toHaveBeenCalledWith("blob:kelvo://app/u2");
      appearance = { ...appearance, character: null };
      await syncAppearance();
      expect(readAppearance().character).toBeNull();
      vi.advanceTimersByTime(5000);
      expect(revoked).toHaveBeenCalledWith("blob:kelvo://app/u4");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failing character file warns and shows no character; the theme still applies", async () => {
    host.handlers.appearance_file = () => new ArrayBuffer(0);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await syncAppearance();
    expect(warn).toHaveBeenCalledWith("Custom character unavailable; showing Kelvo.", expect.any(Error));
    expect(readAppearance().character).toBeNull();
    expect(document.getElementById("kelvo-appearance-theme")).not.toBeNull();
  });

  it("a failing appearance only drops the pending flag; signed out clears styles and cache", async () => {
    localStorage.setItem(CACHE_KEY, JSON.stringify({ theme, character: true }));
    restoreCachedAppearance();
    expect(readAppearance().pending).toBe(true);
    expect(document.getElementById("kelvo-appearance-theme")).not.toBeNull();
    host.handlers.appearance = () => {
      throw "Server unreachable.";
    };
    await syncAppearance();
    expect(readAppearance().pending).toBe(false);
    expect(document.getElementById("kelvo-appearance-theme")).not.toBeNull();

    host.handlers.appearance = () => appearance;
    await syncAppearance();
    host.handlers.session = () => null;
    await syncAppearance();
    expect(document.getElementById("kelvo-appearance-theme")).toBeNull();
    expect(document.getElementById("kelvo-appearance-icon")).toBeNull();
    expect(localStorage.getItem(CACHE_KEY)).toBeNull();
    expect(readAppearance()).toEqual({ pending: false, character: null, accent: null });
  });

  it("overlapping calls share one sync; an upper-case theme is not applied", async () => {
    appearance = { theme: { ...theme, accent: "#1E90FF" } };
    const a = syncAppearance();
    const b = syncAppearance();
    expect(a).toBe(b);
    await a;
    await settle();
    expect(host.sent("appearance")).toHaveLength(1);
    expect(document.getElementById("kelvo-appearance-theme")).toBeNull();
    expect(host.sent("appearance_icon")).toEqual([{ version: null }]);
  });
});

describe("the kit's preview", () => {
  // A preview module that records what it is asked, with a result the test settles.
  function fakeModule() {
    const calls: unknown[][] = [];
    let settle!: (value: unknown) => void;
    const create = (element: HTMLElement, source: unknown, options?: unknown) => {
      calls.push(["create", element, source, options]);
      return {
        result: new Promise((resolve) => (settle = resolve)),
        setState: (s: string) => calls.push(["state", s]),
        setRotation: (d: number) => calls.push(["rotation", d]),
        dispose: () => calls.push(["dispose"]),
      };
    };
    return { calls, create, settle: (v: unknown) => settle(v) };
  }

  it("gives the handle at once; calls made while the module loads are handed over when it has", async () => {
    installCharacterKit();
    const module = fakeModule();
    let load!: (m: typeof module.create) => void;
    setPreviewLoader(() => new Promise((resolve) => (load = resolve)));
    const el = document.createElement("div");
    const handle = window.KelvoCharacterKit!.preview(el, { main: "m.glb" }, { size: 200 });
    expect(Object.keys(handle).sort()).toEqual(["dispose", "result", "setRotation", "setState"]);
    expect(handle.result).toBeInstanceOf(Promise);
    handle.setState("coding");
    handle.setRotation(45);
    handle.setRotation(90);
    load(module.create);
    await settle();
    expect(module.calls).toEqual([
      ["create", el, { main: "m.glb" }, { size: 200, state: "coding" }],
      ["rotation", 90],
    ]);
    handle.setState("waiting");
    module.settle({ triangles: 12 });
    expect(await handle.result).toEqual({ triangles: 12 });
    handle.dispose();
    expect(module.calls.slice(2)).toEqual([["state", "waiting"], ["dispose"]]);
  });

  it("a preview disposed before the module loads is never drawn; a module that fails rejects the result", async () => {
    const module = fakeModule();
    setPreviewLoader(async () => module.create);
    const early = window.KelvoCharacterKit!.preview(document.createElement("div"), null);
    early.dispose();
    await settle();
    expect(module.calls).toEqual([]);
    setPreviewLoader(() => Promise.reject(new Error("offline")));
    await expect(window.KelvoCharacterKit!.preview(document.createElement("div"), null).result).rejects.toThrow("offline");
  });
});
