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
const key = (name: string) => button().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: name }));
// A click of the pointer counts its presses in `detail`; keyboard activation gives 0.
const click = (detail: number) => button().dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
const stops = () => [host.sent("cancel_listening"), host.sent("stop_speaking")];

describe("OverlayView", () => {
  it("a click of the pointer sends no stop, however late the page hears of it: the shell stopped at the press", async () => {
    shown("listening", 4);
    press();
    // The shell stopped at the press, and the talk shortcut began the next stretch before the
    // page heard of the press and the click.
    shown("idle", 4);
    shown("listening", 5);
    click(1);
    await settle();
    expect(stops()).toEqual([[], []]);
    // Heard only after the next stretch had shown, the press and the click stop nothing either.
    shown("listening", 6);
    press();
    click(0);
    await settle();
    expect(stops()).toEqual([[], []]);
  });

  it("keyboard activation stops what is shown now, whatever was pressed before", async () => {
    shown("speaking", 6);
    press(); // a press that never became a click
    shown("listening", 7);
    key(" ");
    click(0);
    await settle();
    expect(stops()).toEqual([[{ stretch: 7 }], [{ stretch: 7 }]]);
    key("Enter");
    click(0);
    await settle();
    expect(stops()).toEqual([
      [{ stretch: 7 }, { stretch: 7 }],
      [{ stretch: 7 }, { stretch: 7 }],
    ]);
  });

  it("before the voice side has shown anything a stop names no stretch", async () => {
    key("Enter");
    click(0);
    await settle();
    expect(stops()).toEqual([[{}], [{}]]);
  });
});
