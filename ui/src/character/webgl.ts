// Whether this page can create a WebGL 2 context (the 3D library's renderer needs one), and
// whether its frames are drawn by a software rasteriser on the CPU. The context of the check is
// given back at once: a page may hold only a few.
interface Probe {
  available: boolean;
  software: boolean;
}
let probe: Probe | null = null;

// Renderer names of the rasterisers that draw on the CPU: Mesa's llvmpipe, softpipe and
// swrast, SwiftShader, and the like.
const SOFTWARE = /llvmpipe|softpipe|swrast|swiftshader|lavapipe|software/i;

// Whether the renderer `name` draws on the CPU; a renderer the page may not name counts as one.
export function softwareRenderer(name: string | null): boolean {
  return name === null || SOFTWARE.test(name);
}

function rendererName(gl: WebGL2RenderingContext): string | null {
  try {
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name: unknown = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : null;
    return typeof name === "string" ? name : null;
  } catch {
    return null;
  }
}

function check(): Probe {
  let gl: WebGL2RenderingContext | null = null;
  try {
    gl = document.createElement("canvas").getContext("webgl2");
  } catch {
    gl = null;
  }
  if (!gl) return { available: false, software: true };
  const software = softwareRenderer(rendererName(gl));
  gl.getExtension("WEBGL_lose_context")?.loseContext();
  return { available: true, software };
}

export function webglAvailable(): boolean {
  probe ??= check();
  return probe.available;
}

export function webglInSoftware(): boolean {
  probe ??= check();
  return probe.software;
}
