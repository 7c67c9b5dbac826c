// The character's page events as the tests and the look comparison use them: a custom
// character handed to a page, and the GLB export of what a page shows.
// Asks for a GLB export of the character on show and reads the glTF JSON of the answer.
export function exportScene(page) {
  return page.evaluate(
    () =>
      new Promise((done, fail) => {
        window.addEventListener("kelvo-export-failed", () => fail(new Error("export failed")), { once: true });
        window.addEventListener(
          "kelvo-exported",
          async (event) => {
            const bytes = new DataView(await (await fetch(event.detail.url)).arrayBuffer());
            const length = bytes.getUint32(12, true);
            const json = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes.buffer, 20, length)));
            done({ meshes: json.meshes?.length ?? 0, images: json.images?.length ?? 0, animations: (json.animations ?? []).map((a) => a.name) });
          },
          { once: true },
        );
        window.dispatchEvent(new Event("kelvo-export"));
      }),
  );
}

// Hands the page a custom character made of the given files (name -> bytes or text).
export function giveCharacter(page, character, files) {
  const encoded = Object.fromEntries(Object.entries(files).map(([name, body]) => [name, [...Buffer.from(body)]]));
  return page.evaluate(
    ([character, encoded]) => {
      const files = Object.fromEntries(Object.entries(encoded).map(([name, bytes]) => [name, URL.createObjectURL(new Blob([new Uint8Array(bytes)]))]));
      window.__kelvoAppearance = { ...(window.__kelvoAppearance ?? {}), pending: false, character: { ...character, files }, accent: null };
      window.dispatchEvent(new Event("kelvo-appearance"));
    },
    [character, encoded],
  );
}
