import { describe, expect, it, vi } from "vitest";
import { Box3, BufferGeometry, Float32BufferAttribute, Group, Mesh, MeshStandardMaterial, Texture, Vector3 } from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { chooseClip } from "../src/character/clips";
import { countTriangles, disposeModel, normalizeModel } from "../src/character/model";
import { emptyResourceUrl, resolveModelUrl } from "../src/character/resolve";
import type { CharacterState } from "../src/presence";
import { glbWithClips, objBox } from "./fixtures/models.mjs";

// What the model loader hands the custom character; a test sets it.
const loaded = vi.hoisted(() => ({ object: null as unknown }));
vi.mock("../src/character/loaders", () => ({ loadCustomModel: async () => ({ object: loaded.object, animations: [] }) }));
const { loadModel } = await import("../src/character/custom");

const parseObj = (text: string) => new OBJLoader().parse(text);
const parseGlb = async (bytes: Uint8Array) => {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  return new GLTFLoader().parseAsync(buffer, "");
};
const sizeOf = (holder: Group) => new Box3().setFromObject(holder, true).getSize(new Vector3());
const centreOf = (holder: Group) => new Box3().setFromObject(holder, true).getCenter(new Vector3());

describe("the model file resolver", () => {
  const files = { "Body.glb": "blob:kelvo/1", "skin.png": "blob:kelvo/2", "my texture.jpg": "blob:kelvo/3" };
  it.each([
    ["blob:kelvo/1", "blob:kelvo/1"],
    ["blob:elsewhere/9", "blob:elsewhere/9"],
    ["data:,x", "data:,x"],
    ["./SKIN.PNG", "blob:kelvo/2"],
    ["textures/skin.png?v=2", "blob:kelvo/2"],
    ["C:\\models\\Skin.png", "blob:kelvo/2"],
    ["my%20texture.jpg", "blob:kelvo/3"],
    ["bad%E0name.png", "empty"],
    ["other.png", "empty"],
  ])("%s", (url, expected) => {
    expect(resolveModelUrl(url, files)).toBe(expected === "empty" ? emptyResourceUrl() : expected);
  });

  it("gives every miss the same empty blob", async () => {
    const url = resolveModelUrl("missing.bin", {});
    expect(url.startsWith("blob:")).toBe(true);
    expect(resolveModelUrl("also-missing.png", {})).toBe(url);
  });
});

describe("chooseClip", () => {
  const clips = (...names: string[]) => names.map((name) => ({ name }));
  const cases: [string[], CharacterState, string | null][] = [
    [["Idle", "Wave"], "success", "Wave"],
    [["Idle", "Wave"], "thinking", "Idle"],
    [["Idle", "Wave"], "error", "Idle"],
    [["Dance"], "success", "Dance"],
    [["Dance"], "sleeping", "Dance"],
    [["Dance", "Spin"], "idle", null],
    [["Idle", "Armature|WALK"], "coding", "Idle"],
    [["Armature|WALK", "Idle"], "coding", "Armature|WALK"],
    [["Breathing", "Talk"], "speaking", "Talk"],
    [[], "idle", null],
  ];
  it.each(cases)("%j in %s plays %s", (names, state, expected) => {
    expect(chooseClip(state, clips(...names))?.name ?? null).toBe(expected);
  });
});

describe("normalizeModel and countTriangles", () => {
  it("scales a tall narrow model to 2.5 units high and a wide flat one by its half-diagonal", () => {
    const tall = normalizeModel(parseObj(objBox(0.4, 10, 0.4, { cx: 3, cy: 5 })));
    expect(sizeOf(tall).y).toBeCloseTo(2.5, 6);
    const flat = normalizeModel(parseObj(objBox(10, 0.1, 10)));
    const size = sizeOf(flat);
    expect(size.length() / 2).toBeCloseTo(1.45, 6);
    for (const holder of [tall, flat]) {
      const centre = centreOf(holder);
      expect(centre.length()).toBeLessThan(1e-6);
    }
  });

  it("turns off culling and shadows on every mesh", () => {
    const holder = normalizeModel(parseObj(objBox(1, 1, 1)));
    holder.traverse((node) => {
      if ((node as Mesh).isMesh) expect([node.frustumCulled, node.castShadow]).toEqual([false, false]);
    });
  });

  it("refuses a model without a visible size", () => {
    expect(() => normalizeModel(new Group())).toThrow("The model has no visible size.");
    const broken = new BufferGeometry().setFromPoints([new Vector3(Number.NaN, 0, 0), new Vector3(1, 1, 1), new Vector3(0, 1, 0)]);
    expect(() => normalizeModel(new Mesh(broken))).toThrow("The model has no visible size.");
  });

  it("counts the triangles of indexed and unindexed meshes", async () => {
    expect(countTriangles(parseObj(objBox(1, 1, 1)))).toBe(12);
    const two = new Group();
    two.add(parseObj(objBox(1, 1, 1)), parseObj(objBox(2, 1, 1)));
    expect(countTriangles(two)).toBe(24);
    const gltf = await parseGlb(glbWithClips(["Idle", "Wave"], 4));
    expect(countTriangles(gltf.scene)).toBe(1);
    expect(gltf.animations.map((c) => c.name)).toEqual(["Idle", "Wave"]);
    expect(chooseClip("success", gltf.animations)?.name).toBe("Wave");
    expect(sizeOf(normalizeModel(gltf.scene)).y).toBeCloseTo(2.5, 6);
  });
});

describe("disposeModel", () => {
  it("frees geometries, materials and their textures", () => {
    const map = new Texture();
    const material = new MeshStandardMaterial({ map });
    const other = new MeshStandardMaterial();
    const mesh = new Mesh(new BufferGeometry(), [material, other]);
    const group = new Group();
    group.add(mesh);
    const spies = [vi.spyOn(mesh.geometry, "dispose"), vi.spyOn(material, "dispose"), vi.spyOn(other, "dispose"), vi.spyOn(map, "dispose")];
    disposeModel(group);
    for (const spy of spies) expect(spy).toHaveBeenCalledOnce();
  });
});

describe("the custom character's loading", () => {
  const source = { format: "obj", version: "1", main: "m.obj", files: { "m.obj": "blob:x/1" } };

  it("frees a model that cannot be placed, then fails with its error", async () => {
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new Float32BufferAttribute([0, 0, 0, Number.POSITIVE_INFINITY, 1, 0, 0, 1, 1], 3));
    const texture = new Texture();
    const material = new MeshStandardMaterial({ map: texture });
    loaded.object = new Mesh(geometry, material);
    const freed = [vi.spyOn(geometry, "dispose"), vi.spyOn(material, "dispose"), vi.spyOn(texture, "dispose")];
    await expect(loadModel(source)).rejects.toThrow("The model has no visible size.");
    for (const spy of freed) expect(spy).toHaveBeenCalledOnce();
  });

  it("places a model that has a size, without freeing it", async () => {
    const object = parseObj(objBox(0.4, 10, 0.4));
    const geometry = (object.children[0] as Mesh).geometry;
    const dispose = vi.spyOn(geometry, "dispose");
    loaded.object = object;
    const model = await loadModel(source);
    expect(sizeOf(model.holder).y).toBeCloseTo(2.5, 6);
    expect(model.mixer).toBeNull();
    expect(dispose).not.toHaveBeenCalled();
  });
});

describe("model colour sampling", () => {
  it("weighs each material's colour by the mesh's world area, shared among its materials", async () => {
    const { BoxGeometry, MeshBasicMaterial } = await import("three");
    const { meshArea, sampleModelColours } = await import("../src/character/sampling");
    const box = new Mesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial({ color: "#ff8000" }));
    box.updateMatrixWorld(true);
    expect(meshArea(box)).toBeCloseTo(6, 9);
    box.scale.setScalar(2);
    box.updateMatrixWorld(true);
    expect(meshArea(box)).toBeCloseTo(24, 9);
    const group = new Group();
    const hidden = new MeshBasicMaterial({ color: "#00ff00", transparent: true, opacity: 0.1 });
    const two = new Mesh(new BoxGeometry(1, 1, 1), [new MeshBasicMaterial({ color: "#0000ff" }), hidden]);
    group.add(box, two);
    const samples = sampleModelColours(group);
    expect(samples.map((s) => [s.rgb.map((c) => Math.round(c * 255)), Math.round(s.weight * 1000) / 1000])).toEqual([
      [[255, 128, 0], 24],
      [[0, 0, 255], 3],
    ]);
  });
});
