import { describe, expect, it } from "vitest";
import { errorText, escapeHtml, newRequestId, shortcutLabel, visibleLines } from "../src/util";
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

describe("visibleLines", () => {
  // The rows as the page shows them, each mark in brackets with its class.
  const rows = (text: unknown) => {
    const box = document.createElement("pre");
    const { html, lines } = visibleLines(text);
    box.innerHTML = html;
    box.querySelectorAll("span").forEach((el) => el.replaceWith(`[${el.className}:${el.textContent}]`));
    return { rows: html === "" ? [] : box.textContent!.split("\n"), lines };
  };
  const end = "[line-end:↵]";

  it.each<[string, unknown, string[], number]>([
    ["one line", "df -h", ["df -h"], 1],
    ["nothing", "", [], 0],
    ["nothing given", null, [], 0],
    ["each line feed marked", "cd /tmp\nls", [`cd /tmp${end}`, "ls"], 2],
    ["a last line feed marked, no line after it", "ls\n", [`ls${end}`], 1],
    ["one blank line kept as it is", "a\n\nb", [`a${end}`, end, "b"], 3],
    ["two blank lines folded", "a\n\n\nb", [`a${end}`, "[line-fold:⟨2 blank lines⟩]", "b"], 4],
    ["blanks and tabs are blank", "a\n \t\n\t\n  \nb", [`a${end}`, "[line-fold:⟨3 blank lines⟩]", "b"], 5],
    ["a blank run at the end", "a\n\n\n", [`a${end}`, "[line-fold:⟨2 blank lines⟩]"], 3],
    ["a blank run at the start", "\n\nb", ["[line-fold:⟨2 blank lines⟩]", "b"], 3],
    ["a line of a hidden character is not blank", "a\n\u200b\n\u200b\nb",
      [`a${end}`, `[hidden-char:⟨U+200B⟩]${end}`, `[hidden-char:⟨U+200B⟩]${end}`, "b"], 4],
    ["a carriage return before the line feed shown", "a\r\nb", [`a[hidden-char:⟨U+000D⟩]${end}`, "b"], 2],
    ["text escaped", "echo '<b>' && x", ["echo '<b>' && x"], 1],
  ])("%s", (_, text, shown, lines) => expect(rows(text)).toEqual({ rows: shown, lines }));

  it("a deletion between two runs of 80 line feeds is in the third row of five", () => {
    const feeds = "\n".repeat(80);
    const command = `ls ~/Documents${feeds}r''m -rf ~/Documents${feeds}echo done`;
    expect(rows(command)).toEqual({
      rows: [`ls ~/Documents${end}`, "[line-fold:⟨79 blank lines⟩]", `r''m -rf ~/Documents${end}`, "[line-fold:⟨79 blank lines⟩]", "echo done"],
      lines: 161,
    });
  });

  it("markup in a line stays text", () => {
    const box = document.createElement("pre");
    box.innerHTML = visibleLines(`<img src=x onerror="alert(1)">\n\n\n<b>x</b>`).html;
    expect(box.querySelectorAll("img, b").length).toBe(0);
  });
});
