// Our own drawings: the logo and the small header and composer icons (inline SVG).

export const LOGO_SVG =
  `<svg class="logo-svg" viewBox="0 0 64 64" width="64" height="64" aria-hidden="true" focusable="false">` +
  `<rect width="64" height="64" rx="16" fill="#17151d"/>` +
  `<circle cx="32" cy="32" r="13" fill="#71657f"/>` +
  `<ellipse cx="32" cy="32" rx="26" ry="13" fill="none" stroke="#ddd1ef" stroke-width="3" stroke-dasharray="28 12" transform="rotate(-28 32 32)"/>` +
  `<path d="M27 29v6M37 29v6" stroke="#fff" stroke-width="3" stroke-linecap="round"/>` +
  `</svg>`;

// The logo block: the initial letter as text (hidden by the stylesheet) behind the picture.
export function logoMarkup(extraClass = ""): string {
  return `<div class="logo kelvo-symbol ${extraClass}"><span class="logo-letter">K</span>${LOGO_SVG}</div>`;
}

function icon(paths: string): string {
  return `<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${paths}</svg>`;
}

export const ICONS = {
  notes: icon(`<path d="M7 3h7l5 5v13H7z"/><path d="M14 3v5h5"/><path d="M10 13h6M10 17h4"/>`),
  plus: icon(`<path d="M12 5v14M5 12h14"/>`),
  gear: icon(
    `<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>`,
  ),
  clip: icon(`<path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.4 8.4a1.7 1.7 0 0 1-2.4-2.4l7.7-7.7"/>`),
  mic: icon(`<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21"/>`),
  send: icon(`<path d="M12 19V5M6 11l6-6 6 6"/>`),
};
