// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { markDropTarget, sideAtPoint } from "./drop_zone";

function documentWith(markup: string, hitId: string | null) {
  document.body.innerHTML = markup;
  const points: Array<[number, number]> = [];
  document.elementFromPoint = (x: number, y: number) => {
    points.push([x, y]);
    return hitId === null ? null : document.getElementById(hitId);
  };
  return points;
}

const MARKUP = `
  <div class="path-field" data-side="left"><input id="left-input"></div>
  <div class="path-field" data-side="right"><input id="right-input"></div>
  <button class="start-pane" data-pick="right"><b id="pane-title">Right folder</b></button>
  <div data-pick="left" data-side="right"><span id="both"></span></div>
  <div data-side="middle"><span id="odd"></span></div>
  <p id="elsewhere"></p>`;

describe("the side at a point", () => {
  test.each<[string, string | null, number | undefined, "left" | "right" | null]>([
    ["a path field's input counts for its field", "right-input", 1, "right"],
    ["a start pane's inner text counts for its pane", "pane-title", 1, "right"],
    ["data-side wins over data-pick on the same element", "both", 1, "right"],
    ["a value other than left or right is no side", "odd", 1, null],
    ["outside every drop zone", "elsewhere", 1, null],
    ["nothing at the point", null, 1, null],
  ])("%s", (_name, hit, ratio, side) => {
    documentWith(MARKUP, hit);
    expect(sideAtPoint(document, 10, 10, ratio)).toBe(side);
  });

  test.each<[number | undefined, [number, number]]>([
    [2, [50, 25]],
    [1.5, [200 / 3, 100 / 3]],
    [undefined, [100, 50]],
    [0, [100, 50]],
    [Number.NaN, [100, 50]],
  ])("physical pixels at a ratio of %s become CSS pixels", (ratio, point) => {
    const points = documentWith(MARKUP, "left-input");
    sideAtPoint(document, 100, 50, ratio);
    expect(points).toEqual([point]);
  });
});

describe("the drop-target mark", () => {
  test("moves with the side and is cleared by none", () => {
    documentWith(MARKUP, null);
    const marked = () =>
      [...document.querySelectorAll<HTMLElement>(".drop-target")].map((element) => element.dataset.side);
    markDropTarget(document, "left");
    expect(marked()).toEqual(["left"]);
    markDropTarget(document, "right");
    expect(marked()).toEqual(["right"]);
    markDropTarget(document, null);
    expect(marked()).toEqual([]);
  });
});
