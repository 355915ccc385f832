// Small builders for the pure modules' tests: items, pages and a state holding them.

import { createState, type PageState } from "../src/state";
import type { ChildPage, DiffNode, EntryMeta, Summary } from "../src/types";
import type { Selection } from "../src/tree/selection";
import { buildRows } from "../src/tree/tree_rows";

/** What names a Windows thing in a text a Linux user reads. */
export const WINDOWS_THINGS = /Explorer|Recycle Bin|Excel|Windows|[A-Z]:\\/;

export const FILE: EntryMeta = { isDir: false, size: 10, modified: 0 };
export const DIR: EntryMeta = { isDir: true, size: 0, modified: null };
export const NO_COUNTS: Summary = { same: 0, different: 0, onlyLeft: 0, onlyRight: 0 };

export function file(relPath: string, extra: Partial<DiffNode> = {}): DiffNode {
  return {
    id: 1,
    name: relPath.split("/").pop() ?? relPath,
    relPath,
    left: FILE,
    right: FILE,
    status: "different",
    newer: null,
    error: false,
    summary: NO_COUNTS,
    hasChildren: false,
    ...extra,
  };
}

export const folder = (relPath: string, extra: Partial<DiffNode> = {}): DiffNode =>
  file(relPath, { left: DIR, right: DIR, hasChildren: true, ...extra });

export const page = (items: DiffNode[], moreCount = 0): ChildPage => ({ items, moreCount });

export function selection(keys: string[], anchor: string | null, cursor: string | null): Selection {
  return { keys: new Set(keys), anchor, cursor };
}

/**
 * A compared state: root page "docs" (open, two items and 2 more), "a.txt" only right, "b.txt";
 * rows 0 docs, 1 docs/x.txt, 2 docs/y.txt, 3 paging row, 4 a.txt, 5 b.txt.
 */
export function comparedState(extra: Partial<PageState> = {}): PageState {
  const state = createState();
  state.generation = 1;
  state.root = folder("", { id: 0 });
  state.pages = new Map([
    ["", page([folder("docs", { id: 1 }), file("a.txt", { id: 4, left: null, status: "onlyRight" }), file("b.txt", { id: 5 })])],
    ["docs", page([file("docs/x.txt", { id: 2, right: null, status: "onlyLeft" }), file("docs/y.txt", { id: 3 })], 2)],
  ]);
  state.expanded = new Set(["docs"]);
  Object.assign(state, extra);
  state.rows = buildRows(state.pages, state.expanded);
  return state;
}
