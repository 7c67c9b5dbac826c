// Tells the canvas when its character has been drawn: `onDrawn` runs once the character has
// been in two frames of the canvas (the first of them is on screen by then). A character
// renders it only once it is itself in the scene (a custom model once it has loaded in this
// canvas), so that a picture kept of the last frame stays until the character replaces it.
import { useFrame } from "@react-three/fiber";
import { useRef } from "react";

export function FirstFrames({ onDrawn }: { onDrawn: () => void }) {
  const frames = useRef(0);
  useFrame(() => {
    if (++frames.current === 2) onDrawn();
  });
  return null;
}
