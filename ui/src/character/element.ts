// The character element of a view: mountCharacters puts a 3D character into it, sized by the
// element's style (the stage); data-size is the host's nominal size.
import { shownState } from "../presence";

// data-keep-ready: the character stays drawn while the page is hidden (for a window that must
// show it from its first frame); others give their canvas up while hidden.
export function characterMarkup(size: number, keepReady = false): string {
  const ready = keepReady ? " data-keep-ready" : "";
  return `<div class="kelvo-character" data-kelvo-character data-size="${size}"${ready} data-state="${shownState()}"></div>`;
}

export function stageMarkup(size: number, extraClass = "", keepReady = false): string {
  return `<div class="kelvo-stage ${extraClass}">${characterMarkup(size, keepReady)}</div>`;
}
