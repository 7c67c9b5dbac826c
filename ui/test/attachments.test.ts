import { describe, expect, it } from "vitest";
import {
  MB,
  addFiles,
  addLinks,
  attachmentType,
  fileChipTitle,
  pastedImageName,
  pastedLinks,
  tooLongText,
  type PendingFile,
} from "../src/attachments";

// A File of the given size without allocating it.
function file(name: string, size: number, type = ""): File {
  const f = new File([], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
}

describe("attachmentType", () => {
  it.each([
    ["photo.PNG", "", "image/png"],
    ["a.jpeg", "", "image/jpeg"],
    ["notes.md", "", "text/markdown"],
    ["report.docx", "", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    ["scan", "application/pdf", "application/pdf"],
    ["data.bin", "text/csv", "text/csv"],
    ["picture.svg", "image/svg+xml", null],
    ["archive.zip", "application/zip", null],
    ["noext", "", null],
    ["x.constructor", "", null],
  ])("%s (%s)", (name, type, mime) => expect(attachmentType(name, type)).toBe(mime));
});

describe("addFiles", () => {
  it.each<[string, File[], number, string[]]>([
    ["a 6 MB PNG in capitals is an image over 5 MB", [file("BIG.PNG", 6 * MB)], 0, ["BIG.PNG is too big: images can be up to 5 MB."]],
    ["a 6 MB text file is fine", [file("log.txt", 6 * MB)], 1, []],
    ["an 11 MB PDF is too big", [file("a.pdf", 11 * MB)], 0, ["a.pdf is too big: files can be up to 10 MB."]],
    ["an empty file", [file("e.txt", 0)], 0, ["e.txt is empty."]],
    [
      "an unsupported type",
      [file("x.exe", 10)],
      0,
      ["x.exe can't be attached. Kelvo can read images (PNG, JPEG, GIF, WebP), PDFs, Word documents (.docx) and text files (.txt, .md, .csv, .json)."],
    ],
    [
      "over 20 MB together",
      [file("1.pdf", 9 * MB), file("2.pdf", 9 * MB), file("3.pdf", 3 * MB), file("4.txt", 1)],
      3,
      ["Attachments can add up to 20 MB per message; 3.pdf doesn't fit."],
    ],
    [
      "a sixth file stops the batch",
      ["1", "2", "3", "4", "5", "6", "7"].map((n) => file(`${n}.txt`, 10)),
      5,
      ["You can attach up to 5 files to a message."],
    ],
  ])("%s", (_, files, kept, problems) => {
    const pending: PendingFile[] = [];
    expect(addFiles(pending, files)).toEqual(problems);
    expect(pending.length).toBe(kept);
  });

  it("counts files already pending", () => {
    const pending: PendingFile[] = [];
    addFiles(pending, [file("a.pdf", 10 * MB), file("b.pdf", 10 * MB)]);
    expect(addFiles(pending, [file("c.txt", 1)])).toEqual(["Attachments can add up to 20 MB per message; c.txt doesn't fit."]);
  });

  it("an unsupported file does not end the batch; the type comes from the extension", () => {
    const pending: PendingFile[] = [];
    addFiles(pending, [file("x.exe", 1), file("y.JPG", 1, "application/octet-stream")]);
    expect(pending.map((p) => [p.name, p.mime])).toEqual([["y.JPG", "image/jpeg"]]);
  });
});

describe("links", () => {
  it("adds new links, skips ones already pending and stops at the sixth", () => {
    const pending = ["https://a.example/"];
    expect(addLinks(pending, ["https://a.example/", "https://b.example/"])).toBeNull();
    expect(pending).toEqual(["https://a.example/", "https://b.example/"]);
    const more = ["c", "d", "e", "f", "g"].map((h) => `https://${h}.example/`);
    expect(addLinks(pending, more)).toBe("You can add up to 5 links to a message.");
    expect(pending.length).toBe(5);
  });
});

describe("paste", () => {
  it.each<[string, string[] | null]>([
    ["https://a.example/x", ["https://a.example/x"]],
    ["  https://a.example/\nhttp://b.example/  ", ["https://a.example/", "http://b.example/"]],
    ["read https://a.example/ please", null],
    ["mailto:me@example.com", null],
    ["ftp://a.example/", null],
    ["https://", null],
    ["", null],
    ["   ", null],
  ])("%j", (text, links) => expect(pastedLinks(text)).toEqual(links));

  it.each([
    [1, "image/png", "pasted-image-1.png"],
    [2, "image/jpeg", "pasted-image-2.jpg"],
    [3, "image/webp", "pasted-image-3.webp"],
  ])("image %i of %s", (n, type, name) => expect(pastedImageName(n, type)).toBe(name));
});

describe("texts", () => {
  it("writes the message limit with digit grouping", () => {
    expect(tooLongText(32_001)).toBe(
      `That message is too long to send (${(32_001).toLocaleString()} characters; the limit is ${(32_000).toLocaleString()}). Attach it as a file instead.`,
    );
  });
  it.each([
    [10, "a.txt · 1 KB"],
    [1536, "a.txt · 2 KB"],
    [1_048_576, "a.txt · 1024 KB"],
  ])("chip of %i bytes", (size, title) => expect(fileChipTitle("a.txt", size)).toBe(title));
});
