// How long a page test waits for one thing (a selector, a function, an event) before it takes
// the page for stuck: long, since Chromium drawing in software on two busy cores is slow, and a
// wait that is met returns at once.
export const WAIT_MS = 120_000;
