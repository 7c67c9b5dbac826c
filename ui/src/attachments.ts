// The composer's rules for files and links sent with a message.

export const MB = 1_048_576;
export const MAX_MESSAGE = 32_000;
export const MAX_FILES = 5;
export const MAX_LINKS = 5;
const MAX_IMAGE = 5 * MB;
const MAX_FILE = 10 * MB;
const MAX_TOTAL = 20 * MB;

export const TYPES_BY_EXTENSION: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  json: "application/json",
};

export const ACCEPT =
  ".png,.jpg,.jpeg,.gif,.webp,.pdf,.docx,.txt,.md,.csv,.json,image/png,image/jpeg,image/gif,image/webp,application/pdf,text/plain,text/markdown,text/csv,application/json";

export interface PendingFile {
  file: File;
  name: string;
  mime: string;
}

// The type sent for a file: by its extension, else its own type when that is one we read.
export function attachmentType(name: string, ownType: string): string | null {
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (Object.hasOwn(TYPES_BY_EXTENSION, extension)) return TYPES_BY_EXTENSION[extension];
  return Object.values(TYPES_BY_EXTENSION).includes(ownType) ? ownType : null;
}

// Adds the files that pass the checks to pending (in place); returns the texts to show for
// the others, in order.
export function addFiles(pending: PendingFile[], files: File[]): string[] {
  const problems: string[] = [];
  for (const file of files) {
    const name = file.name;
    const mime = attachmentType(name, file.type);
    if (!mime) {
      problems.push(
        `${name} can't be attached. Kelvo can read images (PNG, JPEG, GIF, WebP), PDFs, Word documents (.docx) and text files (.txt, .md, .csv, .json).`,
      );
      continue;
    }
    if (pending.length >= MAX_FILES) {
      problems.push("You can attach up to 5 files to a message.");
      break;
    }
    if (file.size === 0) {
      problems.push(`${name} is empty.`);
      continue;
    }
    const image = mime.startsWith("image/");
    if (file.size > (image ? MAX_IMAGE : MAX_FILE)) {
      problems.push(image ? `${name} is too big: images can be up to 5 MB.` : `${name} is too big: files can be up to 10 MB.`);
      continue;
    }
    const total = pending.reduce((sum, p) => sum + p.file.size, 0);
    if (total + file.size > MAX_TOTAL) {
      problems.push(`Attachments can add up to 20 MB per message; ${name} doesn't fit.`);
      continue;
    }
    pending.push({ file, name, mime });
  }
  return problems;
}

// Adds the links not already pending (in place); returns the text to show when the batch
// went over the limit.
export function addLinks(pending: string[], links: string[]): string | null {
  for (const link of links) {
    if (pending.includes(link)) continue;
    if (pending.length >= MAX_LINKS) return "You can add up to 5 links to a message.";
    pending.push(link);
  }
  return null;
}

function isWebAddress(word: string): boolean {
  try {
    const url = new URL(word);
    return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "";
  } catch {
    return false;
  }
}

// Pasted text that is only web addresses becomes links; anything else is pasted as text.
export function pastedLinks(text: string): string[] | null {
  const words = text.trim().split(/\s+/).filter((w) => w !== "");
  return words.length > 0 && words.every(isWebAddress) ? words : null;
}

export function pastedImageName(n: number, type: string): string {
  const subtype = type.split("/")[1] ?? "";
  return `pasted-image-${n}.${subtype === "jpeg" ? "jpg" : subtype}`;
}

export function tooLongText(length: number): string {
  return `That message is too long to send (${length.toLocaleString()} characters; the limit is ${MAX_MESSAGE.toLocaleString()}). Attach it as a file instead.`;
}

// The tooltip of a file chip: "{name} · {n} KB", n the size in KiB rounded, at least 1.
export function fileChipTitle(name: string, size: number): string {
  return `${name} · ${Math.max(1, Math.round(size / 1024))} KB`;
}
