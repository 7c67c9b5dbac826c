import { describe, expect, it } from "vitest";
import { errorText, escapeHtml, newRequestId, shortcutLabel } from "../src/util";
import { routeFor } from "../src/router";

describe("errorText", () => {
  it.each([
    ["That email or password is incorrect.", "That email or password is incorrect."],
    [new Error("Can't reach Kelvo."), "Can't reach Kelvo."],
    [{ message: "not an Error object" }, "Something went wrong."],
    [42, "Something went wrong."],
    [null, "Something went wrong."],
    [undefined, "Something went wrong."],
  ])("%o -> %s", (value, text) => expect(errorText(value)).toBe(text));
});

describe("escapeHtml", () => {
  it.each([
    [`<img src=x onerror="alert('x')">`, "&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;"],
    ["Tom & Jerry", "Tom &amp; Jerry"],
    ["&amp;", "&amp;amp;"],
    ["plain", "plain"],
    [null, ""],
  ])("%s", (value, text) => expect(escapeHtml(value)).toBe(text));
});

describe("shortcutLabel", () => {
  it.each([
    ["CommandOrControl+Shift+Space", "Linux x86_64", "Ctrl+Shift+Space"],
    ["CommandOrControl+Alt+K", "Linux x86_64", "Ctrl+Alt+K"],
    ["cmdorctrl + shift + m", "Linux x86_64", "Ctrl+Shift+m"],
    ["Super+Option+P", "Linux x86_64", "Super+Alt+P"],
    ["Meta+Control+X", "Linux x86_64", "Super+Ctrl+X"],
    ["Shift++F5", "Linux x86_64", "Shift+F5"],
    ["CommandOrControl+Shift+Space", "MacIntel", "⌘⇧Space"],
    ["Control+Alt+K", "MacIntel", "⌃⌥K"],
  ])("%s on %s", (accelerator, platform, label) => expect(shortcutLabel(accelerator, platform)).toBe(label));
});

describe("routeFor", () => {
  it.each([
    ["#splash", "splash"],
    ["#overlay", "overlay"],
    ["", "main"],
    ["#Splash", "main"],
    ["#overlay2", "main"],
    ["#/", "main"],
  ])("%s -> %s", (hash, route) => expect(routeFor(hash)).toBe(route));
});

describe("newRequestId", () => {
  it("is a lowercase version-4 UUID, different each time", () => {
    const a = newRequestId();
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newRequestId()).not.toBe(a);
  });
});
