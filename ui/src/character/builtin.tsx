// The built-in character: a rounded body with a dark face plate, glowing eyes and mouth, an
// antenna and a ring of four arcs, moved every frame by stepBuiltinMotion.
import { useFrame } from "@react-three/fiber";
import { useMemo, useRef } from "react";
import { SRGBColorSpace, type Group, type Mesh, type MeshStandardMaterial, type PointLight } from "three";
import { createBuiltinMotion, frameSteps, stepBuiltinMotion } from "./motion";
import { FirstFrames } from "./first-frames";
import { useInteraction, type InteractionOptions } from "./interaction";

const SEGMENTS = [0, 1, 2, 3];
const PARTICLES = [0, 1, 2, 3, 4, 5, 6];
const ARC = 0.98;
// The mouth arc is turned so that it is centred below its middle: a smile.
const MOUTH_ARC = 0.72 * Math.PI;

// The segments of the curved surfaces. Drawn in software, where every vertex and triangle costs
// the CPU, the largest are cut in half or so: their outlines still stray by less than a pixel
// from the finer ones at the sizes the character is shown.
const DETAIL = {
  fine: { body: [64, 48], face: [48, 32], mouth: 48, arc: 36 },
  software: { body: [40, 30], face: [32, 22], mouth: 24, arc: 18 },
} as const;

export function BuiltinCharacter({
  onDrawn,
  steps = 1,
  software = false,
  ...props
}: InteractionOptions & { onDrawn?: () => void; steps?: number; software?: boolean }) {
  const detail = software ? DETAIL.software : DETAIL.fine;
  const motion = useMemo(() => createBuiltinMotion(), []);
  const { input, handlers } = useInteraction(props, () => motion.t);
  const root = useRef<Group>(null);
  const squash = useRef<Group>(null);
  const eyes = useRef<Group>(null);
  const eyeMaterials = useRef<(MeshStandardMaterial | null)[]>([]);
  const eyeMeshes = useRef<(Mesh | null)[]>([]);
  const mouth = useRef<MeshStandardMaterial>(null);
  const light = useRef<PointLight>(null);
  const ring = useRef<Group>(null);
  const segments = useRef<(Group | null)[]>([]);
  const tips = useRef<(Group | null)[]>([]);
  const particles = useRef<Group>(null);
  const particleMeshes = useRef<(Mesh | null)[]>([]);

  useFrame((_, delta) => {
    let mo = motion;
    for (const dt of frameSteps(delta, steps)) mo = stepBuiltinMotion(motion, input.current, dt, Math.random);
    if (!root.current || !squash.current || !eyes.current || !ring.current || !mouth.current || !light.current || !particles.current) return;
    root.current.position.set(mo.x, mo.height, 0);
    root.current.rotation.set(mo.pitch, mo.yaw, mo.roll);
    squash.current.scale.set(...mo.scale);
    eyes.current.position.set(mo.eyeX, mo.eyeY, 0.897);
    for (const mesh of eyeMeshes.current) mesh?.scale.set(1, mo.eyeHeight, 0.32);
    for (const material of eyeMaterials.current) {
      if (!material) continue;
      material.emissive.setRGB(...mo.eyeColor, SRGBColorSpace);
      material.emissiveIntensity = mo.eyeIntensity;
    }
    mouth.current.emissive.setRGB(...mo.mouthColor, SRGBColorSpace);
    mouth.current.emissiveIntensity = mo.mouthIntensity;
    light.current.intensity = mo.lightIntensity;
    ring.current.rotation.set(mo.ringPitch, 0, mo.ringRoll);
    mo.segments.forEach((seg, i) => {
      const group = segments.current[i];
      const tip = tips.current[i];
      if (!group || !tip) return;
      const middle = seg.angle + ARC / 2;
      group.rotation.set(0, 0, seg.angle);
      group.position.set(seg.slide * Math.cos(middle), seg.slide * Math.sin(middle) - seg.drop, seg.depth);
      group.scale.setScalar(seg.scale);
      tip.rotation.set(seg.tip, 0, 0);
    });
    particles.current.visible = mo.particlesShown;
    mo.particles.forEach((p, i) => {
      const mesh = particleMeshes.current[i];
      if (!mesh) return;
      mesh.position.set(...p.position);
      mesh.scale.setScalar(p.scale);
    });
  });

  return (
    <group ref={root} {...handlers}>
      {onDrawn ? <FirstFrames onDrawn={onDrawn} /> : null}
      <group ref={squash}>
        <mesh scale={[1.01, 0.84, 0.78]}>
          <sphereGeometry args={[1, ...detail.body]} />
          <meshPhysicalMaterial color="#41434a" metalness={0.48} roughness={0.29} clearcoat={0.5} clearcoatRoughness={0.32} />
        </mesh>
        <mesh position={[0, 0.005, 0.654]} scale={[0.84, 0.52, 0.245]}>
          <sphereGeometry args={[1, ...detail.face]} />
          <meshPhysicalMaterial color="#080a11" metalness={0.18} roughness={0.17} clearcoat={1} clearcoatRoughness={0.16} />
        </mesh>
        <group ref={eyes} position={[0, 0.035, 0.897]}>
          {[-0.235, 0.235].map((x, i) => (
            <mesh key={x} position={[x, 0, 0]} scale={[1, 1, 0.32]} ref={(m) => void (eyeMeshes.current[i] = m)}>
              <capsuleGeometry args={[0.052, 0.126, 6, 16]} />
              <meshStandardMaterial
                ref={(m) => void (eyeMaterials.current[i] = m)}
                color="#f3efff"
                emissive="#e8e0ff"
                emissiveIntensity={2.4}
                toneMapped={false}
              />
            </mesh>
          ))}
        </group>
        <mesh position={[0, -0.54, 0.55]} rotation={[0.65, 0, -Math.PI / 2 - MOUTH_ARC / 2]}>
          <torusGeometry args={[0.19, 0.016, 8, detail.mouth, MOUTH_ARC]} />
          <meshStandardMaterial ref={mouth} color="#9a8acc" emissive="#c5bdff" emissiveIntensity={2} />
        </mesh>
        <pointLight ref={light} position={[0, -0.55, 0.85]} distance={2} color="#b5a0ff" intensity={1.8} />
        <mesh position={[0.74, 0.34, 0.43]} rotation={[0, 0.6, -0.2]}>
          <boxGeometry args={[0.12, 0.015, 0.014]} />
          <meshStandardMaterial color="#868a97" metalness={0.8} roughness={0.3} />
        </mesh>
      </group>
      <group ref={ring} rotation={[0.42, 0, -0.24]}>
        {SEGMENTS.map((i) => (
          <group key={i} rotation={[0, 0, (i * Math.PI) / 2]} ref={(g) => void (segments.current[i] = g)}>
            <group ref={(g) => void (tips.current[i] = g)}>
              <mesh>
                <torusGeometry args={[1.37, 0.047, 8, detail.arc, ARC]} />
                <meshStandardMaterial color="#7e818c" metalness={0.78} roughness={0.25} />
              </mesh>
              <mesh position={[0, 0, 0.028]}>
                <torusGeometry args={[1.369, 0.011, 6, detail.arc, ARC]} />
                <meshStandardMaterial color="#dcd5fc" emissive="#a59bbf" emissiveIntensity={0.8} metalness={0.4} roughness={0.25} />
              </mesh>
              <mesh position={[1.37, 0, 0]}>
                <sphereGeometry args={[0.055, 12, 8]} />
                <meshStandardMaterial color="#ddd8f7" emissive="#b9abe2" emissiveIntensity={0.4} />
              </mesh>
            </group>
          </group>
        ))}
      </group>
      <group ref={particles} visible={false}>
        {PARTICLES.map((i) => (
          <mesh key={i} ref={(m) => void (particleMeshes.current[i] = m)}>
            <boxGeometry args={[0.035, 0.035, 0.035]} />
            <meshStandardMaterial color="#d7ccff" emissive="#a390da" emissiveIntensity={1} />
          </mesh>
        ))}
      </group>
    </group>
  );
}
