import { describe, expect, it } from "vitest";
import { CHARACTER_STATES, type CharacterState } from "../src/presence";
import {
  blinkFactor,
  createBuiltinMotion,
  createCustomMotion,
  nextPoke,
  noPoke,
  pokeAllowed,
  stepBuiltinMotion,
  stepCustomMotion,
  type MotionInput,
  type Poke,
} from "../src/character/motion";
import { BUILTIN_TARGETS, CUSTOM_POSES } from "../src/character/states";

// mulberry32: a small seeded generator, so runs with randomness repeat exactly.
function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let r = Math.imul(a ^ (a >>> 15), 1 | a);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

const input = (state: CharacterState, extra: Partial<MotionInput> = {}): MotionInput => ({
  state,
  reducedMotion: false,
  tracking: true,
  inspect: false,
  hovered: false,
  look: null,
  amplitude: 0,
  poke: noPoke(),
  accent: null,
  ...extra,
});

const FRAME = 1 / 60;

function runBuiltin(state: CharacterState, seconds: number, extra: Partial<MotionInput> = {}, random = seeded(7)) {
  const mo = createBuiltinMotion();
  const heights: number[] = [];
  const eyes: number[] = [];
  for (let i = 0; i < Math.round(seconds / FRAME); i++) {
    stepBuiltinMotion(mo, input(state, extra), FRAME, random);
    heights.push(mo.height);
    eyes.push(mo.eyeHeight);
  }
  return { mo, heights, eyes };
}

describe("the built-in character's state table", () => {
  it("starts asleep and settles on each state's row", () => {
    const fresh = createBuiltinMotion();
    expect(fresh.values).toEqual(BUILTIN_TARGETS.sleeping);
    for (const state of CHARACTER_STATES) {
      const { mo } = runBuiltin(state, 4, { reducedMotion: true });
      for (const [key, value] of Object.entries(BUILTIN_TARGETS[state])) expect(mo.values[key as keyof typeof mo.values], `${state}.${key}`).toBeCloseTo(value, 6);
      expect(mo.height, state).toBeCloseTo(BUILTIN_TARGETS[state].liftY, 6);
    }
  });

  it("caps a long frame at 0.04 s", () => {
    const mo = createBuiltinMotion();
    stepBuiltinMotion(mo, input("idle"), 5, seeded(1));
    expect(mo.t).toBeCloseTo(0.04, 9);
  });

  it("shows particles only while at work, streaming right while writing", () => {
    for (const state of CHARACTER_STATES) {
      const { mo } = runBuiltin(state, 0.5);
      expect(mo.particlesShown, state).toBe(["researching", "writing", "coding", "working"].includes(state));
    }
    const { mo } = runBuiltin("writing", 1);
    for (const p of mo.particles) expect(p.position[0]).toBeGreaterThanOrEqual(1.05);
  });

  it("fixes the ring segments in waiting, coding and success", () => {
    const coding = runBuiltin("coding", 6).mo;
    coding.segments.forEach((seg, i) => expect(seg.angle).toBeCloseTo((i * Math.PI) / 2 + Math.PI / 4, 3));
    const idle = runBuiltin("idle", 6).mo;
    expect(idle.ringAngle).toBeGreaterThan(0.5);
    const error = runBuiltin("error", 1).mo;
    expect(error.segments[2].drop).toBeGreaterThan(0.22);
    expect(error.segments[1].drop).toBe(0);
  });

  it("turns the mouth towards the accent, or the error and sleeping colours", () => {
    const cases: [CharacterState, string | null, [number, number, number]][] = [
      ["idle", null, [0xc5, 0xbd, 0xff]],
      ["idle", "#336699", [0x33, 0x66, 0x99]],
      ["error", "#336699", [0xef, 0xaa, 0x7d]],
      ["sleeping", "#336699", [0x78, 0x72, 0x8d]],
    ];
    for (const [state, accent, rgb] of cases) {
      const { mo } = runBuiltin(state, 4, { accent });
      mo.mouthColor.forEach((c, i) => expect(c * 255, `${state} ${accent}`).toBeCloseTo(rgb[i], 1));
    }
  });
});

describe("blinking", () => {
  it("blinks first at 2 s, then 3.5 to 8.5 s apart, squeezing the eyes for 0.16 s", () => {
    const random = seeded(42);
    const mo = createBuiltinMotion();
    const starts: number[] = [];
    let last = -Infinity;
    for (let i = 0; i < 30 * 60; i++) {
      stepBuiltinMotion(mo, input("idle"), FRAME, random);
      if (mo.blinkStart !== last) {
        last = mo.blinkStart;
        starts.push(mo.t);
      }
    }
    expect(starts[0]).toBeGreaterThanOrEqual(2);
    expect(starts[0]).toBeLessThan(2 + 2 * FRAME);
    for (let i = 1; i < starts.length; i++) {
      expect(starts[i] - starts[i - 1]).toBeGreaterThanOrEqual(3.5 - FRAME);
      expect(starts[i] - starts[i - 1]).toBeLessThanOrEqual(8.5 + FRAME);
    }
    expect(starts.length).toBeGreaterThan(2);
  });

  it("closes to 0.06 halfway and opens again", () => {
    const cases: [number, number][] = [
      [0, 1],
      [0.04, 0.5],
      [0.08, 0.06],
      [0.12, 0.5],
      [0.16, 1],
      [1, 1],
    ];
    for (const [b, f] of cases) expect(blinkFactor(b), String(b)).toBeCloseTo(f, 9);
  });

  it("never lets the eyes go below 0.055", () => {
    const { eyes } = runBuiltin("sleeping", 12);
    expect(Math.min(...eyes)).toBeGreaterThanOrEqual(0.055);
  });
});

describe("pokes", () => {
  it("makes the fourth and every later poke of a quick run a dodge, and starts over after 3 s", () => {
    const random = seeded(3);
    let poke: Poke = noPoke();
    const kinds: number[] = [];
    for (const at of [0, 1, 2.5, 4, 6.9, 9.8]) {
      poke = nextPoke(poke, at, random);
      kinds.push(poke.kind);
    }
    expect(kinds.slice(0, 3).every((k) => k >= 0 && k <= 2)).toBe(true);
    expect(kinds.slice(3)).toEqual([3, 3, 3]);
    poke = nextPoke(poke, 12.8, () => 0.99);
    expect(poke).toEqual({ at: 12.8, count: 0, kind: 2 });
  });

  it("is refused under reduced motion and while asleep", () => {
    const cases: [CharacterState, boolean, boolean][] = [
      ["idle", false, true],
      ["idle", true, false],
      ["sleeping", false, false],
      ["error", false, true],
    ];
    for (const [state, reduced, allowed] of cases) expect(pokeAllowed(state, reduced), `${state} ${reduced}`).toBe(allowed);
  });

  it("hops for kind 0, dodges left for kind 3 and rolls for kind 2", () => {
    const after = (kind: number) => {
      const mo = createBuiltinMotion();
      const random = seeded(5);
      for (let i = 0; i < 120; i++) stepBuiltinMotion(mo, input("idle"), FRAME, random);
      const settled = mo.height;
      const poke = { at: mo.t, count: 0, kind };
      let peak = -Infinity;
      let minX = Infinity;
      let maxRoll = -Infinity;
      for (let i = 0; i < 30; i++) {
        stepBuiltinMotion(mo, input("idle", { poke }), FRAME, random);
        peak = Math.max(peak, mo.height - settled);
        minX = Math.min(minX, mo.x);
        maxRoll = Math.max(maxRoll, mo.roll);
      }
      return { peak, minX, maxRoll };
    };
    const hop = after(0);
    const dodge = after(3);
    const roll = after(2);
    expect(hop.peak).toBeGreaterThan(dodge.peak + 0.05);
    expect(dodge.minX).toBeLessThan(-0.2);
    expect(hop.minX).toBeGreaterThan(-0.01);
    expect(roll.maxRoll).toBeGreaterThan(0.1);
    expect(hop.maxRoll).toBeLessThan(0.05);
  });
});

describe("reduced motion", () => {
  it("holds the character still: no bob, no ring spin, no blink, frozen particles", () => {
    const still = runBuiltin("working", 12, { reducedMotion: true });
    const lively = runBuiltin("working", 12);
    const tail = (xs: number[]) => xs.slice(-300);
    expect(Math.max(...tail(still.heights)) - Math.min(...tail(still.heights))).toBeLessThan(1e-9);
    expect(Math.max(...tail(lively.heights)) - Math.min(...tail(lively.heights))).toBeGreaterThan(0.02);
    expect(still.mo.ringAngle).toBe(0);
    expect(Math.min(...tail(still.eyes))).toBeCloseTo(BUILTIN_TARGETS.working.eyeHeight, 6);
    expect(still.mo.particles[1].position[0]).toBeCloseTo(1.72 * Math.cos(1.3), 9);
    expect(still.mo.particles[1].scale).toBe(0.7);
  });

  it("ignores the pointer under reduced motion, in inspect mode and after 3.5 s", () => {
    const cases: [Partial<MotionInput>, boolean][] = [
      [{}, true],
      [{ reducedMotion: true }, false],
      [{ inspect: true }, false],
      [{ tracking: false }, false],
    ];
    for (const [extra, follows] of cases) {
      const { mo } = runBuiltin("idle", 2, { ...extra, look: { x: 1, y: 0, at: 0 } });
      expect(mo.eyeX > 0.05, JSON.stringify(extra)).toBe(follows);
    }
    const { mo } = runBuiltin("idle", 6, { look: { x: 1, y: 0, at: 0 } });
    expect(mo.eyeX).toBeLessThan(0.01);
  });
});

describe("the custom model's pose", () => {
  it("starts at idle and settles on each state's row", () => {
    expect(createCustomMotion().pose).toEqual(CUSTOM_POSES.idle);
    for (const state of CHARACTER_STATES) {
      const mo = createCustomMotion();
      for (let i = 0; i < 240; i++) stepCustomMotion(mo, input(state, { reducedMotion: true }), FRAME);
      for (const [key, value] of Object.entries(CUSTOM_POSES[state])) expect(mo.pose[key as keyof typeof mo.pose], `${state}.${key}`).toBeCloseTo(value, 6);
      expect(mo.mixerDt).toBe(0);
    }
  });

  it("spins while thinking and comes back to a whole turn afterwards", () => {
    const mo = createCustomMotion();
    for (let i = 0; i < 300; i++) stepCustomMotion(mo, input("thinking"), FRAME);
    expect(mo.turn).toBeGreaterThan(1.5);
    for (let i = 0; i < 600; i++) stepCustomMotion(mo, input("idle"), FRAME);
    const turns = mo.turn / (2 * Math.PI);
    expect(Math.abs(turns - Math.round(turns))).toBeLessThan(0.01);
  });

  it("speaks with the voice amplitude, or a wobble while it is silent", () => {
    const stretch = (amplitude: number) => {
      const mo = createCustomMotion();
      let max = 0;
      for (let i = 0; i < 120; i++) {
        stepCustomMotion(mo, input("speaking", { amplitude }), FRAME);
        max = Math.max(max, mo.scale[1] / mo.scale[0]);
      }
      return max;
    };
    expect(stretch(1)).toBeGreaterThan(1.05);
    expect(stretch(0)).toBeGreaterThan(1.01);
  });
});
