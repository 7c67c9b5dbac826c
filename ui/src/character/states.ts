// The per-state tables of the character: what the built-in character and a custom model's
// procedural pose ease towards, and which animation clip names suit each state.
import type { CharacterState } from "../presence";

export interface BuiltinTargets {
  ringSpeed: number;
  ringSpread: number;
  mouthLight: number;
  eyeHeight: number;
  liftY: number;
  tilt: number;
}

const builtinRow = (ringSpeed: number, ringSpread: number, mouthLight: number, eyeHeight: number, liftY: number, tilt: number): BuiltinTargets => ({
  ringSpeed,
  ringSpread,
  mouthLight,
  eyeHeight,
  liftY,
  tilt,
});

export const BUILTIN_TARGETS: Readonly<Record<CharacterState, Readonly<BuiltinTargets>>> = {
  idle: builtinRow(0.12, 1, 1.7, 1, 0, 0),
  listening: builtinRow(0.045, 1.03, 2, 1.12, 0.08, 0.08),
  thinking: builtinRow(1.05, 1.05, 3, 0.55, 0.08, -0.1),
  working: builtinRow(0.7, 1.16, 2.5, 0.8, 0.02, 0.02),
  researching: builtinRow(0.45, 1.34, 2.8, 1.08, 0.08, -0.06),
  coding: builtinRow(0.15, 1.17, 2.5, 0.7, 0.02, 0),
  writing: builtinRow(0.28, 1.1, 2.2, 0.8, 0, 0.05),
  waiting: builtinRow(0.004, 1.05, 2.1, 1.05, 0.12, 0.05),
  speaking: builtinRow(0.22, 1.1, 2.5, 1, 0.06, 0),
  success: builtinRow(0.08, 1, 3.8, 0.45, 0.28, -0.06),
  error: builtinRow(0.03, 1.08, 1.8, 0.6, -0.07, 0.12),
  sleeping: builtinRow(0.018, 0.84, 0.35, 0.06, -0.22, 0.16),
};

export interface CustomPose {
  liftY: number;
  tilt: number;
  lean: number;
  scale: number;
  spin: number;
  glow: number;
  bob: number;
}

const poseRow = (liftY: number, tilt: number, lean: number, scale: number, spin: number, glow: number, bob: number): CustomPose => ({
  liftY,
  tilt,
  lean,
  scale,
  spin,
  glow,
  bob,
});

export const CUSTOM_POSES: Readonly<Record<CharacterState, Readonly<CustomPose>>> = {
  idle: poseRow(0, 0, 0, 1, 0, 0.35, 1),
  listening: poseRow(0.06, 0.09, -0.07, 1.04, 0, 0.8, 0.6),
  thinking: poseRow(0.08, -0.05, 0, 1, 0.55, 1.1, 0.8),
  working: poseRow(0.03, 0.02, 0, 1, 0.22, 0.8, 1),
  researching: poseRow(0.05, -0.04, 0, 1, 0.32, 0.9, 1),
  coding: poseRow(0.02, 0, -0.03, 1, 0.14, 0.8, 0.9),
  writing: poseRow(0.02, 0.04, -0.04, 1, 0.1, 0.8, 0.9),
  waiting: poseRow(0.1, 0.05, 0, 1.02, 0, 1.5, 0.5),
  speaking: poseRow(0.05, 0, -0.02, 1, 0, 0.9, 0.7),
  success: poseRow(0.2, -0.04, 0, 1.03, 0, 1.6, 1),
  error: poseRow(-0.06, 0.1, 0.04, 0.98, 0, 0.6, 0.4),
  sleeping: poseRow(-0.2, 0.14, 0.1, 0.96, 0, 0.05, 0.3),
};

const WORKING_CLIPS = ["work", "type", "walk", "busy", "idle"];
const IDLE_CLIPS = ["idle", "breath", "stand", "rest"];

export const CLIP_PATTERNS: Readonly<Record<CharacterState, readonly string[]>> = {
  idle: IDLE_CLIPS,
  listening: ["listen", "attent", "idle"],
  thinking: ["think", "ponder", "idle"],
  speaking: ["talk", "speak", "say", "chat"],
  waiting: ["wait", "idle"],
  success: ["happy", "cheer", "success", "celebrat", "jump", "yes", "wave"],
  error: ["sad", "error", "no", "shake", "fail"],
  sleeping: ["sleep", "rest", "idle"],
  working: WORKING_CLIPS,
  researching: WORKING_CLIPS,
  coding: WORKING_CLIPS,
  writing: WORKING_CLIPS,
};

export const DEFAULT_ACCENT = "#c5bdff";
export const ERROR_COLOR = "#efaa7d";
export const SLEEP_COLOR = "#78728d";
