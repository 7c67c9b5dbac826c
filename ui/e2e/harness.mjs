// What the page tests share: one browser profile and one page server for the file's cases, and a
// page opened with the fake shell bridge answering from a configuration.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, mkdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "./server.mjs";
import { WAIT_MS } from "./limits.mjs";

export const here = dirname(fileURLToPath(import.meta.url));
export const dist = resolve(here, "../dist");
export const artifacts = resolve(here, "../../test-artifacts");
const fakeHost = await readFile(join(here, "fake-host.js"), "utf8");

let context;
export let site;
let profile;

before(async () => {
  site = await serve(dist);
  // In the test's own temporary folder (kelvo_private_run's TMPDIR), which goes with the
  // browser's processes also when the run is killed before `after`.
  profile = await mkdtemp(join(tmpdir(), "kelvo-e2e-"));
  await mkdir(artifacts, { recursive: true });
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELVO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 440, height: 700 },
  });
  context.setDefaultTimeout(WAIT_MS);
});

after(async () => {
  await context?.close();
  site?.server.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

export const SERVER = "https://kelvo.example.com";

export const GUIDE_KEY = `kelvo.guide.v1:desktop:${SERVER}`;

// A page with the fake bridge answering from config; it fails the test on any page error or
// any request that leaves the static server. The guide's tour counts as done unless the test
// asks for a new user (newUser), so that it does not cover the view under test.
export async function open(config, { hash = "", width = 440, height = 700, newUser = false } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  page.requests = [];
  page.on("request", (r) => {
    page.requests.push(r.url());
    if (!r.url().startsWith(site.url) && !r.url().startsWith("data:")) problems.push(`outside request: ${r.url()}`);
  });
  page.problems = problems;
  const progress = newUser ? "localStorage.removeItem(key)" : `localStorage.setItem(key, '{"step":0,"status":"complete"}')`;
  const seed = `if (!sessionStorage.getItem("kelvo-e2e-seeded")) { const key = ${JSON.stringify(GUIDE_KEY)}; ${progress}; sessionStorage.setItem("kelvo-e2e-seeded", "1"); }`;
  await page.addInitScript({ content: `${seed}\nwindow.__kelvoFakeConfig = ${JSON.stringify(config)};\n${fakeHost}` });
  await page.goto(`${site.url}index.html${hash}`);
  return page;
}

export const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
export const settle = (page, cmd, outcome) => page.evaluate(([c, o]) => window.__fake.settle(c, o), [cmd, outcome]);
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
export const waitPending = (page, cmd) => page.waitForFunction((c) => window.__fake.waiting(c) > 0, cmd);
// Some texts show for a few seconds only (the toast for 5 s, the voice picker's saved note for
// 2.6 s), which a busy machine can let pass before a look for them comes: watchTexts notes each
// text that the element SELECTOR shows from then on, as it shows it, and textsShown waits for one
// and gives them.
export const watchTexts = (page, selector) =>
  page.evaluate((s) => {
    const element = document.querySelector(s);
    window.__shown = [];
    const note = () => element.hidden || !element.textContent || window.__shown.push(element.textContent);
    new MutationObserver(note).observe(element, { attributes: true, attributeFilter: ["hidden"], childList: true, characterData: true, subtree: true });
  }, selector);
export const textsShown = async (page) => {
  await page.waitForFunction(() => window.__shown.length > 0);
  return page.evaluate(() => window.__shown);
};

export async function closePage(page) {
  assert.deepEqual(page.problems, []);
  await page.close();
}

// Resolves once every timer of up to ms that the page has set so far has fired (timers of equal
// or shorter delay fire in the order they were set) and the page has drawn twice since.
export const pageTimersDone = (page, ms) =>
  page.evaluate((delay) => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), delay)), ms);
