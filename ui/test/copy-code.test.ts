import { afterEach, describe, expect, it, vi } from "vitest";
import { installCopyCodeHandler, render } from "../src/markdown";
import { settle } from "./fake-host";

afterEach(() => vi.useRealTimers());

describe("Copy code", () => {
  it.each([
    ["copied", () => Promise.resolve(), "Copied"],
    ["refused", () => Promise.reject(new Error("denied")), "Select code to copy"],
  ])("%s: the button says so for 2 s", async (_, writeText, label) => {
    vi.useFakeTimers();
    const spy = vi.fn(writeText);
    Object.defineProperty(navigator, "clipboard", { value: { writeText: spy }, configurable: true });
    installCopyCodeHandler();
    document.body.innerHTML = render("```sh\necho '<hi>'\nls\n```");
    const button = document.querySelector<HTMLButtonElement>("[data-copy-code]")!;
    button.click();
    await settle();
    expect(spy).toHaveBeenCalledWith("echo '<hi>'\nls");
    expect(button.textContent).toBe(label);
    vi.advanceTimersByTime(2000);
    expect(button.textContent).toBe("Copy code");
  });
});
