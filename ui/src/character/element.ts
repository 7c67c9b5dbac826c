// The character element of a view: mountCharacters puts a 3D character into it, sized by the
// element's style (the stage); data-size is the host's nominal size.
import { shownState } from "../presence";

export function characterMarkup(size: number): string {
  return `<div class="kelvo-character" data-kelvo-character data-size="${size}" data-state="${shownState()}"></div>`;
}

export function stageMarkup(size: number, extraClass = ""): string {
  return `<div class="kelvo-stage ${extraClass}">${characterMarkup(size)}</div>`;
}
