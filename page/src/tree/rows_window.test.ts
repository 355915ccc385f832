import { describe, expect, test } from "vitest";
import {
  OVERSCAN_ROWS,
  sameShape,
  scrollTopFor,
  UNMEASURED_VISIBLE_ROWS,
  viewport,
  visibleRange,
  windowAround,
  windowMustMove,
} from "./rows_window";
import { file, folder } from "../../test/test_support";
import type { TreeRow } from "./tree_rows";

const H = 20;

describe("the viewport", () => {
  test.each([
    ["a measured body keeps its offset", 200, 400, 1000, { top: 400, height: 200 }],
    ["an unmeasured body counts a fixed number of rows", 0, 400, 1000, { top: 400, height: UNMEASURED_VISIBLE_ROWS * H }],
    ["an offset past the end of a shrunk list comes back to the end", 200, 5000, 100, { top: 100 * H - 200, height: 200 }],
    ["a list shorter than the body starts at the top", 200, 300, 5, { top: 0, height: 200 }],
  ])("%s", (_name, measured, top, count, expected) => {
    expect(viewport(measured, top, count, H)).toEqual(expected);
  });
});

describe("the rows to draw", () => {
  test.each([
    ["the top of a long list", 0, 200, 1000, [0, 10]],
    ["a part row at either edge counts", 10, 200, 1000, [0, 11]],
    ["the end of the list", 19800, 200, 1000, [990, 1000]],
    ["at least one row while there are rows", 0, 0, 1000, [0, 1]],
    ["none without rows", 0, 200, 0, [0, 0]],
  ])("visible at %s", (_name, top, height, count, range) => {
    expect(visibleRange({ top, height }, count, H)).toEqual(range);
  });

  test.each([
    ["the top keeps only the overscan below", 0, [0, 10 + OVERSCAN_ROWS]],
    ["the middle gets overscan on both sides", 500 * H, [500 - OVERSCAN_ROWS, 510 + OVERSCAN_ROWS]],
    ["the end keeps only the overscan above", 990 * H, [990 - OVERSCAN_ROWS, 1000]],
  ])("drawn at %s", (_name, top, range) => {
    expect(windowAround({ top, height: 200 }, 1000, H)).toEqual(range);
  });

  // Drawn rows 100 to 200; the viewport shows 10 rows.
  test.each([
    ["well inside", 140, false],
    ["within the slack of the top", 105, true],
    ["within the slack of the bottom", 185, true],
    ["far below", 600, true],
  ])("a viewport at row %s: the window must move %s", (_name, first, moves) => {
    expect(windowMustMove([100, 200], { top: first * H, height: 10 * H }, 1000, H)).toBe(moves);
  });

  test("edges that are the list's own need no slack", () => {
    expect(windowMustMove([0, 50], { top: 0, height: 10 * H }, 1000, H)).toBe(false);
    expect(windowMustMove([950, 1000], { top: 990 * H, height: 10 * H }, 1000, H)).toBe(false);
  });
});

describe("scrolling a row into view", () => {
  test.each([
    ["a row in view leaves the offset", 12, 200, 200],
    ["a row above scrolls up to its top", 5, 200, 100],
    ["a row below scrolls down until its bottom shows", 25, 200, 26 * H - 200],
    ["a half-hidden row at the bottom scrolls by the rest", 19, 190, 20 * H - 200],
  ])("%s", (_name, index, top, expected) => {
    expect(scrollTopFor(index, { top, height: 200 }, H)).toBe(expected);
  });
});

describe("rows of the same shape", () => {
  const a = file("a");
  const b = folder("b");
  const rows: TreeRow[] = [
    { kind: "node", node: b, depth: 0, expanded: true, loading: false },
    { kind: "more", depth: 1, parentPath: "b", count: 3 },
    { kind: "node", node: a, depth: 0, expanded: false, loading: false },
  ];
  const change = (i: number, patch: object): TreeRow[] => rows.map((r, j) => (j === i ? ({ ...r, ...patch } as TreeRow) : r));

  test.each([
    ["the same rows anew", rows.map((r) => ({ ...r })), true],
    ["one row fewer", rows.slice(1), false],
    ["another node", change(2, { node: file("a") }), false],
    ["a closed folder", change(0, { expanded: false }), false],
    ["a loading folder", change(0, { loading: true }), false],
    ["another depth", change(2, { depth: 1 }), false],
    ["another paging count", change(1, { count: 4 }), false],
    ["a paging row for a node row", [rows[0]!, rows[2]!, rows[1]!], false],
  ])("%s: %s", (_name, other, same) => {
    expect(sameShape(rows, other as TreeRow[])).toBe(same);
  });
});
