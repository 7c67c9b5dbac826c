// Where the loaders fetch a file a model asks for: the user's files are object URLs, and a
// model names its textures and buffers by relative path, so such a name is looked up among
// the file names (case-insensitively). A name that is not there loads as one shared empty
// blob (the pages' security policy admits blob: fetches, not data: ones), so the model shows
// without it.
let emptyUrl: string | null = null;

export function emptyResourceUrl(): string {
  emptyUrl ??= URL.createObjectURL(new Blob([]));
  return emptyUrl;
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function resolveModelUrl(url: string, files: Record<string, string>): string {
  const own = Object.values(files);
  if (url.startsWith("blob:") || url.startsWith("data:") || own.includes(url)) return url;
  const path = url.split("?")[0];
  const name = safeDecode(path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1)).toLowerCase();
  for (const [file, objectUrl] of Object.entries(files)) if (file.toLowerCase() === name) return objectUrl;
  return emptyResourceUrl();
}
