import { describe, expect, test } from "vitest";
import { folder, file as node } from "../../test/test_support";
import { buildRows, rowKeys, type TreeRow } from "./tree_rows";
import type { ChildPage, DiffNode } from "../types";

function describeRows(rows: TreeRow[]): string[] {
  return rows.map((row) =>
    row.kind === "node"
      ? `${row.node.relPath}@${row.depth}${row.expanded ? " open" : ""}${row.loading ? " loading" : ""}`
      : `more(${row.count}) of "${row.parentPath}"@${row.depth}`,
  );
}

const page = (items: DiffNode[], moreCount = 0): ChildPage => ({ items, moreCount });

describe("buildRows", () => {
  const rootPage = page([node("a"), folder("b"), node("c")], 5);

  test.each<[string, Array<[string, ChildPage]>, string[], string[]]>([
    ["no root page gives no rows", [], [], []],
    [
      "a root page of 3 items with 5 more gives 4 rows, the last a paging row at depth 0",
      [["", rootPage]],
      [],
      ["a@0", "b@0", "c@0", 'more(5) of ""@0'],
    ],
    [
      "an expanded folder without its page is loading with nothing under it",
      [["", rootPage]],
      ["b"],
      ["a@0", "b@0 open loading", "c@0", 'more(5) of ""@0'],
    ],
    [
      "an expanded folder's rows come right after it, one level deeper, with their own paging row",
      [
        ["", rootPage],
        ["b", page([node("b/x"), folder("b/y")], 2)],
      ],
      ["b"],
      ["a@0", "b@0 open", "b/x@1", "b/y@1", 'more(2) of "b"@1', "c@0", 'more(5) of ""@0'],
    ],
    [
      "a folder expanded inside a collapsed folder shows nothing",
      [
        ["", page([folder("b")])],
        ["b", page([folder("b/y")])],
        ["b/y", page([node("b/y/z")])],
      ],
      ["b/y"],
      ["b@0"],
    ],
    [
      "nested expansion goes depth first",
      [
        ["", page([folder("b"), node("c")])],
        ["b", page([folder("b/y"), node("b/z")])],
        ["b/y", page([node("b/y/q")])],
      ],
      ["b", "b/y"],
      ["b@0 open", "b/y@1 open", "b/y/q@2", "b/z@1", "c@0"],
    ],
    [
      "an item without children under the filter is never open, even when expanded and loaded",
      [
        ["", page([folder("b", { hasChildren: false })])],
        ["b", page([node("b/x")])],
      ],
      ["b"],
      ["b@0"],
    ],
    [
      "a page that lists its own folder does not loop",
      [
        ["", page([folder("b")])],
        ["b", page([folder("b")])],
      ],
      ["b"],
      ["b@0 open", "b@1 open"],
    ],
  ])("%s", (_name, pages, expanded, expected) => {
    const rows = buildRows(new Map(pages), new Set(expanded));
    expect(describeRows(rows)).toEqual(expected);
  });

  test("node rows carry the node itself and paging rows their folder's count", () => {
    const b = folder("b");
    const rows = buildRows(new Map([["", page([b], 7)]]), new Set());
    expect(rows[0]).toEqual({ kind: "node", node: b, depth: 0, expanded: false, loading: false });
    expect(rows[1]).toEqual({ kind: "more", depth: 0, parentPath: "", count: 7 });
    expect(rowKeys(rows)).toEqual(["b"]);
  });
});
