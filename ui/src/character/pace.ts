// How often a character drawn in software is drawn: as often as the display shows frames while
// something moves it (a state change easing in, the pointer or a look it follows, a poke, the
// pointer over it, the voice), every fifth display frame or so while it only floats, and,
// under reduced motion, where nothing moves on its own, every 100 ms while it settles and not
// at all once it has. Times are milliseconds of one clock (performance.now in the page).

// While it only floats: about 12 frames a second (every fifth frame of a 60 Hz display). Its
// float and the idle turn of its ring move it by less than a pixel a frame at that rate, and a
// frame drawn in software costs the CPU some 10 ms, more where other programs keep the
// machine busy.
export const FLOAT_INTERVAL_MS = 83;
// Under reduced motion, while it settles.
export const SETTLE_INTERVAL_MS = 100;
// The motion steps a frame may take (motion.ts frameSteps): enough for the longest of these
// intervals, so that the character moves as fast as at the display's rate.
export const SOFTWARE_STEPS = 3;

// How long each kind of change keeps the character moving at the full rate.
export const HOLD_MS = {
  // The state's values, colours and ring segments have eased in by then.
  state: 2000,
  // A look target counts for 3.5 s, then the character eases back.
  look: 5000,
  poke: 2000,
  hover: 1000,
  // The voice's amplitude comes in a stream of messages while it speaks.
  voice: 500,
} as const;

export interface Pace {
  // Until when the character moves at the full rate (or, under reduced motion, settles).
  busyUntil: number;
}

export const newPace = (now: number): Pace => ({ busyUntil: now + HOLD_MS.state });

// Something moved the character at `now`, and keeps it moving for `hold` ms.
export function stir(pace: Pace, now: number, hold: number): void {
  pace.busyUntil = Math.max(pace.busyUntil, now + hold);
}

// A gap between two frames longer than this is a pause (the loop was off), not a slow frame.
export const SLOW_FRAME_MS = 1000;

// A frame was drawn at `now` after the one at `last`, moving the character by `moved` ms of its
// own time (motion.ts frameSteps: a long gap is not made up). Holds count the character's time:
// a slow frame while it moves adds what it did not move by, so that it has eased in when the
// full rate ends also on a busy machine.
export function drawn(pace: Pace, last: number, now: number, moved: number): void {
  const gap = now - last;
  if (last < pace.busyUntil && gap < SLOW_FRAME_MS) pace.busyUntil += Math.max(0, gap - moved);
}

// The interval between frames that are not drawn at the full rate.
export const intervalFor = (reducedMotion: boolean): number => (reducedMotion ? SETTLE_INTERVAL_MS : FLOAT_INTERVAL_MS);

// The time a frame drawn at `now` stands for: one interval after the one before (`previous`),
// so that frames that come late on the display's frames are made up by the next ones and the
// rate holds on average, but never later than `now` nor more than one interval before it.
export function frameSlot(previous: number, now: number, interval: number): number {
  return Math.max(now - interval, Math.min(now, previous + interval));
}

// Milliseconds from `now` until the next frame after the one that stood for `last`: 0 for the next
// display frame, null for none until something moves the character again.
export function nextFrameIn(pace: Pace, now: number, last: number, reducedMotion: boolean): number | null {
  const busy = now < pace.busyUntil;
  if (reducedMotion) return busy ? Math.max(0, last + intervalFor(true) - now) : null;
  return busy ? 0 : Math.max(0, last + intervalFor(false) - now);
}
