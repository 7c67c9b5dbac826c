// What a character in the scene hears besides its state: pointer moves and look messages (the
// look target), pokes (clicks on it and poke messages), hovering and the voice amplitude.
// Times are the character's own motion time, read through `now` when an event arrives.
import type { ThreeEvent } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import type { CharacterState } from "../presence";
import { characterBus } from "./bus";
import { nextPoke, noPoke, pokeAllowed, type MotionInput } from "./motion";

const CLICK_TRAVEL = 5;

export interface InteractionOptions {
  state: CharacterState;
  reducedMotion: boolean;
  tracking: boolean;
  inspect: boolean;
  accent: string | null;
}

export type LiveInput = MotionInput & { pokeNow?: () => void };

export function useInteraction(options: InteractionOptions, now: () => number) {
  const input = useRef<LiveInput>({ ...options, hovered: false, look: null, amplitude: 0, poke: noPoke() });
  Object.assign(input.current, options);
  const nowRef = useRef(now);
  nowRef.current = now;

  useEffect(() => {
    const poke = () => {
      const current = input.current;
      if (!pokeAllowed(current.state, current.reducedMotion)) return;
      current.poke = nextPoke(current.poke, nowRef.current(), Math.random);
    };
    const onMove = (event: PointerEvent) => {
      if (event.pointerType === "touch") return;
      const x = (event.clientX / window.innerWidth) * 2 - 1;
      const y = 1 - (event.clientY / window.innerHeight) * 2;
      input.current.look = { x, y, at: nowRef.current() };
    };
    window.addEventListener("pointermove", onMove);
    const unsubscribe = characterBus.subscribe((message) => {
      if (message.type === "look") input.current.look = { x: message.x, y: message.y, at: nowRef.current() };
      else if (message.type === "audio") input.current.amplitude = message.amplitude;
      else if (message.type === "poke") poke();
    });
    input.current.pokeNow = poke;
    return () => {
      window.removeEventListener("pointermove", onMove);
      unsubscribe();
    };
  }, []);

  const handlers = useMemo(() => {
    let down: { x: number; y: number } | null = null;
    return {
      onPointerOver(event: ThreeEvent<PointerEvent>) {
        event.stopPropagation();
        input.current.hovered = true;
      },
      onPointerOut() {
        input.current.hovered = false;
      },
      onPointerDown(event: ThreeEvent<PointerEvent>) {
        down = { x: event.nativeEvent.clientX, y: event.nativeEvent.clientY };
      },
      onClick(event: ThreeEvent<MouseEvent>) {
        const start = down;
        down = null;
        if (!start || input.current.inspect) return;
        const travel = Math.hypot(event.nativeEvent.clientX - start.x, event.nativeEvent.clientY - start.y);
        if (travel < CLICK_TRAVEL) input.current.pokeNow?.();
      },
    };
  }, []);

  return { input, handlers };
}
