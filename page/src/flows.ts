// The compare, filter and expand flows. They change the state, call the native side and tell the views
// what to redraw through a small `Ui`, so they run the same against the real document and in tests.

import { BUSY, CANCELLED, errorMessage } from "./api";
import { loadPage, loadTree, type LoaderHooks } from "./loader";
import { cursorAfterCollapse, firstRowSelection, isIdle, type PageState } from "./state";
import type { CompareMode, CompareResult, DiffNode, Side } from "./types";
import { emptySelection } from "./view";

export interface CompareFields {
  left: string;
  right: string;
  mode: CompareMode;
  ignore: string;
}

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
  pageArrived(): void;
}

export interface Native {
  startCompare(left: string, right: string, mode: CompareMode, ignore: string): Promise<CompareResult>;
  children: LoaderHooks["children"];
}

export interface Flows {
  runCompare(): Promise<void>;
  changeFilter(bit: number): Promise<void>;
  toggleExpand(node: DiffNode, open?: boolean): Promise<void>;
  reloadTree(root: DiffNode): Promise<boolean>;
}

export function createFlows(state: PageState, native: Native, ui: Ui): Flows {
  const hooks: LoaderHooks = {
    children: (generation, id, filter) => native.children(generation, id, filter),
    pageArrived: () => ui.pageArrived(),
    showError: (message) => ui.showToast(message, "error"),
  };

  async function runCompare(): Promise<void> {
    if (state.comparing) return;
    const fields = ui.fields();
    const left = fields.left.trim();
    const right = fields.right.trim();
    if (left === "" || right === "") {
      ui.showToast("Choose a left and a right folder first.", "error");
      ui.focusField(left === "" ? "left" : "right");
      return;
    }
    ui.closeMenu();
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
      if (!samePair) {
        state.expanded = new Set();
        state.selection = emptySelection();
        ui.forgetScroll();
      }
      await loadTree(state, hooks, result.root);
      if (state.selection.cursor === null) state.selection = firstRowSelection(state);
    } catch (error) {
      const message = errorMessage(error);
      if (message === CANCELLED) ui.showToast("Comparison stopped.");
      else if (message === BUSY) ui.showToast("Foldmatch is still busy with another task.", "error");
      else ui.showToast(message, "error");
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
      if (!(await loadTree(state, hooks, state.root))) return;
    }
    ui.renderAll();
  }

  async function toggleExpand(node: DiffNode, open?: boolean): Promise<void> {
    const opening = open ?? !state.expanded.has(node.relPath);
    if (opening) {
      if (!node.hasChildren) return;
      state.expanded.add(node.relPath);
      ui.renderTree();
      await loadPage(state, hooks, node.id, node.relPath);
    } else {
      state.expanded.delete(node.relPath);
      state.selection = cursorAfterCollapse(state.selection, node.relPath, state.separator);
    }
    ui.renderTree();
    ui.updateControls();
  }

  return {
    runCompare,
    changeFilter,
    toggleExpand,
    reloadTree: (root) => loadTree(state, hooks, root),
  };
}
