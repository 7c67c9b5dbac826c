// Whether this page can create a WebGL 2 context (the 3D library's renderer needs one). The
// context of the check is given back at once: a page may hold only a few.
let available: boolean | null = null;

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
