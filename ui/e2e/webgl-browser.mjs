// What the 3D character's page tests share: one browser with software WebGL (SwiftShader) and
// one page server for the file's cases.
import { after, before } from "node:test";
import { mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const artifacts = resolve(here, "../../test-artifacts");

export let browser;
export let site;

before(async () => {
  site = await serve(resolve(here, "../dist"));
  await mkdir(artifacts, { recursive: true });
  browser = await chromium.launch({
    executablePath: process.env.KELVO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist", "--disable-background-networking"],
  });
});

after(async () => {
  await browser?.close();
  site?.server.close();
});
