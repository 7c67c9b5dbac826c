// A custom character in the scene: the user's model, loaded, scaled and centred, played with
// its own clips where they fit the state and moved by the procedural pose.
import { useFrame } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState } from "react";
import { AnimationMixer, LoopRepeat, SRGBColorSpace, type AnimationAction, type AnimationClip, type Group, type PointLight } from "three";
import { chooseClip } from "./clips";
import { FirstFrames } from "./first-frames";
import { useInteraction, type InteractionOptions } from "./interaction";
import { createCustomMotion, frameSteps, stepCustomMotion } from "./motion";
import { disposeModel, normalizeModel } from "./model";
import { sourceKey, type CustomSource } from "./source";
import { DEFAULT_ACCENT } from "./states";

const FADE = 0.3;

export interface CustomLoaded {
  holder: Group;
  clips: string[];
}

interface Model {
  holder: Group;
  clips: AnimationClip[];
  mixer: AnimationMixer | null;
}

export interface CustomCharacterProps extends InteractionOptions {
  source: CustomSource;
  onLoaded?: (loaded: CustomLoaded) => void;
  onError?: (error: unknown) => void;
  // Told once the model, loaded in this canvas, has been drawn.
  onDrawn?: () => void;
  // The motion steps a frame may take (motion.ts frameSteps).
  steps?: number;
}

// Loads the model of a source and places it on the stage, with a mixer for its clips. A model
// that cannot be placed is freed before its error goes on.
export async function loadModel(source: CustomSource): Promise<Model> {
  const loaders = await import("./loaders");
  const { object, animations } = await loaders.loadCustomModel(source);
  let holder: Group;
  try {
    holder = normalizeModel(object);
  } catch (error) {
    disposeModel(object);
    throw error;
  }
  return { holder, clips: animations, mixer: animations.length > 0 ? new AnimationMixer(holder) : null };
}

export function CustomCharacter(props: CustomCharacterProps) {
  const { source, onLoaded, onError, onDrawn, steps = 1, ...options } = props;
  const motion = useMemo(() => createCustomMotion(options.accent), []);
  const { input, handlers } = useInteraction(options, () => motion.t);
  const [model, setModel] = useState<Model | null>(null);
  const playing = useRef<AnimationAction | null>(null);
  const body = useRef<Group>(null);
  const glow = useRef<PointLight>(null);
  const callbacks = useRef({ onLoaded, onError });
  callbacks.current = { onLoaded, onError };
  const key = sourceKey(source);

  useEffect(() => {
    let alive = true;
    let loaded: Model | null = null;
    loadModel(source)
      .then((model) => {
        loaded = model;
        if (!alive) {
          disposeModel(model.holder);
          return;
        }
        setModel(model);
        callbacks.current.onLoaded?.({ holder: model.holder, clips: model.clips.map((c) => c.name) });
      })
      .catch((error: unknown) => {
        if (alive) callbacks.current.onError?.(error);
      });
    return () => {
      alive = false;
      if (loaded) {
        loaded.mixer?.stopAllAction();
        disposeModel(loaded.holder);
      }
      playing.current = null;
    };
    // The model reloads only when its identity changes, not for a new source object.
  }, [key]);

  const rotation = source.rotation ?? 0;
  useEffect(() => {
    if (model) model.holder.rotation.y = (rotation * Math.PI) / 180;
  }, [model, rotation]);

  useEffect(() => {
    if (!model?.mixer) return;
    const clip = chooseClip(options.state, model.clips);
    if (!clip) return;
    const action = model.mixer.clipAction(clip);
    if (action === playing.current) return;
    action.reset().setLoop(LoopRepeat, Infinity).fadeIn(FADE).play();
    playing.current?.fadeOut(FADE);
    playing.current = action;
  }, [model, options.state]);

  useFrame((_, delta) => {
    let mo = motion;
    let mixerDt = 0;
    for (const dt of frameSteps(delta, steps)) {
      mo = stepCustomMotion(motion, input.current, dt);
      mixerDt += mo.mixerDt;
    }
    if (body.current) {
      body.current.position.set(0, mo.height, 0);
      body.current.rotation.set(mo.pitch, mo.yaw, mo.roll);
      body.current.scale.set(...mo.scale);
    }
    if (glow.current) {
      glow.current.intensity = mo.glowIntensity;
      glow.current.color.setRGB(...mo.glowColor, SRGBColorSpace);
    }
    model?.mixer?.update(mixerDt);
  });

  return (
    <>
      <pointLight ref={glow} position={[0, 0.4, 2.2]} distance={6} intensity={0} color={options.accent ?? DEFAULT_ACCENT} />
      <group ref={body} {...handlers}>
        {model && <primitive object={model.holder} />}
      </group>
      {model && onDrawn ? <FirstFrames onDrawn={onDrawn} /> : null}
    </>
  );
}
