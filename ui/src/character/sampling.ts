// The colours of a model, as weighted sRGB samples for the theme derivation: each material of
// a visible mesh counts by the mesh's surface area, through the texels of its texture map when
// it has one (read at 24 × 24), else through its base colour.
import { Color, Mesh, SRGBColorSpace, Vector3, type BufferGeometry, type Material, type Object3D, type Texture } from "three";
import { meshMaterials } from "./model";

export interface ColourSample {
  rgb: [number, number, number];
  weight: number;
}

const TEXELS = 24;
const MAX_TRIANGLES = 40000;

const a = new Vector3();
const b = new Vector3();
const c = new Vector3();

// The surface area of a mesh in world units, from about 40,000 of its triangles at most.
export function meshArea(mesh: Mesh): number {
  const geometry = mesh.geometry as BufferGeometry | undefined;
  const position = geometry?.attributes?.position;
  if (!position) return 0;
  const index = geometry.index;
  const n = Math.floor((index ? index.count : position.count) / 3);
  const k = Math.max(1, Math.ceil(n / MAX_TRIANGLES));
  const vertex = (i: number) => (index ? index.getX(i) : i);
  let sum = 0;
  for (let tri = 0; tri < n; tri += k) {
    a.fromBufferAttribute(position, vertex(3 * tri));
    b.fromBufferAttribute(position, vertex(3 * tri + 1));
    c.fromBufferAttribute(position, vertex(3 * tri + 2));
    b.sub(a);
    c.sub(a);
    sum += b.cross(c).length() / 2;
  }
  const s = new Vector3().setFromMatrixScale(mesh.matrixWorld);
  return sum * k * (Math.abs(s.x * s.y + s.y * s.z + s.x * s.z) / 3);
}

type Texels = [number, number, number][];

export function createSampler() {
  const canvas = document.createElement("canvas");
  canvas.width = TEXELS;
  canvas.height = TEXELS;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const cache = new Map<unknown, Texels>();

  const texels = (texture: Texture): Texels => {
    const image = texture.image as CanvasImageSource | undefined;
    if (!image) return [];
    const cached = cache.get(image);
    if (cached) return cached;
    let kept: Texels = [];
    try {
      if (!context) throw new Error("no drawing context");
      context.clearRect(0, 0, TEXELS, TEXELS);
      context.drawImage(image, 0, 0, TEXELS, TEXELS);
      const data = context.getImageData(0, 0, TEXELS, TEXELS).data;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] >= 128) kept.push([data[i] / 255, data[i + 1] / 255, data[i + 2] / 255]);
      }
    } catch {
      kept = [];
    }
    cache.set(image, kept);
    return kept;
  };

  const materialSamples = (material: Material, share: number, out: ColourSample[]) => {
    if (!material.visible || (material.transparent && material.opacity < 0.15)) return;
    const colour = (material as Material & { color?: Color }).color;
    const base = colour ? colour.getRGB({ r: 0, g: 0, b: 0 }, SRGBColorSpace) : { r: 1, g: 1, b: 1 };
    const map = (material as Material & { map?: Texture | null }).map;
    const kept = map ? texels(map) : [];
    if (kept.length === 0) {
      out.push({ rgb: [base.r, base.g, base.b], weight: share });
      return;
    }
    const weight = share / kept.length;
    for (const [r, g, bl] of kept) out.push({ rgb: [r * base.r, g * base.g, bl * base.b], weight });
  };

  return (object: Object3D): ColourSample[] => {
    object.updateMatrixWorld(true);
    const out: ColourSample[] = [];
    object.traverse((node) => {
      const mesh = node as Mesh;
      if (!mesh.isMesh || !mesh.visible || !mesh.geometry) return;
      const materials = meshMaterials(mesh);
      if (materials.length === 0) return;
      const share = meshArea(mesh) / materials.length;
      if (!(share > 0)) return;
      for (const material of materials) materialSamples(material, share, out);
    });
    return out;
  };
}

export function sampleModelColours(object: Object3D): ColourSample[] {
  return createSampler()(object);
}
