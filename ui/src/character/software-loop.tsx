// The frame loop of a character drawn in software (pace.ts says when): draws on demand, and
// asks for each next frame as what moves the character allows; anything that moves it (a new
// state or character, the pointer, a look, a poke, the voice) brings the full rate back at once.
// Nothing is drawn while the canvas is out of view, its page hidden or its window covered (the
// loop is off).
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useRef } from "react";
import { characterBus } from "./bus";
import { MAX_DT } from "./motion";
import { drawn, frameSlot, HOLD_MS, intervalFor, newPace, nextFrameIn, SOFTWARE_STEPS, stir } from "./pace";

export interface SoftwareLoopProps {
  // What the character's pose follows: a change of it eases in at the full rate.
  pose: string;
  reducedMotion: boolean;
  // Whether the character follows the pointer and look messages.
  follows: boolean;
}

// A display frame at 60 Hz.
const DISPLAY_FRAME_MS = 17;

export function SoftwareLoop({ pose, reducedMotion, follows }: SoftwareLoopProps) {
  const invalidate = useThree((s) => s.invalidate);
  const loop = useThree((s) => s.frameloop);
  const canvas = useThree((s) => s.gl.domElement);
  const live = useRef({ pace: newPace(performance.now()), last: -Infinity, timer: 0, tick: 0, reducedMotion, follows, on: false });
  live.current.reducedMotion = reducedMotion;
  live.current.follows = follows;

  // Asks for the next frame when it is due (the renderer draws one frame for any number of
  // requests before it, on the display frame after the request). A timer waits for most of the
  // time, the last two display frames are waited for on the display's own frames, where the
  // time is checked again, and the frame is asked for on the display frame before the one where
  // it is due.
  const request = useRef(() => {
    const l = live.current;
    clearTimeout(l.timer);
    cancelAnimationFrame(l.tick);
    if (!l.on) return;
    const wait = nextFrameIn(l.pace, performance.now(), l.last, l.reducedMotion);
    if (wait === null) return;
    if (wait <= DISPLAY_FRAME_MS) invalidate();
    else if (wait <= 2 * DISPLAY_FRAME_MS) l.tick = requestAnimationFrame(request);
    else l.timer = window.setTimeout(request, wait - 2 * DISPLAY_FRAME_MS);
  }).current;
  const moved = useRef((hold: number) => {
    stir(live.current.pace, performance.now(), hold);
    request();
  }).current;

  useFrame(() => {
    const l = live.current;
    const now = performance.now();
    // The first frame (after the shaders are made, which takes long in software) starts the
    // character's easing in.
    if (l.last === -Infinity) stir(l.pace, now, HOLD_MS.state);
    else drawn(l.pace, l.last, now, SOFTWARE_STEPS * MAX_DT * 1000);
    l.last = frameSlot(l.last, now, intervalFor(l.reducedMotion));
    request();
  });

  useEffect(() => moved(HOLD_MS.state), [pose, reducedMotion, moved]);

  useEffect(() => {
    const l = live.current;
    l.on = loop !== "never";
    if (!l.on) {
      clearTimeout(l.timer);
      cancelAnimationFrame(l.tick);
      return;
    }
    moved(HOLD_MS.state);
    // The web engine also sends pointer moves where the pointer stands still (after the page
    // changed under it): only a pointer that moved moves the character.
    let at = "";
    const onLook = (event: PointerEvent) => {
      const now = `${event.clientX} ${event.clientY}`;
      if (now === at) return;
      at = now;
      if (event.pointerType !== "touch" && live.current.follows) moved(HOLD_MS.look);
    };
    const onCharacter = (event: PointerEvent) => {
      if (event.type !== "pointermove" || `${event.clientX} ${event.clientY}` !== at) moved(HOLD_MS.poke);
    };
    window.addEventListener("pointermove", onLook);
    const pointer = ["pointermove", "pointerdown", "pointerup", "pointerleave"] as const;
    for (const name of pointer) canvas.addEventListener(name, onCharacter);
    const unsubscribe = characterBus.subscribe((message) => {
      if (message.type === "look" && live.current.follows) moved(HOLD_MS.look);
      else if (message.type === "poke") moved(HOLD_MS.poke);
      else if (message.type === "audio") moved(HOLD_MS.voice);
    });
    return () => {
      clearTimeout(l.timer);
      cancelAnimationFrame(l.tick);
      window.removeEventListener("pointermove", onLook);
      for (const name of pointer) canvas.removeEventListener(name, onCharacter);
      unsubscribe();
    };
  }, [loop, canvas, moved]);
  return null;
}
