import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { characterBus, type CharacterMessage } from "../src/character/bus";
import { clearPresence, setPresence } from "../src/presence";

// The canvas module stands in for the real 3D one: it records its properties and reports
// its creation as the real canvas does.
// Each committed render also notes the element it drew, to tell one host's renders from another's.
const canvasProps: Record<string, unknown>[] = [];
const canvasCommits: Element[] = [];
vi.mock("../src/character/KelvoCanvas", async () => {
  const { useEffect, useLayoutEffect, useRef } = await import("react");
  return {
    default: function FakeCanvas(props: Record<string, unknown> & { onReady?: () => void; state: string }) {
      canvasProps.push(props);
      const drawn = useRef<HTMLDivElement>(null);
      useLayoutEffect(() => {
        if (drawn.current) canvasCommits.push(drawn.current);
      });
      useEffect(() => {
        props.onReady?.();
      }, []);
      return <div ref={drawn} className="kelvo-canvas" aria-label={`Interactive Kelvo character, ${props.state}`} />;
    },
  };
});

// happy-dom has no WebGL; the real check runs in the browser tests.
vi.mock("../src/character/webgl", () => ({ webglAvailable: () => true }));

const { mountCharacters } = await import("../src/character/mount");
const { createPreview } = await import("../src/character/editor");

const until = async (check: () => boolean) => {
  await vi.waitFor(() => {
    if (!check()) throw new Error("not yet");
  }, { timeout: 10000 });
};
const label = (root: ParentNode = document) => root.querySelector(".kelvo-canvas")?.getAttribute("aria-label");

describe("the character bus", () => {
  it("sends state, look, poke and clamped audio messages to every subscriber until it leaves", () => {
    const got: CharacterMessage[] = [];
    const other: CharacterMessage[] = [];
    const leave = characterBus.subscribe((m) => got.push(m));
    const leaveOther = characterBus.subscribe((m) => other.push(m));
    characterBus.setState("coding");
    characterBus.react("success");
    characterBus.poke();
    for (const a of [-1, 0.4, 3, Number.NaN]) characterBus.setAudioAmplitude(a);
    leave();
    characterBus.poke();
    leaveOther();
    expect(got).toEqual([
      { type: "state", state: "coding" },
      { type: "state", state: "success" },
      { type: "poke" },
      { type: "audio", amplitude: 0 },
      { type: "audio", amplitude: 0.4 },
      { type: "audio", amplitude: 1 },
      { type: "audio", amplitude: 0 },
    ]);
    expect(other).toHaveLength(got.length + 1);
  });

  it("refuses an unknown state without sending anything", () => {
    const got: CharacterMessage[] = [];
    const leave = characterBus.subscribe((m) => got.push(m));
    expect(() => characterBus.setState("dancing")).toThrow("Unknown Kelvo state");
    leave();
    expect(got).toEqual([]);
  });

  it("looks at the centre of an element in window coordinates", () => {
    const el = document.createElement("div");
    el.getBoundingClientRect = () => ({ left: 100, top: 0, width: 100, height: 100 }) as DOMRect;
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(400);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(200);
    const got: CharacterMessage[] = [];
    const leave = characterBus.subscribe((m) => got.push(m));
    characterBus.lookAt(el);
    leave();
    vi.restoreAllMocks();
    expect(got).toEqual([{ type: "look", x: -0.25, y: 0.5 }]);
  });
});

describe("mountCharacters", () => {
  beforeAll(() => {
    document.body.innerHTML = `<p data-kelvo-status></p>`;
    mountCharacters();
  });
  afterEach(() => clearPresence());

  it("mounts a presence character into elements added later, fills them, and unmounts removed ones", async () => {
    const ready = vi.fn();
    window.addEventListener("kelvo-character-ready", ready);
    const stage = document.createElement("div");
    stage.innerHTML = `<div data-kelvo-character data-size="190"></div>`;
    document.body.append(stage);
    // The ready event follows the first render, a little later on a busy machine.
    await until(() => label(stage) !== undefined && label(stage) !== null && ready.mock.calls.length > 0);
    expect(ready).toHaveBeenCalledTimes(1);
    const host = stage.querySelector<HTMLElement>(".kelvo-character-host")!;
    expect(host.style.width).toBe("100%");
    expect(label(stage)).toBe("Interactive Kelvo character, idle");

    setPresence("speaking", "voice");
    await until(() => label(stage) === "Interactive Kelvo character, speaking");
    expect(document.querySelector("[data-kelvo-status]")!.textContent).toBe("Speaking");

    // Once a character added after the removal shows the new presence, the removed one would
    // have drawn it too.
    const before = canvasCommits.length;
    stage.remove();
    setPresence("thinking", "voice");
    const later = document.createElement("div");
    later.innerHTML = `<div data-kelvo-character></div>`;
    document.body.append(later);
    await until(() => label(later) === "Interactive Kelvo character, thinking");
    const drawnSince = canvasCommits.slice(before);
    expect(drawnSince.some((drawn) => later.contains(drawn))).toBe(true);
    expect(drawnSince.filter((drawn) => stage.contains(drawn))).toEqual([]);
    later.remove();
    window.removeEventListener("kelvo-character-ready", ready);
  });

  it("gives an element without data-size a character too, and the loading picture first", async () => {
    const stage = document.createElement("div");
    stage.innerHTML = `<div data-kelvo-character></div>`;
    document.body.append(stage);
    await Promise.resolve();
    await Promise.resolve();
    const fallback = stage.querySelector('[role="status"][aria-label="Loading Kelvo"]');
    expect(fallback?.textContent).toBe("Kelvo");
    await until(() => !!label(stage));
    expect((canvasProps.at(-1) as { reducedMotion: boolean }).reducedMotion).toBe(false);
    stage.remove();
  });

  it("passes the page's input events to the bus", () => {
    const got: CharacterMessage[] = [];
    const leave = characterBus.subscribe((m) => got.push(m));
    window.dispatchEvent(new CustomEvent("kelvo-amplitude", { detail: 0.5 }));
    window.dispatchEvent(new CustomEvent("kelvo-amplitude", { detail: "loud" }));
    window.dispatchEvent(new CustomEvent("kelvo-look", { detail: "not an element" }));
    window.dispatchEvent(new CustomEvent("kelvo-look", { detail: document.body }));
    window.dispatchEvent(new Event("kelvo-poke"));
    leave();
    expect(got.map((m) => m.type)).toEqual(["audio", "audio", "look", "poke"]);
    expect(got[1]).toEqual({ type: "audio", amplitude: 0 });
  });
});

describe("the character preview", () => {
  type Loaded = { onCustomLoaded?: (l: { holder: unknown; clips: string[] }) => void; onCustomError?: (e: unknown) => void };
  const lastProps = () => canvasProps.at(-1) as Record<string, unknown> & Loaded;
  const themeFromSamples = vi.fn((samples: unknown[]) => ({ swatches: [`${samples.length} samples`], theme: { accent: "#123456" } }));
  const preview = createPreview(themeFromSamples);

  it("without a source resolves to null and shows the built-in character for inspection", async () => {
    const el = document.createElement("div");
    document.body.append(el);
    const shown = preview(el, null);
    expect(await shown.result).toBeNull();
    await until(() => !!label(el));
    expect(lastProps()).toMatchObject({ source: null, inspect: true, tracking: false, state: "idle" });
    shown.setState("coding");
    await until(() => label(el) === "Interactive Kelvo character, coding");
    shown.dispose();
    expect(el.querySelector(".kelvo-canvas")).toBeNull();
    el.remove();
  });

  it("turns the model by whole degrees and reports its size, clips and theme once loaded", async () => {
    const { Mesh, BoxGeometry, MeshBasicMaterial, Group } = await import("three");
    const el = document.createElement("div");
    document.body.append(el);
    const source = { format: "glb", version: "7", main: "m.glb", files: { "m.glb": "blob:x/1" }, rotation: 30 };
    const shown = preview(el, source, { state: "waiting" });
    await until(() => (lastProps().source as { rotation: number } | undefined)?.rotation === 30);
    for (const [degrees, expected] of [
      [-90, 270],
      [725, 5],
      [360, 0],
    ]) {
      shown.setRotation(degrees);
      await until(() => (lastProps().source as { rotation: number }).rotation === expected);
    }
    const holder = new Group();
    holder.add(new Mesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial({ color: "#ff0000" })));
    lastProps().onCustomLoaded?.({ holder, clips: ["Idle"] });
    expect(await shown.result).toEqual({ triangles: 12, clips: ["Idle"], swatches: ["1 samples"], theme: { accent: "#123456" } });
    shown.dispose();
    el.remove();
  });
});

describe("an uncontrolled host", () => {
  it("follows the bus, keeps its state on an unknown one, and falls back from success to idle", async () => {
    const { createRoot } = await import("react-dom/client");
    const { CharacterHost } = await import("../src/character/host");
    const el = document.createElement("div");
    document.body.append(el);
    const root = createRoot(el);
    root.render(<CharacterHost initialState="listening" successDuration={60} />);
    await until(() => label(el) === "Interactive Kelvo character, listening");
    characterBus.setState("thinking");
    await until(() => label(el) === "Interactive Kelvo character, thinking");
    expect(() => characterBus.setState("nope")).toThrow("Unknown Kelvo state");
    // Success shows for 60 ms only: every label the canvas takes is recorded, so that a busy
    // machine polling past it still sees it.
    const seen: Array<string | null | undefined> = [];
    const observer = new MutationObserver(() => seen.push(label(el)));
    observer.observe(el, { attributes: true, childList: true, subtree: true, attributeFilter: ["aria-label"] });
    characterBus.setState("success");
    await until(() => label(el) === "Interactive Kelvo character, idle");
    observer.disconnect();
    expect(seen).toContain("Interactive Kelvo character, success");
    expect(seen.indexOf("Interactive Kelvo character, success")).toBeLessThan(
      seen.lastIndexOf("Interactive Kelvo character, idle"),
    );
    // A controlled host shows its own state: once a later render has been committed, the bus's
    // success (a state update made before it) has been handled, and shows nowhere.
    root.render(<CharacterHost state="error" successDuration={60} />);
    await until(() => label(el) === "Interactive Kelvo character, error");
    const seenSince: Array<string | null | undefined> = [];
    const watcher = new MutationObserver(() => seenSince.push(label(el)));
    watcher.observe(el, { attributes: true, childList: true, subtree: true, attributeFilter: ["aria-label"] });
    characterBus.setState("success");
    root.render(<CharacterHost state="error" successDuration={60} className="after-success" />);
    await until(() => el.querySelector(".after-success") !== null);
    watcher.disconnect();
    expect(label(el)).toBe("Interactive Kelvo character, error");
    expect(seenSince).not.toContain("Interactive Kelvo character, success");
    root.unmount();
    el.remove();
  });
});
