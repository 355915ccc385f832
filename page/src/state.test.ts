import { describe, expect, test } from "vitest";
import {
  createState,
  cursorAfterCollapse,
  cursorIndex,
  cursorNode,
  firstRowSelection,
  isIdle,
  nodeRows,
  selectedNodes,
} from "./state";
import { comparedState, selection } from "../test/test_support";
import { buildRows } from "./tree/tree_rows";

describe("the state at load", () => {
  test("has no comparison, the differences filter, the left side and nothing selected", () => {
    const state = createState();
    expect(state).toMatchObject({
      generation: null,
      root: null,
      filter: 14,
      pagesFilter: 14,
      side: "left",
      comparing: false,
      working: false,
      separator: "/",
    });
    expect(state.selection).toEqual(selection([], null, null));
    // Each page gets its own record.
    expect(createState().expanded).not.toBe(state.expanded);
  });
});

describe("derived values", () => {
  test("node rows leave out the paging row; cursor positions count it", () => {
    const state = comparedState({ selection: selection(["a.txt"], "a.txt", "a.txt") });
    expect(nodeRows(state).map((r) => r.node.relPath)).toEqual(["docs", "docs/x.txt", "docs/y.txt", "a.txt", "b.txt"]);
    expect(cursorIndex(state)).toBe(4);
    expect(cursorNode(state)?.relPath).toBe("a.txt");
  });

  test("selected keys hidden in a collapsed folder count nowhere but in the selection", () => {
    const state = comparedState({ selection: selection(["docs/x.txt", "b.txt"], "b.txt", "docs/x.txt") });
    expect(selectedNodes(state).map((n) => n.relPath)).toEqual(["docs/x.txt", "b.txt"]);
    state.expanded.delete("docs");
    state.rows = buildRows(state.pages, state.expanded);
    expect(selectedNodes(state).map((n) => n.relPath)).toEqual(["b.txt"]);
    expect(cursorIndex(state)).toBe(-1);
    expect(cursorNode(state)).toBeNull();
    expect(state.selection.keys.size).toBe(2);
  });

  test.each([
    [false, false, true],
    [true, false, false],
    [false, true, false],
    [true, true, false],
  ])("comparing %s and working %s: idle %s", (comparing, working, idle) => {
    expect(isIdle(comparingState(comparing, working))).toBe(idle);
  });

  test("the first row as the selection, or none without rows", () => {
    expect(firstRowSelection(comparedState())).toEqual(selection(["docs"], "docs", "docs"));
    expect(firstRowSelection(createState())).toEqual(selection([], null, null));
  });
});

function comparingState(comparing: boolean, working: boolean) {
  return { ...createState(), comparing, working };
}

describe("collapsing a folder", () => {
  test.each([
    ["a cursor inside comes up to the folder", "docs/x.txt", "/", "docs", "docs"],
    ["a cursor deeper inside too", "docs/sub/x.txt", "/", "docs", "docs"],
    ["the backslash separator", "docs\\x.txt", "\\", "docs", "docs"],
    ["a cursor on the folder stays", "docs", "/", "docs", "docs"],
    ["a sibling sharing the name's start stays", "docs2/x.txt", "/", "docs", "docs2/x.txt"],
    ["a cursor in a folder differing only in case stays", "Docs/x.txt", "/", "docs", "Docs/x.txt"],
    ["a cursor elsewhere stays", "b.txt", "/", "docs", "b.txt"],
  ])("%s", (_name, cursor, separator, folder, expected) => {
    const before = selection(["docs/x.txt", "b.txt"], "b.txt", cursor);
    const after = cursorAfterCollapse(before, folder, separator);
    expect(after.cursor).toBe(expected);
    // Keys and anchor stay, hidden keys included.
    expect([...after.keys]).toEqual(["docs/x.txt", "b.txt"]);
    expect(after.anchor).toBe("b.txt");
  });

  test("without a cursor nothing changes", () => {
    const before = selection(["b.txt"], "b.txt", null);
    expect(cursorAfterCollapse(before, "docs", "/")).toBe(before);
  });
});
