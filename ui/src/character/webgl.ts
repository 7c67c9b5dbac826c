// Whether this page can create a WebGL 2 context (the 3D library's renderer needs one).
let available: boolean | null = null;

export function webglAvailable(): boolean {
  if (available === null) {
    try {
      available = document.createElement("canvas").getContext("webgl2") !== null;
    } catch {
      available = false;
    }
  }
  return available;
}
