// The keyboard focus of a modal element drawn in the page (not a <dialog>): it moves into the
// element when it opens, Tab and Shift+Tab go round inside it, focus that lands behind it is
// brought back, and closing gives the focus back to where it was.

const TABBABLE = "a[href], button, input, select, textarea, [tabindex]";

// Whether the element belongs to another modal layer drawn above the page (the approval dialog,
// the guide), whose own focus rules hold.
function inOtherModal(el: Element, mine: HTMLElement): boolean {
  const layer = el.closest('[aria-modal="true"], dialog[open]');
  return layer !== null && layer !== mine;
}

// The elements of root that Tab stops at, in document order: enabled, shown, not taken out of
// the order, and of a group of radios only the checked one (the first when none is).
export function tabStops(root: HTMLElement): HTMLElement[] {
  const stops: HTMLElement[] = [];
  const radioGroups = new Set<string>();
  for (const el of root.querySelectorAll<HTMLElement>(TABBABLE)) {
    if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled || el.getClientRects().length === 0) continue;
    if (el instanceof HTMLInputElement && el.type === "radio" && el.name) {
      const group = [...root.querySelectorAll<HTMLInputElement>(`input[type="radio"][name="${CSS.escape(el.name)}"]`)];
      const stop = group.find((r) => r.checked) ?? group[0];
      if (stop !== el || radioGroups.has(el.name)) continue;
      radioGroups.add(el.name);
    }
    stops.push(el);
  }
  return stops;
}

// Holds the focus in the modal element (which must be focusable, tabindex -1) from now on;
// returns the release, which gives the focus back.
export function holdFocus(modal: HTMLElement): () => void {
  const active = document.activeElement;
  let back: HTMLElement | null = active instanceof HTMLElement && active !== document.body ? active : null;

  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.defaultPrevented) return;
    const stops = tabStops(modal);
    const at = document.activeElement;
    if (stops.length === 0) {
      event.preventDefault();
      return;
    }
    if (event.shiftKey && (at === stops[0] || at === modal)) {
      event.preventDefault();
      stops[stops.length - 1].focus();
    } else if (!event.shiftKey && at === stops[stops.length - 1]) {
      event.preventDefault();
      stops[0].focus();
    }
  };
  // Focus moved behind the modal (by a script, or by Tab from an element that went away): the
  // modal takes it back. Closing returns it to the opener, not to where it strayed, unless the
  // opener has left the page (a closing dialog that opened the modal hands its focus back).
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof HTMLElement) || modal.contains(target) || inOtherModal(target, modal)) return;
    if (!back?.isConnected) back = target;
    modal.focus();
  };

  modal.addEventListener("keydown", onKey);
  document.addEventListener("focusin", onFocusIn);
  modal.focus();
  return () => {
    modal.removeEventListener("keydown", onKey);
    document.removeEventListener("focusin", onFocusIn);
    const hadFocus = modal.contains(document.activeElement) || document.activeElement === document.body;
    if (hadFocus && back?.isConnected) back.focus();
  };
}
