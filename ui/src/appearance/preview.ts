// The kit's character preview. Its code lives in a module of the character code, loaded on first
// use, which registers its loader here; the handle is given at once and passes its calls on
// once that module has loaded.

export interface PreviewHandle {
  // The model's size, clips and derived theme once it has loaded (null without a model).
  result: Promise<unknown>;
  setState(state: string): void;
  setRotation(degrees: number): void;
  dispose(): void;
}

export interface PreviewOptions {
  state?: string;
  size?: number;
}

export type PreviewFunction = (element: HTMLElement, source: unknown, options?: PreviewOptions) => PreviewHandle;

let loader: (() => Promise<PreviewFunction>) | null = null;
let loading: Promise<PreviewFunction> | null = null;

export function setPreviewLoader(load: () => Promise<PreviewFunction>): void {
  loader = load;
  loading = null;
}

function previewModule(): Promise<PreviewFunction> {
  if (!loader) return Promise.reject(new Error("The character preview isn't available."));
  loading ??= loader().catch((error: unknown) => {
    loading = null; // the next preview tries again
    throw error;
  });
  return loading;
}

// A preview of the source in the element. Until the module has loaded, the latest state and
// rotation are kept and handed over then; a preview disposed before that is never drawn.
export function preview(element: HTMLElement, source: unknown, options: PreviewOptions = {}): PreviewHandle {
  let inner: PreviewHandle | null = null;
  let disposed = false;
  let state = options.state;
  let rotation: number | null = null;
  const result = previewModule().then((create) => {
    if (disposed) return new Promise<unknown>(() => {}); // never drawn: nothing to report
    inner = create(element, source, state === undefined ? options : { ...options, state });
    if (rotation !== null) inner.setRotation(rotation);
    return inner.result;
  });
  return {
    result,
    setState(next) {
      state = next;
      inner?.setState(next);
    },
    setRotation(degrees) {
      rotation = degrees;
      inner?.setRotation(degrees);
    },
    dispose() {
      disposed = true;
      inner?.dispose();
    },
  };
}
