// Whether this page can create a WebGL 2 context (the 3D library's renderer needs one), and
// whether its frames are drawn in software on the CPU. The context of the check is given back
// at once: a page may hold only a few.
let available: boolean | null = null;

declare global {
  interface Window {
    // Set by the shell where the machine has no graphics card (the web engine does not name its
    // renderer to pages).
    __kelvoSoftwareGL?: boolean;
  }
}

export function webglAvailable(): boolean {
  if (available === null) {
    try {
      const gl = document.createElement("canvas").getContext("webgl2");
      available = gl !== null;
      gl?.getExtension("WEBGL_lose_context")?.loseContext();
    } catch {
      available = false;
    }
  }
  return available;
}

export function webglInSoftware(): boolean {
  return window.__kelvoSoftwareGL === true;
}
