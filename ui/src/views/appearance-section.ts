// The settings sheet's appearance section: what the assistant looks like, and where to
// change it.
import { syncAppearance } from "../appearance/sync";
import { invokeCommand, openUrl } from "../bridge";
import { escapeHtml } from "../util";

interface AppearanceRecord {
  character?: { main?: string } | null;
  theme?: { source?: string } | null;
  icon?: { version?: string } | null;
}

// "{who}, {colours}{icon}." for the server's appearance record.
export function appearanceText(record: AppearanceRecord | null, name: string): string {
  const main = record?.character?.main;
  const who = record?.character ? `Your own character (${main ?? ""})` : `${name}'s own character`;
  const colours = record?.theme
    ? record.theme.source === "character"
      ? "colors from your character"
      : "colors you chose"
    : `${name}'s colors`;
  const icon = record?.icon ? " and your icon" : "";
  return `${who}, ${colours}${icon}.`;
}

export const APPEARANCE_HINT = "Upload a character or icon, or pick colors, in the dashboard under Setup → Appearance.";

export function appearanceMarkup(): string {
  return `
<h3>Appearance</h3>
<div class="appearance-row">
  <span class="swatch" aria-hidden="true"></span>
  <p class="small" id="appearance-text">Loading…</p>
</div>
<div class="row small-gap">
  <button type="button" class="btn small" id="appearance-web">Change on the web</button>
  <button type="button" class="btn small" id="appearance-again">Check again</button>
</div>`;
}

// Wires the section rendered by appearanceMarkup inside root; isOpen tells whether the sheet
// is still on screen when an answer arrives.
export function startAppearanceSection(root: HTMLElement, serverUrl: string, name: string, isOpen: () => boolean): void {
  const text = root.querySelector<HTMLElement>("#appearance-text")!;
  const describe = () =>
    invokeCommand<AppearanceRecord | null>("appearance").then(
      (record) => {
        if (isOpen()) text.innerHTML = `${escapeHtml(appearanceText(record, name))}<br>${escapeHtml(APPEARANCE_HINT)}`;
      },
      () => {
        if (isOpen()) text.textContent = "Appearance isn't available right now.";
      },
    );
  root.querySelector("#appearance-web")!.addEventListener("click", () => {
    openUrl(`${serverUrl.replace(/\/+$/, "")}/dashboard/appearance`).catch(() => undefined);
  });
  root.querySelector("#appearance-again")!.addEventListener("click", () => {
    void syncAppearance().then(describe);
  });
  void describe();
}
