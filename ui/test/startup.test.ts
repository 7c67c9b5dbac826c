import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startMainWindow } from "../src/views/startup";
import { installHost, settle, type FakeHost } from "./fake-host";

let host: FakeHost;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = `<div id="app"></div>`;
  host = installHost();
});
afterEach(() => vi.useRealTimers());

async function advance(ms: number) {
  await settle();
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

describe("startMainWindow", () => {
  it("retries a failing session and shows sign-in after about 300 ms", async () => {
    let failures = 2;
    host.handlers.session = () => {
      if (failures-- > 0) throw "Still starting.";
      return null;
    };
    void startMainWindow();
    await advance(299);
    expect(document.querySelector(".signin")).toBeNull();
    await advance(1);
    // Three start-up attempts, then the appearance sync's own look at the session.
    expect(host.sent("session").length).toBe(4);
    expect(document.querySelector(".signin h1")!.textContent).toBe("Sign in to Kelvo");
  });

  it("after 20 failures shows the last error; Try again starts from the first attempt", async () => {
    let n = 0;
    host.handlers.session = () => {
      throw `Failure ${++n}.`;
    };
    void startMainWindow();
    await advance(20 * 150);
    expect(n).toBe(20);
    expect(document.querySelector("h1")!.textContent).toBe("Kelvo couldn't start");
    expect(document.querySelector("[role=alert]")!.textContent).toBe("Failure 20.");

    host.handlers.session = () => null;
    document.querySelector<HTMLButtonElement>("#startup-retry")!.click();
    await advance(0);
    expect(document.querySelector(".signin")).not.toBeNull();
  });

  it("a session builds MainView for its server", async () => {
    host.handlers.session = () => ({ server_url: "https://kelvo.example.com" });
    void startMainWindow();
    await advance(0);
    expect(document.querySelector("#wake")!.textContent).toBe("kelvo.example.com");
    expect(host.listening("voice-status")).toBe(1);
  });

  it("a failing subscription shows the start-up error and leaves no listener behind", async () => {
    host.handlers.session = () => ({ server_url: "https://kelvo.example.com" });
    const listen = host.listen.bind(host);
    host.listen = (event, callback) => (event === "voice-result" ? Promise.reject("The window is closing.") : listen(event, callback));
    void startMainWindow();
    await advance(0);
    expect(document.querySelector("[role=alert]")!.textContent).toBe("The window is closing.");
    for (const event of ["voice-status", "listen-state", "voice-error"]) expect(host.listening(event)).toBe(0);
  });

  it("a view replaced while it subscribes drops its subscriptions", async () => {
    host.handlers.session = () => ({ server_url: "https://kelvo.example.com" });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const listen = host.listen.bind(host);
    host.listen = async (event, callback) => {
      await gate;
      return listen(event, callback);
    };
    void startMainWindow();
    await advance(0);
    host.handlers.session = () => null; // signed out meanwhile
    void startMainWindow();
    await advance(0);
    release();
    await advance(0);
    expect(document.querySelector(".signin")).not.toBeNull();
    expect(host.listening("voice-status")).toBe(0);
  });
});
