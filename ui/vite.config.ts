import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// The pages' content-security policy: one line kept with the native shell, which sends it as a
// header; here it becomes the first <meta> of index.html.
const policy = readFileSync(new URL("../src/context/csp.txt", import.meta.url), "utf8").trim();

// Relative asset paths (the pages are served from kelvo://app/), every asset as a file of its
// own (no data: inlining of fonts or scripts), no module-preload helper script.
export default defineConfig({
  base: "./",
  plugins: [
    {
      name: "kelvo-csp",
      transformIndexHtml: { order: "pre", handler: (html) => html.replaceAll("%KELVO_CSP%", policy) },
    },
  ],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts", "test/**/*.test.tsx"],
    // CI machines may be small and busy with the native tests at the same time.
    testTimeout: 20000,
  },
});
