import { beforeEach, describe, expect, it } from "vitest";
import { renderOverlay } from "../src/views/overlay";
import { clearPresence } from "../src/presence";
import { installHost, settle, type FakeHost } from "./fake-host";

let host: FakeHost;

beforeEach(async () => {
  document.body.innerHTML = `<div id="app"></div>`;
  clearPresence();
  host = installHost();
  renderOverlay();
  await settle();
});

const button = () => document.getElementById("ov")!;
const shown = (state: string, stretch: number) => host.emit("listen-state", { detail: null, state, stretch });
const press = () => button().dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
// A click of the pointer counts its presses in `detail`; keyboard activation gives 0.
const click = (detail: number) => button().dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
const stops = () => [host.sent("cancel_listening"), host.sent("stop_speaking")];

describe("OverlayView", () => {
  it("a click stops the stretch it was pressed in, however late the page hears of it", async () => {
    shown("listening", 4);
    press();
    // The shell stopped at the press, and the talk shortcut began the next stretch before the
    // busy page handled the click.
    shown("idle", 4);
    shown("listening", 5);
    click(1);
    await settle();
    expect(stops()).toEqual([[{ stretch: 4 }], [{ stretch: 4 }]]);
  });

  it("keyboard activation stops what is shown now, whatever was pressed before", async () => {
    shown("speaking", 6);
    press(); // a press that never became a click
    shown("listening", 7);
    click(0);
    await settle();
    expect(stops()).toEqual([[{ stretch: 7 }], [{ stretch: 7 }]]);
  });

  it("before the voice side has shown anything a stop names no stretch", async () => {
    click(0);
    await settle();
    expect(stops()).toEqual([[{}], [{}]]);
  });
});
