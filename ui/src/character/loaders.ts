// Loading a custom character model with three.js's glTF, OBJ and MTL loaders (this module is
// loaded on first use). Every file the loaders ask for goes through the resolver.
import { LoadingManager, type AnimationClip, type Object3D } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { MTLLoader } from "three/examples/jsm/loaders/MTLLoader.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { resolveModelUrl } from "./resolve";
import type { CustomSource } from "./source";

export interface LoadedModel {
  object: Object3D;
  animations: AnimationClip[];
}

function managerFor(source: CustomSource): LoadingManager {
  const manager = new LoadingManager();
  manager.setURLModifier((url) => resolveModelUrl(url, source.files));
  return manager;
}

// Relative names in a model resolve against this base, which the resolver cuts away again:
// an object URL as the base would make them look like object URLs themselves.
const RELATIVE_BASE = "./";

export async function loadCustomModel(source: CustomSource): Promise<LoadedModel> {
  const mainUrl = source.files?.[source.main];
  if (!mainUrl) throw new Error("The model file is missing.");
  const manager = managerFor(source);
  if (source.format === "glb") {
    const loader = new GLTFLoader(manager);
    loader.setResourcePath(RELATIVE_BASE);
    const gltf = await loader.loadAsync(mainUrl);
    const object = gltf.scene ?? gltf.scenes?.[0];
    if (!object) throw new Error("The model has no scene.");
    return { object, animations: gltf.animations ?? [] };
  }
  const loader = new OBJLoader(manager);
  const materialFiles = source.materials ?? [];
  if (materialFiles.length > 0) {
    const texts = await Promise.all(
      materialFiles.map(async (name) => {
        const response = await fetch(resolveModelUrl(name, source.files));
        if (!response.ok) throw new Error("A material file couldn't be loaded.");
        return response.text();
      }),
    );
    const materials = new MTLLoader(manager).parse(texts.join("\n"), "");
    materials.preload();
    loader.setMaterials(materials);
  }
  const object = await loader.loadAsync(mainUrl);
  return { object, animations: [] };
}
