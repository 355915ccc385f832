// The page's one state record and the values derived from it. No document, no native calls: the flows
// and the views read and change the record, and everything here is a plain function of it.

import type { ActionProgress, ChildPage, CompareMode, DiffNode, FilterMask, ProgressInfo, RecentPair, Side, SortOrder, SyncFrom } from "./types";
import { FILTER_DIFFERENCES } from "./nodes";
import { emptySelection, type Selection } from "./tree/selection";
import { createStore, type Store } from "./store";
import { buildRows, type TreeRow } from "./tree/tree_rows";
import type { VerifyState } from "./verify/verify";

export type NodeRow = Extract<TreeRow, { kind: "node" }>;

/** What the folder form holds: the two paths, the mode and the ignore text. */
export interface CompareFields {
  left: string;
  right: string;
  mode: CompareMode;
  ignore: string;
}

export interface PageState {
  generation: number | null;
  root: DiffNode | null;
  leftRoot: string;
  rightRoot: string;
  /** Keyed by the folder's relPath; "" is the root's own page. */
  pages: Map<string, ChildPage>;
  /** The filter every page in `pages` was fetched with, which `filter` may have left behind. */
  pagesFilter: FilterMask;
  /** The order every page in `pages` was fetched in, which `sort` may have left behind. */
  pagesSort: SortOrder | null;
  /** The find by name asked for; "" for none. */
  find: string;
  /** The find every page in `pages` was fetched with, which `find` may have left behind. */
  pagesFind: string;
  /** How many items the shown find matched; null without a find or before its answer. */
  findCount: number | null;
  /** The folders that were open before a find opened its own; null while no find is shown. */
  expandedBeforeFind: Set<string> | null;
  expanded: Set<string>;
  selection: Selection;
  side: Side;
  filter: FilterMask;
  /** The column order chosen in the header; null keeps the comparison's own order. */
  sort: SortOrder | null;
  /** The direction of the last synchronization run, remembered with the preferences; null before any. */
  syncFrom: SyncFrom | null;
  comparing: boolean;
  progress: ProgressInfo | null;
  working: boolean;
  /** The running copy or delete: its status text and latest progress report; null while none runs. */
  activity: { text: string; progress: ActionProgress | null } | null;
  rows: TreeRow[];
  /** Separator inside relPaths, as the native side reports it; "/" until it has answered. */
  separator: string;
  /** The form's fields that started the comparison shown, paths trimmed; null before the first. */
  shownFields: CompareFields | null;
  /**
   * Why the last comparison failed, kept for the status line until the user does something next: a
   * toast alone is gone before a user back from elsewhere has read it.
   */
  compareError: string | null;
  /** The recent comparisons, newest first, as the native side last listed them. */
  recentPairs: RecentPair[];
  /** The background content check of the quick comparison shown; null after a content comparison. */
  verify: VerifyState | null;
}

export function createState(): PageState {
  return {
    generation: null,
    root: null,
    leftRoot: "",
    rightRoot: "",
    pages: new Map(),
    pagesFilter: FILTER_DIFFERENCES,
    pagesSort: null,
    find: "",
    pagesFind: "",
    findCount: null,
    expandedBeforeFind: null,
    expanded: new Set(),
    selection: emptySelection(),
    side: "left",
    filter: FILTER_DIFFERENCES,
    sort: null,
    syncFrom: null,
    comparing: false,
    progress: null,
    working: false,
    activity: null,
    rows: [],
    separator: "/",
    shownFields: null,
    compareError: null,
    recentPairs: [],
    verify: null,
  };
}

export function nodeRows(state: PageState): NodeRow[] {
  return state.rows.filter((row): row is NodeRow => row.kind === "node");
}

/** Selected items in row order; keys hidden inside a collapsed folder are not among them. */
export function selectedNodes(state: PageState): DiffNode[] {
  return nodeRows(state)
    .filter((row) => state.selection.keys.has(row.node.relPath))
    .map((row) => row.node);
}

/** Position of the node row keyed `key` among all rows (paging rows counted), or -1. */
export function rowIndexOf(rows: readonly TreeRow[], key: string | null): number {
  if (key === null) return -1;
  return rows.findIndex((row) => row.kind === "node" && row.node.relPath === key);
}

export function cursorIndex(state: PageState): number {
  return rowIndexOf(state.rows, state.selection.cursor);
}

export function cursorNode(state: PageState): DiffNode | null {
  const row = state.rows[cursorIndex(state)];
  return row && row.kind === "node" ? row.node : null;
}

export function isIdle(state: PageState): boolean {
  return !state.comparing && !state.working;
}

/** Whether `relPath` lies below `folder`; compared byte for byte, as relPaths of one comparison are. */
export function isInside(relPath: string, folder: string, separator: string): boolean {
  return separator !== "" && relPath.startsWith(folder + separator);
}

/**
 * The selection once `folder` is collapsed: a cursor hidden inside it comes up to the folder, so the
 * keys and the menu keep a row to act on; the selected keys stay, hidden, as they were.
 */
export function cursorAfterCollapse(selection: Selection, folder: string, separator: string): Selection {
  const cursor = selection.cursor;
  if (cursor === null || !isInside(cursor, folder, separator)) return selection;
  return { ...selection, cursor: folder };
}

/** The first node row as the whole selection, or nothing when there is no node row. */
export function firstRowSelection(state: PageState): Selection {
  const key = nodeRows(state)[0]?.node.relPath;
  return key === undefined ? emptySelection() : { keys: new Set([key]), anchor: key, cursor: key };
}

/**
 * Whether the tree shown answers other fields than the form holds now, so that it must not pass for
 * their result. Paths count trimmed, as a comparison takes them; the ignore text counts as it is.
 */
export function fieldsDiffer(state: PageState, fields: CompareFields): boolean {
  const shown = state.shownFields;
  if (state.comparing || !state.root || !shown) return false;
  return (
    shown.left !== fields.left.trim() ||
    shown.right !== fields.right.trim() ||
    shown.mode !== fields.mode ||
    shown.ignore !== fields.ignore
  );
}

export type PageStore = Store<PageState>;

/**
 * The page's store. The rows follow the pages and the open folders at each update, except while a
 * comparison runs: the progress view stands in for the tree then, and the last rows stay until it ends.
 */
export function createPageStore(state: PageState = createState()): PageStore {
  // What the rows were last built from; the maps change in place, so their sizes count too.
  let built: { pages: PageState["pages"]; expanded: Set<string>; shape: string } | null = null;
  const shape = (s: PageState) => {
    let items = 0;
    for (const page of s.pages.values()) items += page.items.length * 2 + page.moreCount;
    return `${s.pages.size}/${items}/${[...s.expanded].join("\0")}`;
  };
  // The rows of a state handed in are taken to be those of its pages.
  built = { pages: state.pages, expanded: state.expanded, shape: shape(state) };
  return createStore(state, (s) => {
    if (!s.root || s.comparing) return;
    const now = shape(s);
    if (built && built.pages === s.pages && built.expanded === s.expanded && built.shape === now) return;
    s.rows = buildRows(s.pages, s.expanded);
    built = { pages: s.pages, expanded: s.expanded, shape: now };
  });
}
