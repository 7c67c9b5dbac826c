import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderSplash } from "../src/views/splash";
import { clearPresence, shownState } from "../src/presence";
import { installHost, type FakeHost } from "./fake-host";

let host: FakeHost;
const realMatchMedia = window.matchMedia;

function reducedMotion(on: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: on && query.includes("reduce"),
    media: query,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.className = "";
  document.body.innerHTML = `<div id="app"></div>`;
  clearPresence();
  host = installHost();
});
afterEach(() => {
  vi.useRealTimers();
  window.matchMedia = realMatchMedia;
});

const at = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).length;

describe("SplashView", () => {
  it("without a ready character: greeting_ready at 1800 ms, finish_greeting at 4840 ms", () => {
    reducedMotion(false);
    renderSplash();
    vi.advanceTimersByTime(1799);
    expect(at("greeting_ready")).toBe(0);
    vi.advanceTimersByTime(1);
    expect(at("greeting_ready")).toBe(1);
    expect(shownState()).toBe("success");
    vi.advanceTimersByTime(2800);
    expect(document.body.classList.contains("splash-leaving")).toBe(true);
    expect(at("finish_greeting")).toBe(0);
    vi.advanceTimersByTime(239);
    expect(at("finish_greeting")).toBe(0);
    vi.advanceTimersByTime(1);
    expect(at("finish_greeting")).toBe(1);
  });

  it("under reduced motion: finish_greeting at 3000 ms, no leaving delay", () => {
    reducedMotion(true);
    renderSplash();
    vi.advanceTimersByTime(2999);
    expect(at("finish_greeting")).toBe(0);
    vi.advanceTimersByTime(1);
    expect(at("finish_greeting")).toBe(1);
  });

  it("the character's ready event starts the greeting at once; a late fallback does nothing", () => {
    reducedMotion(false);
    renderSplash();
    vi.advanceTimersByTime(500);
    window.dispatchEvent(new Event("kelvo-character-ready"));
    window.dispatchEvent(new Event("kelvo-character-ready"));
    expect(at("greeting_ready")).toBe(1);
    vi.advanceTimersByTime(2800 + 240);
    expect(at("greeting_ready")).toBe(1);
    expect(at("finish_greeting")).toBe(1);
  });

  it("Escape twice while leaving sends finish_greeting once, and ready is never sent", () => {
    reducedMotion(false);
    renderSplash();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    vi.advanceTimersByTime(10_000);
    expect(at("finish_greeting")).toBe(1);
    expect(at("greeting_ready")).toBe(0);
  });

  it("the skip button leaves", () => {
    reducedMotion(true);
    renderSplash();
    document.querySelector<HTMLButtonElement>(".splash-skip")!.click();
    expect(at("finish_greeting")).toBe(1);
  });
});
