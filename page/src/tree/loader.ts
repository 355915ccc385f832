// The rules of loading the result tree page by page, without the waiting: which page to ask for, whether
// an answer still belongs when it arrives, and when a load is complete. A page belongs only into the map
// it was asked for, under the generation it was asked with, so a newer comparison, filter or reload
// always wins over an older answer. The flows do the asking (flows.ts).

import { STALE } from "../refusals";
import type { PageState } from "../state";
import type { ChildPage, DiffNode, FilterMask, SortKey, SortOrder } from "../types";
import { pruneSelection } from "./selection";
import { buildRows, rowKeys } from "./tree_rows";

/** One `children` call: the map its answer goes into, and what it was asked with. */
export interface PageRequest {
  readonly pages: Map<string, ChildPage>;
  readonly generation: number;
  readonly filter: FilterMask;
  readonly sort: SortOrder | null;
  /** The find by name; "" for none. */
  readonly find: string;
  readonly id: number;
  readonly relPath: string;
}

/** A call for a folder's page into `pages`; null without a comparison or when the page is loaded. */
export function pageRequest(
  state: PageState,
  pages: Map<string, ChildPage>,
  id: number,
  relPath: string,
): PageRequest | null {
  if (state.generation === null || pages.has(relPath)) return null;
  // The shown map is filled under the filter and order it was started with, whatever the chips and the
  // header say meanwhile.
  return {
    pages,
    generation: state.generation,
    filter: state.pagesFilter,
    sort: state.pagesSort,
    find: state.pagesFind,
    id,
    relPath,
  };
}

/** A call for the next page of a folder, from where its loaded items end. */
export interface MorePageRequest extends PageRequest {
  readonly offset: number;
}

/**
 * The call that loads the items beyond a folder's loaded ones into the shown map; null without a
 * comparison or when nothing lies beyond them.
 */
export function morePageRequest(state: PageState, id: number, relPath: string): MorePageRequest | null {
  const loaded = state.pages.get(relPath);
  if (state.generation === null || !loaded || loaded.moreCount === 0) return null;
  return {
    pages: state.pages,
    generation: state.generation,
    filter: state.pagesFilter,
    // The offset counts in the order the loaded items came in; a next page in another would skip or repeat.
    sort: state.pagesSort,
    find: state.pagesFind,
    id,
    relPath,
    offset: loaded.items.length,
  };
}

/**
 * Appends a next page to its folder's items. Refused when a newer comparison or load came meanwhile,
 * or when the folder's items are no longer the ones the offset was counted on.
 */
export function acceptMorePage(state: PageState, request: MorePageRequest, page: ChildPage): boolean {
  if (state.generation !== request.generation || !ownsState(state, request.pages)) return false;
  const loaded = request.pages.get(request.relPath);
  if (!loaded || loaded.items.length !== request.offset) return false;
  request.pages.set(request.relPath, { items: loaded.items.concat(page.items), moreCount: page.moreCount });
  return true;
}

/**
 * Stores an answer unless a newer comparison came meanwhile. A map that a newer load replaced is read
 * by nobody, so storing into it is harmless; only the generation matters.
 */
export function acceptPage(state: PageState, request: PageRequest, page: ChildPage): boolean {
  if (state.generation !== request.generation) return false;
  request.pages.set(request.relPath, page);
  return true;
}

/**
 * A failed call closes its folder again while its map is the one shown; returns the message to show,
 * or null (a stale answer, or one about a map replaced meanwhile, says nothing about the folder now).
 */
export function acceptFailure(state: PageState, request: PageRequest, message: string): string | null {
  if (state.pages !== request.pages) return null;
  state.expanded.delete(request.relPath);
  return message === STALE ? null : message;
}

/** Starts a round of loading the tree: every page is dropped, and the filter and order are fixed for the round. */
export function beginRound(state: PageState, root: DiffNode): Map<string, ChildPage> {
  state.root = root;
  state.pages = new Map();
  state.pagesFilter = state.filter;
  state.pagesSort = state.sort;
  state.pagesFind = state.find;
  return state.pages;
}

/** Whether a load of `pages` still owns the state: no newer round replaced its map. */
export function ownsState(state: PageState, pages: Map<string, ChildPage>): boolean {
  return state.pages === pages;
}

/** The most folders a find opens by itself, so that a find that matches everywhere stays quick. */
export const FIND_OPEN_LIMIT = 100;

/**
 * Whether an item's page is to be loaded with its folder's: it has children and the user opened it, or
 * a find is shown and the folder holds matches (each find opens up to FIND_OPEN_LIMIT of them).
 */
export function opensWithTree(state: PageState, node: DiffNode): boolean {
  if (!node.hasChildren) return false;
  if (state.expanded.has(node.relPath)) return true;
  return state.pagesFind !== "" && state.expanded.size < FIND_OPEN_LIMIT;
}

export function sameSort(a: SortOrder | null, b: SortOrder | null): boolean {
  return a === null || b === null ? a === b : a.key === b.key && a.descending === b.descending;
}

/** Whether the round's filter and order are still the chosen ones; if not, the tree must be loaded again. */
export function roundStillValid(state: PageState): boolean {
  return state.pagesFilter === state.filter && sameSort(state.pagesSort, state.sort) && state.pagesFind === state.find;
}

/** The order after a click on a column's header: ascending first, then the other way at each click. */
export function nextSort(current: SortOrder | null, key: SortKey): SortOrder {
  if (current !== null && current.key === key) return { key, descending: !current.descending };
  return { key, descending: false };
}

/** The loaded tree's rows, with the selection pruned to them. */
export function finishTree(state: PageState): void {
  state.findCount = state.pagesFind === "" ? null : (state.pages.get("")?.matchCount ?? null);
  state.rows = buildRows(state.pages, state.expanded);
  state.selection = pruneSelection(state.selection, rowKeys(state.rows));
}
