// The GLB export of the character on show: "kelvo-export" on the window saves the scene's
// character group as one glTF binary file and answers "kelvo-exported" {url} or
// "kelvo-export-failed". One export runs at a time; a request while one runs is ignored.
import type { Light, Object3D } from "three";

export const ASSET_NAME = "KelvoAsset";
let running = false;

export async function exportCharacter(scene: Object3D): Promise<string> {
  const { GLTFExporter } = await import("three/examples/jsm/exporters/GLTFExporter.js");
  const asset = scene.getObjectByName(ASSET_NAME);
  if (!asset) throw new Error("There is no character to export.");
  const copy = asset.clone(true);
  const lights: Object3D[] = [];
  copy.traverse((node) => {
    if ((node as Light).isLight) lights.push(node);
  });
  for (const light of lights) light.removeFromParent();
  copy.updateMatrixWorld(true);
  const result = await new GLTFExporter().parseAsync(copy, { binary: true });
  if (!(result instanceof ArrayBuffer)) throw new Error("The export is not binary.");
  return URL.createObjectURL(new Blob([result], { type: "model/gltf-binary" }));
}

// Answers one export request from the scene; false when another export is still running.
export function handleExportRequest(scene: Object3D): boolean {
  if (running) return false;
  running = true;
  exportCharacter(scene).then(
    (url) => {
      running = false;
      window.dispatchEvent(new CustomEvent("kelvo-exported", { detail: { url } }));
    },
    () => {
      running = false;
      window.dispatchEvent(new Event("kelvo-export-failed"));
    },
  );
  return true;
}
