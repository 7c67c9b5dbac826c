// Scaling, measuring and freeing a custom character model.
import { Box3, Group, Mesh, Object3D, Texture, Vector3, type Material } from "three";

const MAX_HALF_DIAGONAL = 1.45;
const MAX_HEIGHT = 2.5;

// Puts the model into a scaling group inside a holder, scaled to fit the stage and centred.
export function normalizeModel(object: Object3D): Group {
  const scaler = new Group();
  const holder = new Group();
  scaler.add(object);
  holder.add(scaler);
  holder.updateMatrixWorld(true);
  const box = new Box3().setFromObject(object, true);
  const size = box.getSize(new Vector3());
  const centre = box.getCenter(new Vector3());
  if (box.isEmpty() || ![size.x, size.y, size.z, centre.x, centre.y, centre.z].every(Number.isFinite)) {
    throw new Error("The model has no visible size.");
  }
  const r = Math.min(MAX_HALF_DIAGONAL / Math.max(size.length() / 2, 1e-6), MAX_HEIGHT / Math.max(size.y, 1e-6));
  scaler.scale.setScalar(r);
  scaler.position.copy(centre).multiplyScalar(-r);
  object.traverse((node) => {
    if ((node as Mesh).isMesh) {
      node.castShadow = false;
      node.frustumCulled = false;
    }
  });
  holder.updateMatrixWorld(true);
  return holder;
}

export function triangleCount(mesh: Mesh): number {
  const geometry = mesh.geometry;
  const count = geometry?.index ? geometry.index.count : (geometry?.attributes?.position?.count ?? 0);
  return Math.floor(count / 3);
}

export function countTriangles(object: Object3D): number {
  let total = 0;
  object.traverse((node) => {
    if ((node as Mesh).isMesh) total += triangleCount(node as Mesh);
  });
  return total;
}

export function meshMaterials(mesh: Mesh): Material[] {
  const m = mesh.material;
  return (Array.isArray(m) ? m : [m]).filter(Boolean);
}

// Frees every mesh's geometry, every material and every texture a material holds.
export function disposeModel(object: Object3D): void {
  object.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    mesh.geometry?.dispose();
    for (const material of meshMaterials(mesh)) {
      for (const value of Object.values(material)) if (value instanceof Texture) value.dispose();
      material.dispose();
    }
  });
}
