// The character bus: one per page, a synchronous fan-out of state, look, poke and audio
// messages to every character that listens.
import { isCharacterState, type CharacterState } from "../presence";

export type CharacterMessage =
  | { type: "state"; state: CharacterState }
  | { type: "look"; x: number; y: number }
  | { type: "poke" }
  | { type: "audio"; amplitude: number };

export type CharacterListener = (message: CharacterMessage) => void;

const listeners = new Set<CharacterListener>();

function send(message: CharacterMessage): void {
  for (const listener of [...listeners]) listener(message);
}

function setState(state: string): void {
  if (!isCharacterState(state)) throw new Error("Unknown Kelvo state");
  send({ type: "state", state });
}

export const characterBus = {
  setState,
  react: setState,
  // A look at the centre of the element, in window coordinates of -1..1 (y upwards).
  lookAt(element: Element): void {
    const box = element.getBoundingClientRect();
    const x = ((box.left + box.width / 2) / window.innerWidth) * 2 - 1;
    const y = 1 - ((box.top + box.height / 2) / window.innerHeight) * 2;
    send({ type: "look", x, y });
  },
  poke(): void {
    send({ type: "poke" });
  },
  setAudioAmplitude(amplitude: number): void {
    const a = Number.isFinite(amplitude) ? Math.min(1, Math.max(0, amplitude)) : 0;
    send({ type: "audio", amplitude: a });
  },
  subscribe(listener: CharacterListener): () => void {
    const own = (message: CharacterMessage) => listener(message);
    listeners.add(own);
    return () => listeners.delete(own);
  },
};
