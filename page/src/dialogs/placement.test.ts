import { describe, expect, test } from "vitest";
import { placeMenu, placeTooltip } from "./placement";

describe("placeMenu", () => {
  test.each([
    ["opens leftwards and upwards near the bottom right corner", [1000, 700, 230, 300, 1200, 800], { left: 770, top: 400 }],
    ["in a viewport 100 pixels high the top is clamped to the margin", [1000, 700, 230, 300, 1200, 100], { left: 770, top: 4 }],
    ["opens at the point when it fits", [10, 20, 230, 300, 1200, 800], { left: 10, top: 20 }],
    ["ending exactly at the margin still fits", [966, 496, 230, 300, 1200, 800], { left: 966, top: 496 }],
    ["one pixel further opens the other way", [967, 497, 230, 300, 1200, 800], { left: 737, top: 197 }],
    ["flipped past the left edge it is clamped to the margin", [200, 40, 230, 300, 300, 350], { left: 4, top: 40 }],
    ["a menu wider than the viewport keeps its start visible", [50, 50, 500, 100, 400, 800], { left: 4, top: 50 }],
  ] as const)("%s", (_name, [x, y, w, h, vw, vh], expected) => {
    expect(placeMenu(x, y, w, h, vw, vh)).toEqual(expected);
  });
});

describe("placing a tooltip", () => {
  // A 200 x 40 tooltip in an 800 x 500 window.
  test.each([
    ["below and right of the pointer", 100, 100, { left: 100, top: 120 }],
    ["above the pointer when there is no room below", 100, 460, { left: 100, top: 412 }],
    ["pulled in from the right edge", 700, 100, { left: 596, top: 120 }],
    ["pulled in from the left edge", -10, 100, { left: 4, top: 120 }],
    ["at the bottom right corner", 799, 499, { left: 596, top: 451 }],
  ])("%s", (_name, x, y, place) => {
    expect(placeTooltip(x, y, 200, 40, 800, 500)).toEqual(place);
  });

  test("one larger than the window starts at its top left margin", () => {
    expect(placeTooltip(300, 300, 900, 600, 800, 500)).toEqual({ left: 4, top: 4 });
  });
});
