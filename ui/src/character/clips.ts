// Which of a model's animation clips suits a state.
import type { CharacterState } from "../presence";
import { CLIP_PATTERNS } from "./states";

const matches = (name: string, patterns: readonly string[]): boolean => {
  const lower = name.toLowerCase();
  return patterns.some((p) => lower.includes(p));
};

export function chooseClip<C extends { name: string }>(state: CharacterState, clips: readonly C[]): C | null {
  if (clips.length === 0) return null;
  return (
    clips.find((c) => matches(c.name, CLIP_PATTERNS[state])) ??
    clips.find((c) => matches(c.name, CLIP_PATTERNS.idle)) ??
    (clips.length === 1 ? clips[0] : null)
  );
}
