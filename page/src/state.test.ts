import { describe, expect, test } from "vitest";
import {
  createPageStore,
  createState,
  cursorAfterCollapse,
  cursorIndex,
  cursorNode,
  firstRowSelection,
  isIdle,
  nodeRows,
  selectedNodes,
  type PageState,
} from "./state";
import { comparedState, file, page, selection } from "../test/test_support";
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

describe("the page store's rows", () => {
  const names = (state: PageState) => state.rows.map((row) => (row.kind === "node" ? row.node.relPath : "more"));

  test.each<[string, (state: PageState) => void, string[] | "same"]>([
    ["nothing the rows come from changed: the same rows", () => undefined, "same"],
    ["only the side changed: the same rows", (s) => (s.side = "right"), "same"],
    ["a folder closed", (s) => s.expanded.delete("docs"), ["docs", "a.txt", "b.txt"]],
    ["a next page appended", (s) => {
      const docs = s.pages.get("docs")!;
      s.pages.set("docs", { items: [...docs.items, file("docs/z.txt", { id: 6 })], moreCount: 1 });
    }, ["docs", "docs/x.txt", "docs/y.txt", "docs/z.txt", "more", "a.txt", "b.txt"]],
    ["a new round of pages", (s) => (s.pages = new Map([["", page([file("c.txt", { id: 7 })])]])), ["c.txt"]],
    ["a comparison runs: the last rows stay", (s) => {
      s.comparing = true;
      s.pages = new Map();
    }, "same"],
  ])("%s", (_name, change, expected) => {
    const store = createPageStore(comparedState());
    const before = store.get().rows;
    store.update(change);
    if (expected === "same") expect(store.get().rows).toBe(before);
    else expect(names(store.get())).toEqual(expected);
  });
});
