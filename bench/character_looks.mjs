// Pictures of the 3D character side by side: every state, and a custom model, drawn with the
// values of a machine with a graphics card and drawn the way the pages draw it where WebGL draws
// in software (window.__kelvoSoftwareGL), on the sign-in view of the built pages (ui/dist) in
// Debian's Chromium with software WebGL and a fake shell bridge. The pages' clock is stopped
// and stepped, and their random numbers are seeded, so both columns show the same moments.
// Writes one PNG per state and way and index.html into OUT-DIR.
// Usage: node bench/character_looks.mjs OUT-DIR   (run with the pages' Node.js from ui/)
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { exportScene, giveCharacter } from "../ui/e2e/page-character.mjs";
import { serve } from "../ui/e2e/server.mjs";
import { glbWithClips } from "../ui/test/fixtures/models.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: character_looks.mjs OUT-DIR");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../ui");
const fakeHost = await readFile(join(ui, "e2e/fake-host.js"), "utf8");
// The browser driver is one of the pages' own packages.
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const STATES = ["idle", "listening", "thinking", "working", "researching", "coding", "writing", "waiting", "speaking", "success", "error", "sleeping"];
const WAYS = [
  { name: "part", software: false, title: "with a graphics card" },
  { name: "software", software: true, title: "drawn in software" },
];
// How long each state is given to ease in before its picture.
const SETTLE_MS = 2600;

// mulberry32, seeded: the blinks come at the same moments in both columns.
const SEEDED_RANDOM = `{
  let a = 7;
  Math.random = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let r = Math.imul(a ^ (a >>> 15), 1 | a);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}`;

async function pictures(browser, site, way) {
  const page = await browser.newPage({ viewport: { width: 440, height: 700 }, deviceScaleFactor: 1 });
  const config = { session: { value: null }, default_server: { value: "" }, get_prefs: { value: { hotkey: "", last_server: null } } };
  await page.addInitScript({
    content: `window.__kelvoFakeConfig = ${JSON.stringify(config)}; window.__kelvoSoftwareGL = ${way.software};\n${fakeHost}\n${SEEDED_RANDOM}\nwindow.addEventListener("kelvo-character-ready", () => (window.__ready = true));`,
  });
  await page.clock.install({ time: 0 });
  await page.goto(`${site.url}index.html`);
  await page.waitForFunction(() => window.__ready === true, null, { timeout: 120000 });
  await page.clock.pauseAt(60000);
  const stage = page.locator(".signin .kelvo-stage");
  const shots = {};
  const shoot = async (name) => {
    await page.clock.runFor(SETTLE_MS);
    shots[name] = `${name}-${way.name}.png`;
    await stage.screenshot({ path: join(out, shots[name]), animations: "allow" });
  };
  for (const state of STATES) {
    await page.evaluate((s) => {
      window.__kelvoPresence.set("looks", s);
      window.dispatchEvent(new Event("kelvo-presence"));
    }, state);
    await shoot(state);
  }
  await page.evaluate(() => {
    window.__kelvoPresence.delete("looks");
    window.dispatchEvent(new Event("kelvo-presence"));
  });
  await giveCharacter(page, { format: "glb", version: "1", main: "model.glb" }, { "model.glb": glbWithClips(["Idle", "Wave"]) });
  for (let i = 0; i < 600 && (await exportScene(page)).meshes !== 1; i++) await page.clock.runFor(100);
  await shoot("custom");
  await page.close();
  return shots;
}

await mkdir(out, { recursive: true });
const site = await serve(join(ui, "dist"));
const browser = await chromium.launch({
  executablePath: process.env.KELVO_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist", "--disable-background-networking"],
});
try {
  const shots = {};
  for (const way of WAYS) shots[way.name] = await pictures(browser, site, way);
  const rows = [...STATES, "custom"]
    .map((name) => `<tr><th>${name === "custom" ? "a custom model (idle)" : name}</th>${WAYS.map((w) => `<td><img src="${shots[w.name][name]}" alt="${name}, ${w.title}"></td>`).join("")}</tr>`)
    .join("\n");
  const html = `<!doctype html><html><head><meta charset="utf-8"><title>The character, side by side</title>
<style>body{font-family:sans-serif;background:#f6f4ef;color:#222;margin:24px}table{border-collapse:collapse}
th,td{padding:6px 10px;text-align:left;vertical-align:middle}td{background:#fff}img{display:block}</style></head><body>
<h1>The character, side by side</h1>
<p>Each state after ${SETTLE_MS} ms in it, at the same moment of its motion, on the sign-in view (240 CSS pixels).
Drawn in software: no multisampling, three quarters of the pixels scaled up, the environment's light panels
as lights from the same directions, the contact shadow drawn when the pose changes.</p>
<table><tr><th>state</th>${WAYS.map((w) => `<th>${w.title}</th>`).join("")}</tr>
${rows}
</table></body></html>
`;
  await writeFile(join(out, "index.html"), html);
  console.log(`character looks: ${join(resolve(out), "index.html")}`);
} finally {
  await browser.close();
  site.server.close();
}
