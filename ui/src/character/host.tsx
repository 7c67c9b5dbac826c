// The character host: a sized box that keeps its own state from the bus (unless a state is
// given), follows the reduced-motion setting, and shows the 3D canvas once its module loads.
import { Component, lazy, Suspense, useEffect, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { shownState, type CharacterState } from "../presence";
import { characterBus } from "./bus";
import type { CanvasProps } from "./KelvoCanvas";
import { LOADING_FALLBACK } from "./mount";

const KelvoCanvas = lazy(() => import("./KelvoCanvas"));

export interface HostProps extends Omit<CanvasProps, "state" | "reducedMotion"> {
  state?: CharacterState;
  initialState?: CharacterState;
  size?: number;
  className?: string;
  style?: CSSProperties;
  successDuration?: number;
  reducedMotion?: boolean;
}

const MOTION_QUERY = "(prefers-reduced-motion: reduce)";

function subscribeMotion(callback: () => void): () => void {
  const query = window.matchMedia?.(MOTION_QUERY);
  query?.addEventListener("change", callback);
  return () => query?.removeEventListener("change", callback);
}

export function useSystemReducedMotion(): boolean {
  return useSyncExternalStore(subscribeMotion, () => window.matchMedia?.(MOTION_QUERY).matches ?? false);
}

// Shown when the canvas module itself fails to load.
class LoadBoundary extends Component<{ state: CharacterState; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return <div className="fallback" role="status">{`Kelvo is ${this.props.state}`}</div>;
  }
}

export function CharacterHost(props: HostProps) {
  const { state, initialState = "idle", size = 220, className = "", style, successDuration = 1350, reducedMotion = false, ...canvas } = props;
  const [own, setOwn] = useState<CharacterState>(initialState);
  const systemReduced = useSystemReducedMotion();
  useEffect(
    () =>
      characterBus.subscribe((message) => {
        if (message.type === "state") setOwn(message.state);
      }),
    [],
  );
  const controlled = state !== undefined;
  useEffect(() => {
    if (controlled || own !== "success" || successDuration <= 0) return;
    const timer = setTimeout(() => setOwn("idle"), successDuration);
    return () => clearTimeout(timer);
  }, [controlled, own, successDuration]);
  const shown = state ?? own;
  const reduced = reducedMotion || systemReduced;
  return (
    <div className={`kelvo-character-host ${className}`.trim()} style={{ width: size, height: size, ...style }}>
      <LoadBoundary state={shown}>
        <Suspense
          fallback={<div style={{ display: "contents" }} dangerouslySetInnerHTML={{ __html: LOADING_FALLBACK }} />}
        >
          <KelvoCanvas {...canvas} state={shown} reducedMotion={reduced} />
        </Suspense>
      </LoadBoundary>
    </div>
  );
}

function subscribePresence(callback: () => void): () => void {
  window.addEventListener("kelvo-presence", callback);
  return () => window.removeEventListener("kelvo-presence", callback);
}

const announceReady = () => window.dispatchEvent(new Event("kelvo-character-ready"));
const FILL: CSSProperties = { width: "100%", height: "100%" };

function PresenceCharacter({ size, keepReady }: { size: number; keepReady: boolean }) {
  const state = useSyncExternalStore(subscribePresence, () => shownState());
  return <CharacterHost state={state} size={size} style={FILL} onReady={announceReady} keepReady={keepReady} />;
}

// Renders a presence character into the element; returns the function that unmounts it.
export function mountPresenceCharacter(el: HTMLElement, size: number, keepReady = false): () => void {
  const root = createRoot(el);
  root.render(<PresenceCharacter size={size} keepReady={keepReady} />);
  return () => root.unmount();
}
