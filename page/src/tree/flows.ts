// The compare, filter and expand flows. They change the state through the store, whose components
// redraw, call the native side, and ask the rest of the page through a small `Ui`, so they run the same
// against the real document and in tests.

import { BUSY, CANCELLED, STALE, errorMessage } from "../refusals";
import {
  acceptFailure,
  acceptPage,
  acceptMorePage,
  beginRound,
  finishTree,
  morePageRequest,
  nextSort,
  opensWithTree,
  ownsState,
  pageRequest,
  roundStillValid,
  type MorePageRequest,
  type PageRequest,
} from "./loader";
import { cursorAfterCollapse, firstRowSelection, isIdle, type CompareFields, type PageStore } from "../state";
import type { ChildPage, CompareMode, CompareResult, DiffNode, FilterMask, Side, SortKey, SortOrder } from "../types";
import { emptySelection } from "./selection";
import { TEXTS } from "../texts";

export type { CompareFields };

/** What the flows ask of the views. */
export interface Ui {
  fields(): CompareFields;
  focusField(side: Side): void;
  showToast(text: string, kind?: "ok" | "error"): void;
  savePrefs(): void;
  focusTree(): void;
  closeMenu(): void;
  /** A new pair of folders: the tree starts again from the top. */
  forgetScroll(): void;
  /** Scrolls the cursor's row into view, as after the rows came back in a new order. */
  showCursor(): void;
  /** Every `children` answer, stored or not, as it arrives (the render-time measurement starts here). */
  pageArrived(): void;
  /** A comparison's tree is shown (the content check starts after a quick one). */
  compared?(generation: number, mode: CompareMode): void;
}

export interface Native {
  startCompare(left: string, right: string, mode: CompareMode, ignore: string): Promise<CompareResult>;
  children(
    generation: number,
    id: number,
    filter: FilterMask,
    offset?: number,
    sort?: SortOrder | null,
    name?: string,
  ): Promise<ChildPage>;
}

export interface Flows {
  runCompare(): Promise<void>;
  changeFilter(bit: number): Promise<void>;
  /** A click on the header of the column `key`: sorts by it, or turns its order round. */
  changeSort(key: SortKey): Promise<void>;
  toggleExpand(node: DiffNode, open?: boolean): Promise<void>;
  /**
   * Loads the next page of the folder at `relPath` ("" for the root) behind its paging row; one call
   * per folder at a time, however often the row is drawn or clicked meanwhile.
   */
  loadMore(relPath: string): Promise<void>;
  /**
   * Drops every page and loads the root's and each open folder's again, one at a time, parents before
   * children, so the rows are complete when it returns. When the filter changed by the end of a round,
   * the round is done again, so the tree never mixes filters. False when a newer load took over (the
   * state then belongs to it).
   */
  loadTree(root: DiffNode): Promise<boolean>;
}

export function createFlows(store: PageStore, native: Native, ui: Ui): Flows {
  const state = store.get();

  /** Stores one page of a load; the load's caller shows the outcome. */
  async function fetchPage(request: PageRequest | null): Promise<void> {
    if (request === null) return;
    try {
      const page = await native.children(request.generation, request.id, request.filter, 0, request.sort, request.find);
      ui.pageArrived();
      store.stage((s) => acceptPage(s, request, page));
    } catch (error) {
      const message = store.stage((s) => acceptFailure(s, request, errorMessage(error)));
      if (message !== null) ui.showToast(message, "error");
    }
  }

  async function loadTree(root: DiffNode): Promise<boolean> {
    do {
      const pages = store.stage((s) => beginRound(s, root));
      await fetchPage(pageRequest(state, pages, root.id, ""));
      const queue = [""];
      for (let next = 0; next < queue.length; next += 1) {
        for (const node of pages.get(queue[next]!)?.items ?? []) {
          if (!ownsState(state, pages)) return false;
          if (!opensWithTree(state, node)) continue;
          // A find opens the folders that hold its matches as the user would.
          store.stage((s) => s.expanded.add(node.relPath));
          await fetchPage(pageRequest(state, pages, node.id, node.relPath));
          queue.push(node.relPath);
        }
      }
      if (!ownsState(state, pages)) return false;
    } while (!roundStillValid(state));
    store.stage(finishTree);
    return true;
  }

  async function runCompare(): Promise<void> {
    if (state.comparing) return;
    const fields = ui.fields();
    const left = fields.left.trim();
    const right = fields.right.trim();
    if (left === "" || right === "") {
      ui.showToast(TEXTS.chooseFoldersFirst, "error");
      ui.focusField(left === "" ? "left" : "right");
      return;
    }
    ui.closeMenu();
    ui.savePrefs();
    store.update((s) => {
      s.compareError = null;
      s.comparing = true;
      s.progress = null;
    });
    try {
      const result = await native.startCompare(left, right, fields.mode, fields.ignore);
      const samePair = result.leftRoot === state.leftRoot && result.rightRoot === state.rightRoot;
      store.stage((s) => {
        s.generation = result.generation;
        s.leftRoot = result.leftRoot;
        s.rightRoot = result.rightRoot;
        s.shownFields = { left, right, mode: fields.mode, ignore: fields.ignore };
        if (!samePair) {
          s.expanded = new Set();
          if (s.expandedBeforeFind !== null) s.expandedBeforeFind = new Set();
          s.selection = emptySelection();
        }
      });
      if (!samePair) ui.forgetScroll();
      await loadTree(result.root);
      store.stage((s) => {
        if (s.selection.cursor === null) s.selection = firstRowSelection(s);
      });
      ui.compared?.(result.generation, fields.mode);
    } catch (error) {
      const message = errorMessage(error);
      if (message === CANCELLED) ui.showToast(TEXTS.comparisonStopped);
      else {
        const reason = message === BUSY ? TEXTS.busy : message;
        store.stage((s) => (s.compareError = reason));
        ui.showToast(reason, "error");
      }
    } finally {
      store.update((s) => (s.comparing = false));
      ui.focusTree();
    }
  }

  async function changeFilter(bit: number): Promise<void> {
    const next = state.filter ^ bit;
    if (next === 0) return;
    store.stage((s) => (s.filter = next));
    ui.savePrefs();
    // The chips answer the click now; the pages follow when they arrive.
    store.update(() => undefined);
    // While a comparison or an action runs, its own load notices the new filter and loads again.
    if (state.root && isIdle(state)) {
      if (!(await loadTree(state.root))) return;
    }
    store.update(() => undefined);
  }

  async function changeSort(key: SortKey): Promise<void> {
    store.stage((s) => (s.sort = nextSort(s.sort, key)));
    ui.savePrefs();
    store.update(() => undefined);
    // As with the filter, a load under way notices the new order and loads again.
    if (state.root && isIdle(state)) {
      if (!(await loadTree(state.root))) return;
    }
    store.update(() => undefined);
    // The new order puts the cursor's row elsewhere; the user follows the row, not the scroll offset.
    ui.showCursor();
  }

  async function toggleExpand(node: DiffNode, open?: boolean): Promise<void> {
    const opening = open ?? !state.expanded.has(node.relPath);
    if (opening) {
      if (!node.hasChildren) return;
      store.update((s) => s.expanded.add(node.relPath));
      await fetchPage(pageRequest(state, state.pages, node.id, node.relPath));
      store.update(() => undefined);
    } else {
      store.update((s) => {
        s.expanded.delete(node.relPath);
        s.selection = cursorAfterCollapse(s.selection, node.relPath, s.separator);
      });
    }
  }

  /** The loads of next pages under way, by folder, per map of pages. */
  const loadingMore = new WeakMap<Map<string, ChildPage>, Map<string, Promise<void>>>();

  function folderId(relPath: string): number | undefined {
    if (relPath === "") return state.root?.id;
    for (const row of state.rows) if (row.kind === "node" && row.node.relPath === relPath) return row.node.id;
    return undefined;
  }

  async function loadMore(relPath: string): Promise<void> {
    const id = folderId(relPath);
    const request = id === undefined ? null : morePageRequest(state, id, relPath);
    if (request === null) return;
    let loading = loadingMore.get(request.pages);
    if (!loading) loadingMore.set(request.pages, (loading = new Map()));
    // A second caller waits for the load under way instead of asking again.
    const running = loading.get(relPath);
    if (running) return running;
    const load = loadNextPage(request);
    loading.set(relPath, load);
    try {
      await load;
    } finally {
      loading.delete(relPath);
    }
  }

  async function loadNextPage(request: MorePageRequest): Promise<void> {
    try {
      const page = await native.children(
        request.generation,
        request.id,
        request.filter,
        request.offset,
        request.sort,
        request.find,
      );
      ui.pageArrived();
      if (!store.stage((s) => acceptMorePage(s, request, page))) return;
    } catch (error) {
      const message = errorMessage(error);
      if (message !== STALE && ownsState(state, request.pages)) ui.showToast(message, "error");
      return;
    }
    store.update(() => undefined);
  }

  return {
    runCompare,
    changeFilter,
    changeSort,
    toggleExpand,
    loadTree,
    loadMore,
  };
}
