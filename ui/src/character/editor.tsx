// The character preview: a host in inspect mode showing a model (or the built-in character),
// and once the model has loaded, its triangle count, clip names and a theme from its colours.
import { createRoot } from "react-dom/client";
import type { CharacterState } from "../presence";
import type { CustomLoaded } from "./custom";
import { CharacterHost } from "./host";
import { countTriangles } from "./model";
import { sampleModelColours, type ColourSample } from "./sampling";
import type { CustomSource } from "./source";
import { webglAvailable } from "./webgl";

export type ThemeFromSamples<S, T> = (samples: ColourSample[]) => { swatches: S; theme: T };

export interface PreviewOptions {
  state?: CharacterState;
  size?: number;
}

export interface PreviewResult<S, T> {
  triangles: number;
  clips: string[];
  swatches: S;
  theme: T;
}

export const normalizeDegrees = (degrees: number): number => ((degrees % 360) + 360) % 360;

// The preview function, given the theme derivation of the appearance module.
export function createPreview<S, T>(themeFromSamples: ThemeFromSamples<S, T>) {
  return function preview(element: HTMLElement, source: CustomSource | null, options: PreviewOptions = {}) {
    const root = createRoot(element);
    let state: CharacterState = options.state ?? "idle";
    let rotation = source?.rotation ?? 0;
    let settle!: { resolve: (r: PreviewResult<S, T> | null) => void; reject: (e: unknown) => void };
    const result = new Promise<PreviewResult<S, T> | null>((resolve, reject) => (settle = { resolve, reject }));
    if (!source) settle.resolve(null);
    else if (!webglAvailable()) settle.reject(new Error("WebGL is unavailable."));
    const onLoaded = ({ holder, clips }: CustomLoaded) => {
      try {
        const { swatches, theme } = themeFromSamples(sampleModelColours(holder));
        settle.resolve({ triangles: countTriangles(holder), clips, swatches, theme });
      } catch (error) {
        settle.reject(error);
      }
    };
    const render = () =>
      root.render(
        <CharacterHost
          state={state}
          size={options.size ?? 280}
          style={{ width: "100%", height: "100%" }}
          source={source ? { ...source, rotation } : null}
          inspect
          tracking={false}
          successDuration={0}
          onCustomLoaded={onLoaded}
          onCustomError={(error) => settle.reject(error)}
        />,
      );
    render();
    return {
      result,
      setState(next: CharacterState) {
        state = next;
        render();
      },
      setRotation(degrees: number) {
        rotation = normalizeDegrees(degrees);
        render();
      },
      dispose() {
        root.unmount();
      },
    };
  };
}
