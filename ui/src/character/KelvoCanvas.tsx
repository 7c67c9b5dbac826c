// The 3D canvas of a character (loaded on first use): the scene on its stage, the frame loop
// (none while out of view, hidden or covered, on demand under reduced motion), and the choice
// between the user's model and the built-in character. Where WebGL draws in software (on the
// CPU), the character is drawn at a cost the CPU can carry: no multisampling, fewer pixels
// scaled up, the stage's software form (stage.tsx) and a frame rate that follows what moves it
// (software-loop.tsx).
import { OrbitControls, PerformanceMonitor } from "@react-three/drei";
import { Canvas, useThree } from "@react-three/fiber";
import { Component, useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { onWindowCovered, windowCovered } from "../bridge";
import type { CharacterState } from "../presence";
import { BuiltinCharacter } from "./builtin";
import { CustomCharacter, type CustomLoaded } from "./custom";
import { ASSET_NAME, handleExportRequest } from "./export";
import { SOFTWARE_STEPS } from "./pace";
import { SoftwareLoop } from "./software-loop";
import { Stage } from "./stage";
import { webglAvailable, webglInSoftware } from "./webgl";
import { appearanceSnapshot, sourceKey, subscribeAppearance, type CustomSource } from "./source";

export interface CanvasProps {
  source?: CustomSource | null;
  accent?: string | null;
  state: CharacterState;
  reducedMotion: boolean;
  tracking?: boolean;
  inspect?: boolean;
  onReady?: () => void;
  onCustomLoaded?: (loaded: CustomLoaded) => void;
  onCustomError?: (error: unknown) => void;
  // Show the character from the first frame the document shows again after being hidden.
  keepReady?: boolean;
}

export const PENDING_WAIT_MS = 6000;
const DEMAND_INTERVAL_MS = 100;
// Drawn in software: the share of the device's pixels drawn, scaled up to the canvas's size.
export const SOFTWARE_PIXEL_SCALE = 0.75;

class RenderBoundary extends Component<{ state: CharacterState; onFailed?: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.warn("Kelvo's 3D view stopped.", error);
    this.props.onFailed?.();
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="kelvo-canvas-fallback" role="status" style={{ width: "100%", height: "100%" }}>
        <span aria-hidden="true">◉</span> <span>{`Kelvo is ${this.props.state}`}</span>{" "}
        <span>3D isn’t available on this device. State controls remain active.</span>
      </div>
    );
  }
}

// Whether the document is visible, re-checked on every visibility change; `beforeHidden` runs
// when the document hides, before anything is drawn anew for it.
function useDocumentVisible(beforeHidden?: () => void): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  const hook = useRef(beforeHidden);
  hook.current = beforeHidden;
  useEffect(() => {
    const onVisibility = () => {
      const now = document.visibilityState !== "hidden";
      if (!now) hook.current?.();
      setVisible(now);
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);
  return visible;
}

// Active while the element intersects the viewport, the document is visible and its window is
// not wholly covered. A covered window keeps its canvas (it shows again in its first frame
// uncovered); only its frame loop stops.
function useActive(element: React.RefObject<HTMLElement | null>, visible: boolean): boolean {
  const covered = useSyncExternalStore(onWindowCovered, windowCovered);
  const [inView, setInView] = useState(false);
  useEffect(() => {
    const el = element.current;
    if (!el) return;
    const observer = new IntersectionObserver((entries) => {
      const last = entries[entries.length - 1];
      if (last) setInView(last.isIntersecting);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [element]);
  return inView && visible && !covered;
}

type Loop = "never" | "always" | "demand";

// Starts the loop once the renderer has taken a new mode (an invalidation before that is
// dropped), and under reduced motion asks for a frame every 100 ms.
function LoopDriver() {
  const invalidate = useThree((s) => s.invalidate);
  const loop = useThree((s) => s.frameloop);
  useEffect(() => {
    if (loop === "never") return;
    invalidate();
    if (loop !== "demand") return;
    const timer = setInterval(() => invalidate(), DEMAND_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [loop, invalidate]);
  return null;
}

// The canvas's size is also measured as soon as it is observed, not only when the resize
// observer reports: a hidden page reports nothing until it is shown, and the canvas would
// neither be made nor kept ready before that.
class MeasureAtOnce extends ResizeObserver {
  private readonly notify: ResizeObserverCallback;
  constructor(callback: ResizeObserverCallback) {
    super(callback);
    this.notify = callback;
  }
  observe(target: Element, options?: ResizeObserverOptions): void {
    super.observe(target, options);
    queueMicrotask(() => this.notify([], this));
  }
}
const MEASURE = { polyfill: MeasureAtOnce };

// A canvas made in a shown page stays while the page is hidden, its frame loop off, and draws a
// frame the moment the page shows again (ShownFrame), so that the character is there in the
// first frame of the show, as in a window uncovered; the page keeps the software rasteriser and
// its compiled shaders once it has drawn anyway, and the canvas itself holds little more.
// A character kept ready (the overlay's, which must show it from the first frame its window
// shows, and is hidden for most of the program's run) holds no WebGL context while its page is
// hidden: when the page hides, the last
// frame is copied into a plain 2D picture, the canvas goes, and the picture stands in its place
// until the canvas, built anew when the page shows, has drawn. With a graphics card, a page
// that is hidden from the start (or whose character or accent changed while hidden) builds its
// canvas for one frame, once the character is in place, to make the picture, and lets it go.
// Drawn in software that is not done: a page's first canvas and frame cost it some 80 MiB that
// it keeps for good (the rasteriser and its compiled shaders), which a hidden program should
// not hold before the character was ever shown; such a page shows its canvas built anew the
// first time, and a picture that no longer shows the character as it is is dropped.
interface Snapshot {
  // Set by the canvas while it is there: draws a frame now and copies it into a picture.
  take: (() => HTMLCanvasElement | null) | null;
}

function copyFrame(source: HTMLCanvasElement): HTMLCanvasElement | null {
  if (source.width === 0 || source.height === 0) return null;
  const picture = document.createElement("canvas");
  picture.width = source.width;
  picture.height = source.height;
  const ctx = picture.getContext("2d");
  if (!ctx) return null;
  // Read in the same task as the frame was drawn, while its drawing buffer still holds it.
  ctx.drawImage(source, 0, 0);
  return picture;
}

// `hidden`: the page is hidden and the character is in place (a custom one loaded or given up).
function KeepReady({ snapshot, hidden, onTaken }: { snapshot: Snapshot; hidden: boolean; onTaken: (p: HTMLCanvasElement | null) => void }) {
  const advance = useThree((s) => s.advance);
  const canvas = useThree((s) => s.gl.domElement);
  useEffect(() => {
    snapshot.take = () => {
      advance(performance.now() / 1000);
      return copyFrame(canvas);
    };
    // Made in a hidden page: its picture, and then it goes.
    if (hidden) onTaken(snapshot.take());
    return () => {
      snapshot.take = null;
    };
  }, [advance, canvas, snapshot, hidden, onTaken]);
  return null;
}

// Draws a frame in the task that tells the page it shows again, before the page's first
// rendering after it: the frame loop, off while hidden, starts only once the page has
// rendered its new state.
function ShownFrame() {
  const advance = useThree((s) => s.advance);
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState !== "hidden") advance(performance.now() / 1000);
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [advance]);
  return null;
}

// The picture of the last frame, over the canvas until the canvas draws.
function Picture({ picture }: { picture: HTMLCanvasElement }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    picture.style.cssText = "width:100%;height:100%;display:block";
    el.append(picture);
    return () => picture.remove();
  }, [picture]);
  return <div ref={box} className="kelvo-canvas-picture" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} />;
}

function ExportListener() {
  const scene = useThree((s) => s.scene);
  useEffect(() => {
    const onExport = () => void handleExportRequest(scene);
    window.addEventListener("kelvo-export", onExport);
    return () => window.removeEventListener("kelvo-export", onExport);
  }, [scene]);
  return null;
}

// True while the canvas should wait for an expected custom character: for at most 6 s from
// when the wait began, and never again once that time has run out.
function usePendingWait(waiting: boolean): boolean {
  const [expired, setExpired] = useState(false);
  useEffect(() => {
    if (!waiting || expired) return;
    const timer = setTimeout(() => setExpired(true), PENDING_WAIT_MS);
    return () => clearTimeout(timer);
  }, [waiting, expired]);
  return waiting && !expired;
}

export default function KelvoCanvas(props: CanvasProps) {
  const { state, reducedMotion, tracking = true, inspect = false, onReady, onCustomLoaded, onCustomError, keepReady = false } = props;
  const appearance = useSyncExternalStore(subscribeAppearance, appearanceSnapshot);
  const fromAppearance = props.source === undefined;
  const source = fromAppearance ? appearance.character : props.source;
  const accent = props.accent === undefined ? appearance.accent : props.accent;
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  const wait = usePendingWait(fromAppearance && appearance.pending && !appearance.character);
  const box = useRef<HTMLDivElement>(null);
  const snapshot = useRef<Snapshot>({ take: null }).current;
  // The kept picture (null once the canvas has drawn) and the character and accent it was
  // taken of: a hidden page taken as its character is now holds no canvas.
  const [kept, setKept] = useState<{ picture: HTMLCanvasElement | null; of: string } | null>(null);
  const identity = useRef("");
  const keep = useCallback((picture: HTMLCanvasElement | null) => setKept({ picture, of: identity.current }), []);
  const visible = useDocumentVisible(() => {
    if (keepReady && snapshot.take) keep(snapshot.take());
  });
  const onDrawn = useCallback(() => setKept((k) => k && { ...k, picture: null }), []);
  const [loadedKey, setLoadedKey] = useState<string | null>(null);
  // Whether the canvas was made in a shown page: it then stays while the page is hidden.
  const [madeShown, setMadeShown] = useState(false);
  const active = useActive(box, visible);
  const [dpr, setDpr] = useState(() => Math.min(1.5, window.devicePixelRatio || 1));
  const software = webglInSoftware();
  const label = `Interactive Kelvo character, ${state}`;

  if (!webglAvailable()) {
    return (
      <div className="kelvo-canvas kelvo-canvas-fallback" role="img" aria-label={label}>
        {`Kelvo is ${state}. WebGL is unavailable.`}
      </div>
    );
  }

  const key = source ? sourceKey(source) : null;
  const showCustom = source && key !== null && !failed.has(key);
  const settled = showCustom ? loadedKey === key : !wait;
  identity.current = `${showCustom ? key : ""} ${accent ?? ""}`;
  const current = kept?.of === identity.current;
  const picture = kept?.picture ?? null;
  const pictureWhileHidden = keepReady && !software;
  const withCanvas = visible || (keepReady ? pictureWhileHidden && !current : madeShown);
  // A custom model is loaded anew in each canvas: one loaded in a canvas that has gone is not
  // in the next one.
  if (!withCanvas && loadedKey !== null) setLoadedKey(null);
  const loop: Loop = !active ? "never" : reducedMotion || software ? "demand" : "always";
  const options = { state, reducedMotion, tracking, inspect, accent };
  const steps = software ? SOFTWARE_STEPS : 1;
  // What the pose follows: the state and the character in place.
  const pose = `${state} ${settled ? identity.current : ""}`;
  const onError = (error: unknown) => {
    console.warn("Custom character could not load; showing Kelvo.", error);
    if (key !== null) setFailed((prev) => new Set(prev).add(key));
    onCustomError?.(error);
  };

  return (
    <div ref={box} className="kelvo-canvas" role="img" aria-label={label} style={{ width: "100%", height: "100%", position: "relative" }}>
      {/* A hidden document draws nothing. A page hidden from the start makes no canvas until
          it shows; one made in a shown page stays, its loop off, but a character kept ready
          gives its canvas up and leaves a picture of its last frame. */}
      {withCanvas ? (
        <RenderBoundary state={state} onFailed={onDrawn}>
          <Canvas
            frameloop={loop}
            resize={MEASURE}
            dpr={software ? dpr * SOFTWARE_PIXEL_SCALE : dpr}
            gl={{ alpha: true, antialias: !software, powerPreference: "high-performance" }}
            camera={{ position: [0, 0.32, 6.6], fov: 37 }}
            onCreated={({ camera }) => {
              camera.lookAt(0, 0, 0);
              if (document.visibilityState !== "hidden") setMadeShown(true);
              onReady?.();
            }}
            fallback={<span>{`Kelvo is ${state}. WebGL is unavailable.`}</span>}
          >
            {software ? <SoftwareLoop pose={pose} reducedMotion={reducedMotion} follows={tracking && !inspect && !reducedMotion} /> : <LoopDriver />}
            <ExportListener />
            {software ? null : <PerformanceMonitor onDecline={() => setDpr(1)} />}
            <Stage software={software} reducedMotion={reducedMotion} pose={pose} />
            <OrbitControls
              enabled={inspect}
              enablePan={false}
              minDistance={3.8}
              maxDistance={9}
              minPolarAngle={0.35 * Math.PI}
              maxPolarAngle={0.79 * Math.PI}
              enableDamping
            />
            <group name={ASSET_NAME}>
              {showCustom ? (
                <CustomCharacter
                  key={key}
                  source={source}
                  {...options}
                  onDrawn={picture ? onDrawn : undefined}
                  steps={steps}
                  onLoaded={(loaded) => {
                    setLoadedKey(key);
                    onCustomLoaded?.(loaded);
                  }}
                  onError={onError}
                />
              ) : wait ? null : (
                <BuiltinCharacter {...options} onDrawn={picture ? onDrawn : undefined} steps={steps} software={software} />
              )}
            </group>
            {keepReady ? <KeepReady snapshot={snapshot} hidden={!visible && settled} onTaken={keep} /> : <ShownFrame />}
          </Canvas>
        </RenderBoundary>
      ) : null}
      {/* In the page while it is hidden too, so that it is there in the first frame shown. */}
      {picture && current ? <Picture picture={picture} /> : null}
    </div>
  );
}
