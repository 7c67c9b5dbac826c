import { defineConfig } from "vitest/config";

// Relative asset paths (the pages are served from kelvo://app/), every asset as a file of its
// own (no data: inlining of fonts or scripts), no module-preload helper script.
export default defineConfig({
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts"],
    // CI machines may be small and busy with the native tests at the same time.
    testTimeout: 20000,
  },
});
