// The compare, filter and expand flows. They change the state, call the native side and tell the views
// what to redraw through a small `Ui`, so they run the same against the real document and in tests.

import { BUSY, CANCELLED, STALE, errorMessage } from "./refusals";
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
import { cursorAfterCollapse, firstRowSelection, isIdle, type CompareFields, type PageState } from "./state";
import type { ChildPage, CompareMode, CompareResult, DiffNode, FilterMask, Side, SortKey, SortOrder } from "./types";
import { emptySelection } from "./selection";
import { TEXTS } from "./texts";

export type { CompareFields };

/** What the flows ask of the views. */
export interface Ui {
  fields(): CompareFields;
  focusField(side: Side): void;
  showToast(text: string, kind?: "ok" | "error"): void;
  savePrefs(): void;
  renderAll(): void;
  renderTree(): void;
  updateControls(): void;
  focusTree(): void;
  closeMenu(): void;
  /** A new pair of folders: the tree starts again from the top. */
  forgetScroll(): void;
  /** Every `children` answer, stored or not, as it arrives (the render-time measurement starts here). */
  pageArrived(): void;
}

export interface Native {
  startCompare(left: string, right: string, mode: CompareMode, ignore: string): Promise<CompareResult>;
  children(generation: number, id: number, filter: FilterMask, offset?: number, sort?: SortOrder | null): Promise<ChildPage>;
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

export function createFlows(state: PageState, native: Native, ui: Ui): Flows {
  async function fetchPage(request: PageRequest | null): Promise<void> {
    if (request === null) return;
    try {
      const page = await native.children(request.generation, request.id, request.filter, 0, request.sort);
      ui.pageArrived();
      acceptPage(state, request, page);
    } catch (error) {
      const message = acceptFailure(state, request, errorMessage(error));
      if (message !== null) ui.showToast(message, "error");
    }
  }

  async function loadTree(root: DiffNode): Promise<boolean> {
    do {
      const pages = beginRound(state, root);
      await fetchPage(pageRequest(state, pages, root.id, ""));
      const queue = [""];
      for (let next = 0; next < queue.length; next += 1) {
        for (const node of pages.get(queue[next]!)?.items ?? []) {
          if (!ownsState(state, pages)) return false;
          if (!opensWithTree(state, node)) continue;
          await fetchPage(pageRequest(state, pages, node.id, node.relPath));
          queue.push(node.relPath);
        }
      }
      if (!ownsState(state, pages)) return false;
    } while (!roundStillValid(state));
    finishTree(state);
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
    state.compareError = null;
    state.comparing = true;
    state.progress = null;
    ui.savePrefs();
    ui.renderAll();
    try {
      const result = await native.startCompare(left, right, fields.mode, fields.ignore);
      const samePair = result.leftRoot === state.leftRoot && result.rightRoot === state.rightRoot;
      state.generation = result.generation;
      state.leftRoot = result.leftRoot;
      state.rightRoot = result.rightRoot;
      state.shownFields = { left, right, mode: fields.mode, ignore: fields.ignore };
      if (!samePair) {
        state.expanded = new Set();
        state.selection = emptySelection();
        ui.forgetScroll();
      }
      await loadTree(result.root);
      if (state.selection.cursor === null) state.selection = firstRowSelection(state);
    } catch (error) {
      const message = errorMessage(error);
      if (message === CANCELLED) ui.showToast(TEXTS.comparisonStopped);
      else {
        state.compareError = message === BUSY ? TEXTS.busy : message;
        ui.showToast(state.compareError, "error");
      }
    } finally {
      state.comparing = false;
      ui.renderAll();
      ui.focusTree();
    }
  }

  async function changeFilter(bit: number): Promise<void> {
    const next = state.filter ^ bit;
    if (next === 0) return;
    state.filter = next;
    ui.savePrefs();
    // The chips answer the click now; the pages follow when they arrive.
    ui.updateControls();
    // While a comparison or an action runs, its own load notices the new filter and loads again.
    if (state.root && isIdle(state)) {
      if (!(await loadTree(state.root))) return;
    }
    ui.renderAll();
  }

  async function changeSort(key: SortKey): Promise<void> {
    state.sort = nextSort(state.sort, key);
    ui.savePrefs();
    ui.updateControls();
    // As with the filter, a load under way notices the new order and loads again.
    if (state.root && isIdle(state)) {
      if (!(await loadTree(state.root))) return;
    }
    ui.renderAll();
  }

  async function toggleExpand(node: DiffNode, open?: boolean): Promise<void> {
    const opening = open ?? !state.expanded.has(node.relPath);
    if (opening) {
      if (!node.hasChildren) return;
      state.expanded.add(node.relPath);
      ui.renderTree();
      await fetchPage(pageRequest(state, state.pages, node.id, node.relPath));
    } else {
      state.expanded.delete(node.relPath);
      state.selection = cursorAfterCollapse(state.selection, node.relPath, state.separator);
    }
    ui.renderTree();
    ui.updateControls();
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
      const page = await native.children(request.generation, request.id, request.filter, request.offset, request.sort);
      ui.pageArrived();
      if (!acceptMorePage(state, request, page)) return;
    } catch (error) {
      const message = errorMessage(error);
      if (message !== STALE && ownsState(state, request.pages)) ui.showToast(message, "error");
      return;
    }
    ui.renderTree();
    ui.updateControls();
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
