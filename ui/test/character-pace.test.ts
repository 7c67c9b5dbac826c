import { describe, expect, it } from "vitest";
import { createBuiltinMotion, frameSteps, MAX_DT, stepBuiltinMotion, noPoke } from "../src/character/motion";
import { drawn, frameSlot, FLOAT_INTERVAL_MS, HOLD_MS, newPace, nextFrameIn, SETTLE_INTERVAL_MS, SOFTWARE_STEPS, stir } from "../src/character/pace";

describe("the frame rate of a character drawn in software", () => {
  // A character made at 0 ms, its last frame drawn at `last`, asked at `now`.
  const cases: { what: string; reduced: boolean; stirred?: [number, number]; now: number; last: number; next: number | null }[] = [
    { what: "a new character eases in at the full rate", reduced: false, now: 500, last: 490, next: 0 },
    { what: "then it only floats: about 12 frames a second", reduced: false, now: 2500, last: 2490, next: FLOAT_INTERVAL_MS - 10 },
    { what: "a floating frame that is late is drawn at once", reduced: false, now: 2600, last: 2500, next: 0 },
    { what: "a pointer move brings the full rate back", reduced: false, stirred: [3000, HOLD_MS.look], now: 3100, last: 3090, next: 0 },
    { what: "for as long as the look target holds and eases back", reduced: false, stirred: [3000, HOLD_MS.look], now: 7900, last: 7890, next: 0 },
    { what: "and no longer", reduced: false, stirred: [3000, HOLD_MS.look], now: 8100, last: 8090, next: FLOAT_INTERVAL_MS - 10 },
    { what: "the voice keeps it at the full rate only while its messages come", reduced: false, stirred: [3000, HOLD_MS.voice], now: 3600, last: 3590, next: FLOAT_INTERVAL_MS - 10 },
    { what: "under reduced motion it settles at ten frames a second", reduced: true, now: 500, last: 450, next: SETTLE_INTERVAL_MS - 50 },
    { what: "and, settled, is not drawn again", reduced: true, now: 2500, last: 1950, next: null },
    { what: "until something moves it", reduced: true, stirred: [9000, HOLD_MS.poke], now: 9000, last: 1950, next: 0 },
  ];
  it.each(cases)("$what", ({ reduced, stirred, now, last, next }) => {
    const pace = newPace(0);
    if (stirred) stir(pace, ...stirred);
    expect(nextFrameIn(pace, now, last, reduced)).toBe(next);
  });

  it("counts a hold in the character's own time: a slow frame while it moves lengthens it", () => {
    const moved = SOFTWARE_STEPS * MAX_DT * 1000;
    const pace = newPace(0);
    drawn(pace, 100, 200, moved);
    expect(pace.busyUntil).toBe(HOLD_MS.state);
    drawn(pace, 200, 900, moved);
    expect(pace.busyUntil).toBe(HOLD_MS.state + 700 - moved);
    const still = pace.busyUntil;
    drawn(pace, still + 10, still + 500, moved);
    expect(pace.busyUntil).toBe(still);
    // A stir after a pause: the gap is no slow frame.
    stir(pace, 60000, HOLD_MS.poke);
    drawn(pace, still + 10, 60000, moved);
    expect(pace.busyUntil).toBe(60000 + HOLD_MS.poke);
  });

  it("keeps about 12 frames a second on average where frames land on a 60 Hz display", () => {
    // Frames are asked for on the display frame before they are due and drawn on the next.
    const tick = 1000 / 60;
    const pace = newPace(-10000);
    let last = 0;
    let frames = 0;
    for (let t = tick; t <= 10000; t += tick) {
      const wait = nextFrameIn(pace, t - tick, last, false);
      if (wait === null || wait > tick) continue;
      last = frameSlot(last, t, FLOAT_INTERVAL_MS);
      frames++;
    }
    expect(frames / 10).toBeGreaterThanOrEqual(11);
    expect(frames / 10).toBeLessThanOrEqual(13);
  });

  it("never shortens a hold already running", () => {
    const pace = newPace(0);
    stir(pace, 100, HOLD_MS.look);
    stir(pace, 200, HOLD_MS.voice);
    expect(pace.busyUntil).toBe(100 + HOLD_MS.look);
  });
});

describe("the motion of a frame", () => {
  it("takes one step of at most 0.04 s at the display's rate, as before", () => {
    expect(frameSteps(1 / 60, 1)).toEqual([1 / 60]);
    expect(frameSteps(0.5, 1)).toEqual([MAX_DT]);
  });

  it("covers a software frame in steps of at most 0.04 s, but never a stall", () => {
    expect(frameSteps(0.05, SOFTWARE_STEPS)).toEqual([0.025, 0.025]);
    expect(frameSteps(0.1, SOFTWARE_STEPS).reduce((a, b) => a + b, 0)).toBeCloseTo(0.1);
    expect(frameSteps(5, SOFTWARE_STEPS)).toEqual([MAX_DT, MAX_DT, MAX_DT]);
    expect(frameSteps(-1, SOFTWARE_STEPS)).toEqual([0]);
  });

  it("moves the character drawn at 12 frames a second as far as at 60", () => {
    const input = { state: "thinking" as const, reducedMotion: false, tracking: true, inspect: false, hovered: false, look: null, amplitude: 0, poke: noPoke(), accent: null };
    const fast = createBuiltinMotion();
    const slow = createBuiltinMotion();
    for (let i = 0; i < 180; i++) stepBuiltinMotion(fast, input, 1 / 60, () => 0.5);
    for (let i = 0; i < 36; i++) for (const dt of frameSteps(1 / 12, SOFTWARE_STEPS)) stepBuiltinMotion(slow, input, dt, () => 0.5);
    expect(slow.t).toBeCloseTo(fast.t, 6);
    expect(slow.ringAngle).toBeCloseTo(fast.ringAngle, 1);
    expect(slow.values.eyeHeight).toBeCloseTo(fast.values.eyeHeight, 3);
  });
});
