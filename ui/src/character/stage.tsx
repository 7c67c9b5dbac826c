// The stage a character stands on: its lights, the environment its surfaces reflect and the
// contact shadow under it. With a graphics card: the environment map lit by three light panels
// and a contact shadow drawn every frame (once under reduced motion). Drawn in software, where
// every pixel is shaded by the CPU: the panels become lights from the same directions that
// light the character alike (sampling an environment map costs most of a frame there), and the
// shadow is drawn when the character's pose changes (a state, a new model), once the pose has
// eased in, not every frame.
import { ContactShadows, Environment, Lightformer } from "@react-three/drei";
import { useThree } from "@react-three/fiber";
import { memo, useEffect, useState } from "react";
import { HOLD_MS } from "./pace";

function Lights() {
  return (
    <>
      <ambientLight intensity={0.6} />
      <directionalLight position={[-3, 4, 4]} intensity={3.6} color="#f2f2ff" />
      <directionalLight position={[4, 0, -2]} intensity={3} color="#b7afff" />
    </>
  );
}

function PanelEnvironment() {
  return (
    <Environment resolution={128}>
      <Lightformer form="rect" intensity={3} position={[-3, 3, 3]} scale={[3, 6, 1]} rotation={[0, 0.6, 0]} />
      <Lightformer form="rect" intensity={2} position={[4, 2, 1]} scale={[2, 5, 1]} rotation={[0, -0.8, 0]} />
      <Lightformer form="rect" intensity={0.9} position={[0, -3, 2]} scale={[6, 1, 1]} />
    </Environment>
  );
}

// The three panels as lights from where they stand, and the soft light the environment gives
// every surface from all around as a sky-and-ground light.
function PanelLights() {
  return (
    <>
      <hemisphereLight args={["#ffffff", "#3a3946", 0.9]} />
      <directionalLight position={[-3, 3, 3]} intensity={1.6} />
      <directionalLight position={[4, 2, 1]} intensity={1.1} />
      <directionalLight position={[0, -3, 2]} intensity={0.45} />
    </>
  );
}

// `frames`: how many frames it is drawn for from each render of it on.
function Shadow({ frames }: { frames: number }) {
  return <ContactShadows position={[0, -1.58, 0]} opacity={0.52} scale={7} blur={2.6} far={4} resolution={128} color="#000000" frames={frames} />;
}

// Drawn in the next frame each time `moment` changes (the shadow draws the frames it is given
// from each of its renders on), also where no frame would come otherwise.
const MomentShadow = memo(function MomentShadow({ moment }: { moment: number }) {
  const invalidate = useThree((s) => s.invalidate);
  useEffect(() => invalidate(), [moment, invalidate]);
  return <Shadow frames={1} />;
});

// A number that changes when the pose changes (`pose`) and again once the pose has eased in.
function usePoseMoments(pose: string): number {
  const [moment, setMoment] = useState(0);
  useEffect(() => {
    setMoment((m) => m + 1);
    const settled = setTimeout(() => setMoment((m) => m + 1), HOLD_MS.state);
    return () => clearTimeout(settled);
  }, [pose]);
  return moment;
}

function SoftwareShadow({ pose }: { pose: string }) {
  return <MomentShadow moment={usePoseMoments(pose)} />;
}

// `pose`: what the character's pose follows (its state and which character it is).
export function Stage({ software, reducedMotion, pose }: { software: boolean; reducedMotion: boolean; pose: string }) {
  if (software) {
    return (
      <>
        <Lights />
        <PanelLights />
        <SoftwareShadow pose={pose} />
      </>
    );
  }
  return (
    <>
      <Lights />
      <PanelEnvironment />
      <Shadow frames={reducedMotion ? 1 : Infinity} />
    </>
  );
}
