// The character element of a view. Until the 3D character arrives it is a placeholder that
// shows the presence state as text; the presence module keeps its state current.
import { shownState } from "../presence";

export function characterMarkup(size: number): string {
  const state = shownState();
  return `<div class="kelvo-character" data-kelvo-character data-size="${size}" data-state="${state}" style="--size:${size}px"><span class="kelvo-character-state">${state}</span></div>`;
}

export function stageMarkup(size: number, extraClass = ""): string {
  return `<div class="kelvo-stage ${extraClass}">${characterMarkup(size)}</div>`;
}
