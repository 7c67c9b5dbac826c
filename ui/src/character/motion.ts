// The motion of a character as pure functions of time: each frame steps a plain state object
// by dt, so the whole behaviour can be driven and checked without a renderer. The scene
// components copy the result onto their three.js objects.
import type { CharacterState } from "../presence";
import { BUILTIN_TARGETS, CUSTOM_POSES, DEFAULT_ACCENT, ERROR_COLOR, SLEEP_COLOR, type BuiltinTargets, type CustomPose } from "./states";

export type Random = () => number;
export type Rgb = [number, number, number];

export const MAX_DT = 0.04;
const LOOK_HOLD = 3.5;
const POKE_RUN = 3;
const FIRST_BLINK = 2;
const BLINK_LENGTH = 0.16;

// The steps a frame of `delta` seconds moves the motion by: as many steps of at most MAX_DT as
// cover it, but no more than `steps` (a longer gap, a stall or a pause, is not made up). One
// step where frames come often; a character drawn less often (in software) is given a few, so
// that it moves as fast as one drawn at the display's rate.
export function frameSteps(delta: number, steps: number): number[] {
  const d = Math.max(0, delta);
  const n = Math.max(1, Math.min(steps, Math.ceil(d / MAX_DT)));
  return Array.from({ length: n }, () => Math.min(d / n, MAX_DT));
}

export const lerp = (a: number, b: number, f: number): number => a + (b - a) * f;
// Moves a towards b by rate·dt (never past b).
const toward = (a: number, b: number, rate: number, dt: number): number => lerp(a, b, Math.min(1, rate * dt));
const ease = (dt: number): number => 1 - Math.exp(-5 * dt);

export function hexToRgb(hex: string): Rgb {
  const m = /^#?([0-9a-f]{6})/i.exec(hex.trim());
  const n = m ? parseInt(m[1], 16) : parseInt(DEFAULT_ACCENT.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

function rgbToward(c: Rgb, target: Rgb, rate: number, dt: number): void {
  for (let i = 0; i < 3; i++) c[i] = toward(c[i], target[i], rate, dt);
}

// Pokes: a run of pokes each less than 3 s after the previous one counts up; from the fourth
// poke of a run on, the kind is 3 (a dodge), before that a random one of 0, 1 and 2.
export interface Poke {
  at: number; // the motion time of the poke, -Infinity before any
  count: number;
  kind: number;
}

export const noPoke = (): Poke => ({ at: -Infinity, count: 0, kind: 0 });

export function nextPoke(prev: Poke, now: number, random: Random): Poke {
  const count = now - prev.at < POKE_RUN ? prev.count + 1 : 0;
  const kind = count > 2 ? 3 : Math.min(2, Math.floor(random() * 3));
  return { at: now, count, kind };
}

// Whether a poke is taken at all: never under reduced motion, nor while asleep.
export const pokeAllowed = (state: CharacterState, reducedMotion: boolean): boolean => !reducedMotion && state !== "sleeping";

// The inputs a frame reads besides dt; times are motion times (the frame time sum t).
export interface MotionInput {
  state: CharacterState;
  reducedMotion: boolean;
  tracking: boolean;
  inspect: boolean;
  hovered: boolean;
  look: { x: number; y: number; at: number } | null;
  amplitude: number;
  poke: Poke;
  accent: string | null;
}

function lookTarget(input: MotionInput, t: number): [number, number] {
  const { look } = input;
  if (!look || !input.tracking || input.inspect || input.reducedMotion || t - look.at >= LOOK_HOLD) return [0, 0];
  return [look.x, look.y];
}

// The shared bookkeeping of both characters: clock, time in state, and the height spring.
interface Clock {
  t: number;
  state: CharacterState | null;
  stateStart: number;
  height: number;
  heightSpeed: number;
}

interface Frame {
  dt: number;
  t: number;
  s: number; // time in the state
  m: number; // 0 under reduced motion, else 1
  lx: number;
  ly: number;
}

// Advances the clock, notes a state change and eases the state's values towards its row.
function beginFrame<V extends { [K in keyof V]: number }>(clock: Clock, input: MotionInput, rawDt: number, values: V, target: Readonly<V>): Frame {
  const dt = Math.min(MAX_DT, Math.max(0, rawDt));
  clock.t += dt;
  if (clock.state !== input.state) {
    clock.state = input.state;
    clock.stateStart = clock.t;
  }
  const f = ease(dt);
  for (const key of Object.keys(target) as (keyof V)[]) values[key] = lerp(values[key], target[key], f) as V[keyof V];
  const [lx, ly] = lookTarget(input, clock.t);
  return { dt, t: clock.t, s: clock.t - clock.stateStart, m: input.reducedMotion ? 0 : 1, lx, ly };
}

function spring(clock: Clock, target: number, dt: number): void {
  clock.heightSpeed += (target - clock.height) * 55 * dt;
  clock.heightSpeed *= Math.exp(-11 * dt);
  clock.height += clock.heightSpeed * dt;
}

export interface RingSegment {
  angle: number;
  slide: number; // outwards along the segment's angle
  drop: number; // downwards
  depth: number;
  tip: number;
  scale: number;
}

export interface BuiltinMotion extends Clock {
  values: BuiltinTargets;
  x: number;
  yaw: number;
  pitch: number;
  roll: number;
  scale: [number, number, number];
  eyeX: number;
  eyeY: number;
  eyeHeight: number;
  nextBlink: number;
  blinkStart: number;
  ringAngle: number;
  ringPitch: number;
  ringRoll: number;
  segments: RingSegment[];
  mouthColor: Rgb;
  mouthIntensity: number;
  eyeColor: Rgb;
  eyeIntensity: number;
  lightIntensity: number;
  particlesShown: boolean;
  particles: { position: [number, number, number]; scale: number }[];
}

export const PARTICLE_STATES: readonly CharacterState[] = ["researching", "writing", "coding", "working"];

// A new built-in character starts from the sleeping values and wakes into its state.
export function createBuiltinMotion(): BuiltinMotion {
  const start = BUILTIN_TARGETS.sleeping;
  return {
    t: 0,
    state: null,
    stateStart: 0,
    height: start.liftY,
    heightSpeed: 0,
    values: { ...start },
    x: 0,
    yaw: 0,
    pitch: start.tilt,
    roll: 0,
    scale: [1, 1, 1],
    eyeX: 0,
    eyeY: 0.035,
    eyeHeight: start.eyeHeight,
    nextBlink: FIRST_BLINK,
    blinkStart: -Infinity,
    ringAngle: 0,
    ringPitch: 0.42,
    ringRoll: -0.24,
    segments: [0, 1, 2, 3].map((i) => ({ angle: (i * Math.PI) / 2, slide: 0, drop: 0, depth: 0, tip: 0, scale: start.ringSpread })),
    mouthColor: hexToRgb(SLEEP_COLOR),
    mouthIntensity: start.mouthLight,
    eyeColor: hexToRgb(SLEEP_COLOR),
    eyeIntensity: 0.2,
    lightIntensity: start.mouthLight * 0.65,
    particlesShown: false,
    particles: Array.from({ length: 7 }, () => ({ position: [0, 0, 0] as [number, number, number], scale: 0 })),
  };
}

// The poke envelope of the built-in character: a 1.1 s swell and fade.
export function builtinPokeEnvelope(p: number, m: number): number {
  return p >= 0 && p < 1.1 ? Math.sin((p / 1.1) * Math.PI) * Math.exp(-1.5 * p) * m : 0;
}

// The eye-height factor of a blink b seconds after its start.
export function blinkFactor(b: number): number {
  return b >= 0 && b < BLINK_LENGTH ? Math.max(0.06, Math.abs(b / 0.08 - 1)) : 1;
}

export function stepBuiltinMotion(mo: BuiltinMotion, input: MotionInput, rawDt: number, random: Random): BuiltinMotion {
  const { state, reducedMotion } = input;
  const v0 = mo.values;
  const { dt, t, s, m, lx, ly } = beginFrame(mo, input, rawDt, v0, BUILTIN_TARGETS[state]);
  const e = builtinPokeEnvelope(t - input.poke.at, m);
  const kind = input.poke.kind;
  const v = state === "speaking" ? input.amplitude : 0;
  const hovered = input.hovered && state !== "sleeping";

  // Height and horizontal dodge.
  if (reducedMotion) {
    mo.height = v0.liftY;
    mo.heightSpeed = 0;
  } else {
    const goal = v0.liftY + m * (0.043 * Math.sin(1.2 * t) + 0.022 * Math.sin(0.43 * t)) + (hovered ? 0.09 : 0) + e * (kind === 0 ? 0.32 : 0.1);
    spring(mo, goal, dt);
  }
  mo.x = toward(mo.x, e * (kind === 1 || kind === 3 ? -0.5 : 0.06), 8, dt);

  // Body.
  const sway = state === "researching" ? 0.14 * Math.sin(1.9 * t) : 0.035 * Math.sin(0.3 * t);
  mo.yaw = toward(mo.yaw, 0.28 * lx + m * sway, 3, dt);
  mo.pitch = toward(mo.pitch, -0.15 * ly + v0.tilt, 3, dt);
  mo.roll = toward(mo.roll, -0.035 * lx + e * (kind === 2 ? 0.3 : -0.08), 5, dt);
  mo.scale = [1 + 0.07 * e, 1 - 0.11 * e + 0.04 * v, 1 + 0.04 * e];

  // Eyes and blinks.
  mo.eyeX = toward(mo.eyeX, 0.105 * lx + (state === "researching" ? 0.06 * m * Math.sin(2.1 * t) : 0), 12, dt);
  mo.eyeY = toward(mo.eyeY, 0.035 + 0.065 * ly + (state === "thinking" ? 0.065 : 0), 12, dt);
  if (!reducedMotion && t >= mo.nextBlink) {
    mo.blinkStart = t;
    mo.nextBlink = t + 3.5 + 5 * random();
  }
  const blink = reducedMotion ? 1 : blinkFactor(t - mo.blinkStart);
  mo.eyeHeight = Math.max(0.055, v0.eyeHeight * blink * (hovered ? 1.1 : 1));

  // Ring.
  if (!reducedMotion) mo.ringAngle += v0.ringSpeed * dt;
  mo.ringPitch = toward(mo.ringPitch, 0.42 + (state === "thinking" ? 0.35 * m * Math.sin(0.7 * t) : 0), 2, dt);
  mo.ringRoll = toward(mo.ringRoll, -0.24 - 0.05 * lx + (state === "error" ? 0.14 * m * Math.sin(12 * s) * Math.exp(-2 * s) : 0), 3, dt);
  const fixed = state === "waiting" || state === "coding" || state === "success";
  const turn = 1 - Math.exp(-dt * (state === "success" ? 9 : 4));
  const sliding = Math.floor(t / 4) % 4;
  mo.segments.forEach((seg, i) => {
    const a = fixed ? (i * Math.PI) / 2 + (state === "coding" ? Math.PI / 4 : 0) : mo.ringAngle + (i * Math.PI) / 2;
    seg.angle = lerp(seg.angle, a, turn);
    seg.slide = state === "working" && i === sliding ? (0.18 * Math.sin(1.4 * t) + 0.22) * m : 0;
    seg.drop = state === "error" && i === 2 ? 0.22 + 0.22 * Math.exp(-s) : 0;
    const depth = state === "researching" ? 0.42 * m * Math.sin(0.7 * t + 2 * i) : state === "thinking" ? 0.17 * m * Math.sin(t + i) : 0;
    seg.depth = toward(seg.depth, depth, 3, dt);
    const tip = state === "researching" ? 0.45 * Math.sin(2 * i) : state === "coding" ? (i % 2 === 1 ? 0.28 : -0.28) : 0;
    seg.tip = toward(seg.tip, tip, 4, dt);
    seg.scale = v0.ringSpread + 0.25 * e + 0.055 * v * Math.sin(i + 8 * t);
  });

  // Colours.
  const colour = hexToRgb(state === "error" ? ERROR_COLOR : state === "sleeping" ? SLEEP_COLOR : (input.accent ?? DEFAULT_ACCENT));
  rgbToward(mo.mouthColor, colour, 5, dt);
  mo.mouthIntensity = v0.mouthLight * (1 + 0.08 * m * Math.sin(3 * t) + 0.4 * v);
  rgbToward(mo.eyeColor, colour, 3, dt);
  mo.eyeIntensity = state === "sleeping" ? 0.2 : 2.4;
  mo.lightIntensity = v0.mouthLight * 0.65;

  // Particles: a stream to the right while writing, an orbit otherwise.
  mo.particlesShown = PARTICLE_STATES.includes(state);
  mo.particles.forEach((p, i) => {
    const q = (reducedMotion ? 0 : t) * (state === "writing" ? 1 : 0.6) + 1.3 * i;
    p.position =
      state === "writing"
        ? [1.05 + (q % 1.3), -0.1 + 0.09 * i, 0.5 * Math.sin(q + i)]
        : [1.72 * Math.cos(q), 0.55 * Math.sin(q), 0.5 * Math.sin(q + i)];
    p.scale = reducedMotion ? 0.7 : 0.4 + 0.3 * Math.sin(2 * q);
  });
  return mo;
}

export interface CustomMotion extends Clock {
  pose: CustomPose;
  turn: number;
  yaw: number;
  pitch: number;
  roll: number;
  scale: [number, number, number];
  glowIntensity: number;
  glowColor: Rgb;
  mixerDt: number;
}

// A custom model's pose starts at the idle values.
export function createCustomMotion(accent: string | null = null): CustomMotion {
  return {
    t: 0,
    state: null,
    stateStart: 0,
    height: CUSTOM_POSES.idle.liftY,
    heightSpeed: 0,
    pose: { ...CUSTOM_POSES.idle },
    turn: 0,
    yaw: 0,
    pitch: 0,
    roll: 0,
    scale: [1, 1, 1],
    glowIntensity: 0,
    glowColor: hexToRgb(accent ?? DEFAULT_ACCENT),
    mixerDt: 0,
  };
}

export function customPokeEnvelope(p: number, m: number): number {
  return p >= 0 && p < 1 ? Math.sin(p * Math.PI) * Math.exp(-1.5 * p) * m : 0;
}

export function stepCustomMotion(mo: CustomMotion, input: MotionInput, rawDt: number): CustomMotion {
  const { state, reducedMotion } = input;
  const pose = mo.pose;
  const { dt, t, s, m, lx, ly } = beginFrame(mo, input, rawDt, pose, CUSTOM_POSES[state]);
  const wobble = (0.5 * Math.sin(9.3 * t) + 0.5) * (0.3 * Math.sin(2.3 * t) + 0.7) * 0.55 * m;
  const v = state === "speaking" ? (input.amplitude > 0 ? input.amplitude : wobble) : 0;
  const e = customPokeEnvelope(t - input.poke.at, m);
  const hop = state === "success" ? Math.max(0, Math.sin(Math.min(s, 1) * Math.PI)) * 0.25 * m : 0;
  const shake = state === "error" ? 0.12 * m * Math.sin(22 * s) * Math.exp(-2.5 * s) : 0;
  const breath = 0.012 * m * pose.bob * Math.sin(1.6 * t);
  const hovered = input.hovered && state !== "sleeping";

  if (reducedMotion) {
    mo.height = pose.liftY;
    mo.heightSpeed = 0;
  } else {
    const goal = pose.liftY + m * pose.bob * (0.04 * Math.sin(1.2 * t) + 0.02 * Math.sin(0.43 * t)) + 0.1 * v + 0.25 * e + hop + (hovered ? 0.06 : 0);
    spring(mo, goal, dt);
  }
  if (pose.spin > 0.02 && !reducedMotion) mo.turn += pose.spin * dt;
  else mo.turn = lerp(mo.turn, Math.round(mo.turn / (2 * Math.PI)) * 2 * Math.PI, 1 - Math.exp(-3 * dt));
  mo.yaw = toward(mo.yaw, mo.turn + 0.35 * lx + shake, 6, dt);
  mo.pitch = toward(mo.pitch, -0.12 * ly + pose.lean, 3, dt);
  mo.roll = toward(mo.roll, pose.tilt - 0.04 * lx + 0.12 * e, 4, dt);
  const b = pose.scale * (1 + breath);
  mo.scale = [b * (1 + 0.05 * e), b * (1 - 0.08 * e + 0.06 * v), b];
  const pulse = state === "waiting" ? 1 + 0.45 * m * Math.sin(3 * t) : state === "thinking" ? 1 + 0.45 * m * Math.sin(2 * t) : 1;
  mo.glowIntensity = pose.glow * pulse * 2.2;
  rgbToward(mo.glowColor, hexToRgb(state === "error" ? ERROR_COLOR : (input.accent ?? DEFAULT_ACCENT)), 4, dt);
  mo.mixerDt = reducedMotion ? 0 : dt;
  return mo;
}
