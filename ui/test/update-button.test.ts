// UpdateButton's texts and timings, with fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startUpdateButton } from "../src/views/update-button";
import { installHost, settle, type FakeHost } from "./fake-host";

let host: FakeHost;
let button: HTMLButtonElement;
let dispose: () => void;
const status = () => document.querySelector(".update-status")?.textContent;

function held() {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  host.handlers.check_update = () => new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { resolve: (v: unknown) => resolve(v), reject: (e: unknown) => reject(e) };
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = `<div class="updatebar"><button id="update">Check for updates</button></div>`;
  host = installHost();
  button = document.querySelector("#update")!;
});
afterEach(() => {
  dispose?.();
  vi.useRealTimers();
});

describe("checks", () => {
  it("a quiet check at start finds nothing; a click then checks and announces the result", async () => {
    dispose = startUpdateButton(button);
    await settle();
    expect(host.sent("check_update")).toEqual([{ server: null }]);
    expect([button.textContent, status(), button.disabled]).toEqual(["Check for updates", "", false]);
    const check = held();
    button.click();
    expect([button.textContent, button.disabled]).toEqual(["Checking for updates…", true]);
    check.resolve(null);
    await settle();
    expect([button.textContent, status(), button.disabled]).toEqual(["Check for updates", "Kelvo is up to date.", false]);
  });

  it("a click during a background check makes it the user's; its failure is then announced", async () => {
    const check = held();
    dispose = startUpdateButton(button);
    expect(button.disabled).toBe(false);
    button.click();
    expect(button.disabled).toBe(true);
    expect(host.sent("check_update")).toHaveLength(1);
    check.reject("offline");
    await settle();
    expect(status()).toBe("Couldn’t reach the update server. Check your connection and try again.");
  });

  it("a background failure stays silent; a found version makes the button primary", async () => {
    host.handlers.check_update = () => {
      throw "offline";
    };
    dispose = startUpdateButton(button);
    await settle();
    expect(status()).toBe("");
    host.handlers.check_update = () => "0.3.0";
    vi.advanceTimersByTime(900_000);
    await settle();
    expect(button.textContent).toBe("Update available · 0.3.0");
    expect(button.classList.contains("primary")).toBe(true);
    expect(button.title).toBe("Install the update and restart Kelvo");
    expect(status()).toBe("Kelvo 0.3.0 is ready. Click Update available to install and restart.");
  });

  it("focus re-checks only more than 10 minutes after the last check; disposal stops everything", async () => {
    dispose = startUpdateButton(button);
    await settle();
    vi.advanceTimersByTime(300_000);
    window.dispatchEvent(new Event("focus"));
    expect(host.sent("check_update")).toHaveLength(1);
    vi.advanceTimersByTime(360_000);
    window.dispatchEvent(new Event("focus"));
    expect(host.sent("check_update")).toHaveLength(2);
    await settle();
    dispose();
    expect(document.querySelector(".update-status")).toBeNull();
    expect(host.listening("update-progress")).toBe(0);
    vi.advanceTimersByTime(2_000_000);
    window.dispatchEvent(new Event("focus"));
    button.click();
    expect(host.sent("check_update")).toHaveLength(2);
  });
});

describe("installing", () => {
  it("shows the progress and, on failure, the back end's text in its own sentence", async () => {
    host.handlers.check_update = () => "0.3.0";
    let fail!: (e: unknown) => void;
    host.handlers.install_update = () => new Promise((_r, rej) => (fail = rej));
    dispose = startUpdateButton(button);
    await settle();
    button.click();
    expect(host.sent("install_update")).toEqual([{ server: null }]);
    expect([button.textContent, button.disabled]).toEqual(["Downloading update…", true]);
    for (const [payload, text] of [
      [{ downloaded: 512, total: 1024 }, "Updating 50%"],
      [{ downloaded: 4096, total: 1024 }, "Updating 100%"],
      [{ downloaded: 10, total: null }, "Downloading update…"],
      [{ downloaded: 10, total: 0 }, "Downloading update…"],
    ] as const) {
      host.emit("update-progress", payload);
      expect(button.textContent).toBe(text);
    }
    fail("Finish saving your meeting before updating Kelvo.");
    await settle();
    expect(status()).toBe("Update could not be installed. Finish saving your meeting before updating Kelvo. You can try again.");
    expect([button.textContent, button.disabled]).toEqual(["Update available · 0.3.0", false]);
    host.emit("update-progress", { downloaded: 1, total: 2 });
    expect(button.textContent).toBe("Update available · 0.3.0");
  });
});
