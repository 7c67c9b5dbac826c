import { describe, expect, it } from "vitest";
import { deviceOptions, levelPercent, voiceFilesView } from "../src/settings/logic";

describe("levelPercent", () => {
  it.each([
    [32767, 100],
    [65534, 100],
    [32.767, 0],
    [0, 0],
    [-5, 0],
    [3276.7, 66.667],
    [400, 100 * (1 + Math.log10(400 / 32767) / 3)],
  ])("%s -> %s%%", (level, percent) => {
    expect(levelPercent(level)).toBeCloseTo(percent, 2);
  });
});

describe("deviceOptions", () => {
  const devices = [
    { name: "USB Mic", is_default: false },
    { name: "Built-in", is_default: true },
  ];
  it("names the system default and selects the saved device", () => {
    expect(deviceOptions(devices, "USB Mic")).toEqual([
      { value: "", text: "System default (Built-in)", selected: false },
      { value: "USB Mic", text: "USB Mic", selected: true },
      { value: "Built-in", text: "Built-in", selected: false },
    ]);
  });
  it("keeps an unplugged saved device, selected", () => {
    const options = deviceOptions(devices, "Headset");
    expect(options.at(-1)).toEqual({ value: "Headset", text: "Headset (not connected)", selected: true });
    expect(options.filter((o) => o.selected)).toHaveLength(1);
  });
  it.each([null, ""])("no saved device (%j) selects the system default; no devices at all", (saved) => {
    expect(deviceOptions([], saved)).toEqual([{ value: "", text: "System default", selected: true }]);
  });
});

describe("voiceFilesView", () => {
  const base = {
    mode: "wake" as const,
    assets_ready: true,
    downloading: false,
    reason: null as string | null,
    wake_ready: true,
    wake_note: null as string | null,
    wake_phrase: "Hey Nova",
  };
  it.each([
    ["wake, files missing", { assets_ready: false, wake_ready: false }, { shown: true, button: true, bar: false, message: "" }],
    ["wake, downloading", { assets_ready: false, downloading: true, wake_ready: false }, { shown: true, button: false, bar: true, message: "" }],
    ["wake, ready without note", {}, { shown: false, button: false, bar: false, message: "Listening for “Hey Nova”." }],
    ["wake, ready with note", { wake_note: "Quiet room works best." }, { shown: true, button: false, bar: false, message: "Quiet room works best." }],
    ["wake, reason wins", { reason: "Mic busy", wake_note: "n" }, { shown: true, button: false, bar: false, message: "Mic busy" }],
    ["handsfree with reason", { mode: "handsfree", reason: "No mic" }, { shown: true, button: false, bar: false, message: "No mic" }],
    ["handsfree, note ignored", { mode: "handsfree", wake_note: "n" }, { shown: false, button: false, bar: false, message: "" }],
    ["push with reason", { mode: "push", reason: "No mic", assets_ready: false }, { shown: false, button: false, bar: false, message: "No mic" }],
  ] as const)("%s", (_name, change, view) => {
    expect(voiceFilesView({ ...base, ...change })).toEqual(view);
  });
});
