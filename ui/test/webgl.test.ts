import { describe, expect, it } from "vitest";
import { softwareRenderer } from "../src/character/webgl";

describe("softwareRenderer", () => {
  it.each([
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["softpipe", true],
    ["Mesa OffScreen", false],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["Software Rasterizer", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false],
    ["NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false],
    [null, true],
  ])("%s: %s", (name, software) => {
    expect(softwareRenderer(name)).toBe(software);
  });
});
