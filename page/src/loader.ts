// Loading the result tree page by page. Every answer is checked against what the state holds when it
// arrives: a page belongs only into the map it was asked for, under the generation and filter that map
// was started with, so a newer comparison, filter or reload always wins over an older answer.

import { errorMessage, STALE } from "./api";
import type { PageState } from "./state";
import type { ChildPage, DiffNode, FilterMask } from "./types";
import { buildRows, pruneSelection, rowKeys } from "./view";

export interface LoaderHooks {
  children(generation: number, id: number, filter: FilterMask): Promise<ChildPage>;
  /** Every answer, stored or not, as it arrives (the render-time measurement starts here). */
  pageArrived(): void;
  showError(message: string): void;
}

async function loadPageInto(
  state: PageState,
  hooks: LoaderHooks,
  pages: Map<string, ChildPage>,
  filter: FilterMask,
  id: number,
  relPath: string,
): Promise<void> {
  const generation = state.generation;
  if (generation === null || pages.has(relPath)) return;
  try {
    const page = await hooks.children(generation, id, filter);
    hooks.pageArrived();
    // A map that a newer load replaced meanwhile is read by nobody, so only the generation matters.
    if (state.generation === generation) pages.set(relPath, page);
  } catch (error) {
    // A failure for a map that was replaced meanwhile says nothing about the folder as shown now.
    if (state.pages !== pages) return;
    state.expanded.delete(relPath);
    const message = errorMessage(error);
    if (message !== STALE) hooks.showError(message);
  }
}

/** Loads one folder's page into the shown map, under the filter its other pages have. */
export function loadPage(state: PageState, hooks: LoaderHooks, id: number, relPath: string): Promise<void> {
  return loadPageInto(state, hooks, state.pages, state.pagesFilter, id, relPath);
}

/**
 * Drops every page and loads the root's and each open folder's again, one at a time, parents before
 * children, so the rows are complete when this returns. The filter is fixed when a round starts; when
 * it has changed by the end of the round, the round is done again, so the tree never mixes filters.
 * Returns false when a newer load took over (the state then belongs to it).
 */
export async function loadTree(state: PageState, hooks: LoaderHooks, root: DiffNode): Promise<boolean> {
  state.root = root;
  let pages: Map<string, ChildPage>;
  do {
    const filter = state.filter;
    pages = new Map();
    state.pages = pages;
    state.pagesFilter = filter;
    await loadPageInto(state, hooks, pages, filter, root.id, "");
    const queue = [""];
    for (let next = 0; next < queue.length; next += 1) {
      const page = pages.get(queue[next]!);
      if (!page) continue;
      for (const node of page.items) {
        if (state.pages !== pages) return false;
        if (!node.hasChildren || !state.expanded.has(node.relPath)) continue;
        await loadPageInto(state, hooks, pages, filter, node.id, node.relPath);
        queue.push(node.relPath);
      }
    }
    if (state.pages !== pages) return false;
  } while (state.pagesFilter !== state.filter);
  state.rows = buildRows(pages, state.expanded);
  state.selection = pruneSelection(state.selection, rowKeys(state.rows));
  return true;
}
