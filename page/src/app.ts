// The page put together: the state, the views, the flows and the listeners, built on a document that is
// handed in. Nothing happens on import; `createApp` starts the page and returns its disposer.

import { createActions, type Actions } from "./actions";
import { errorMessage, onActionProgress, onDragDrop, onProgress, type api as bridgeApi } from "./api";
import { markDropTarget, sideAtPoint } from "./dragdrop";
import { createFlows, type Flows } from "./flows";
import type { MenuAction } from "./enabling";
import {
  MENU_ACTION_COMMANDS,
  moveAim,
  moveSelection,
  moveTarget,
  type KeyPress,
  type TreeCommand,
} from "./keymap";
import { loadPrefs, savePrefs, type StorageLike } from "./prefs";
import {
  createState,
  cursorIndex,
  cursorNode,
  fieldsDiffer,
  isIdle,
  rowIndexOf,
  type CompareFields,
  type PageState,
} from "./state";
import type { CompareMode, LaunchPair, ProgressInfo, Side } from "./types";
import { buildRows, parentKey, rowKeys, selectKey } from "./view";
import { applyWords, showPathEnds, showToast, updateControls, updateStatus, writeClipboard } from "./ui/chrome";
import { confirmAction } from "./ui/confirm_dialog";
import { findElements, type Elements } from "./ui/elements";
import { wireInput } from "./ui/input";
import { ItemMenu } from "./ui/menu";
import { Tooltips } from "./ui/tooltip";
import { TreeView } from "./ui/tree_view";
import { wordsFor, type Words } from "./words";

export type Api = typeof bridgeApi;

export interface AppOptions {
  /** Publish render times for the end-to-end journeys; only automation sessions ask for it. */
  timing?: boolean;
  now?: () => number;
  /** The platform's words; by default chosen from the document's user agent. */
  words?: Readonly<Words>;
}

export interface App {
  readonly state: PageState;
  readonly els: Elements;
  /** Settles when start-up, including a comparison of the launch pair, is done. */
  readonly started: Promise<void>;
  readonly flows: Flows;
  renderAll(): void;
  renderTree(): void;
  setSide(side: Side): void;
  selectAll(): void;
  showToast(text: string, kind?: "ok" | "error"): void;
  /** Removes every listener and subscription the page made. */
  dispose(): void;
}

/** The controller's verbs that the listeners call. */
export interface Controller {
  readonly state: PageState;
  readonly els: Elements;
  readonly view: TreeView;
  readonly menu: ItemMenu;
  readonly flows: Flows;
  readonly actions: Actions;
  /** Redraws after a change of the selection or cursor and gives the tree the focus. */
  afterSelection(): void;
  setSide(side: Side): void;
  treeCommand(command: TreeCommand, press: KeyPress): void;
  menuAction(action: MenuAction): void;
  savePrefs(): void;
  /** The user changed a field of the folder form: the status line and the tree's dimming follow. */
  fieldsChanged(): void;
  /** The path fields' texts or widths changed, or one lost the focus: each shows its path's end. */
  showPathEnds(): void;
  isIdle(): boolean;
  cancelCompare(): void;
}

export type { Actions };

const NO_MODIFIERS: KeyPress = { key: "", ctrlKey: false, shiftKey: false, altKey: false };

function launchEntry(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export function createApp(doc: Document, api: Api, storage: () => StorageLike, options: AppOptions = {}): App {
  const win = doc.defaultView as Window & typeof globalThis;
  const els = findElements(doc);
  const words = options.words ?? wordsFor(win.navigator.userAgent);
  applyWords(els, words);
  const state = createState();
  const now = options.now ?? (() => win.performance.now());
  const view = new TreeView(els.main, win, {
    timing: options.timing ?? false,
    now,
    // Called only while rows are drawn, by which time the flows exist.
    moreDrawn: (parentPath) => void flows.loadMore(parentPath),
  });
  const unsubscribe: Array<() => void> = [];
  let disposed = false;

  const toast = (text: string, kind: "ok" | "error" = "ok") => showToast(doc, els, text, kind);
  const controls = () => updateControls(doc, els, state);
  const mode = (): CompareMode => (els.modeSelect.value === "content" ? "content" : "quick");
  const fields = (): CompareFields => ({
    left: els.leftInput.value,
    right: els.rightInput.value,
    mode: mode(),
    ignore: els.ignoreInput.value,
  });
  const status = () => updateStatus(els, state, fieldsDiffer(state, fields()));

  function writePrefs(): void {
    savePrefs(storage, {
      left: els.leftInput.value,
      right: els.rightInput.value,
      mode: mode(),
      ignore: els.ignoreInput.value,
      filter: state.filter,
    });
  }

  function renderTree(): void {
    // The progress view owns the central area while a comparison runs; a page arriving late must not
    // replace it.
    if (!state.root || state.comparing) return;
    state.rows = buildRows(state.pages, state.expanded);
    view.render(state);
  }

  function renderAll(): void {
    showPathEnds(doc, els);
    controls();
    status();
    if (state.comparing) view.showProgress(state.progress);
    else if (state.root) renderTree();
    else view.showStart(els.leftInput.value, els.rightInput.value);
  }

  function setSide(side: Side): void {
    if (side === state.side) return;
    state.side = side;
    renderTree();
    controls();
  }

  const menu = new ItemMenu(els.itemMenu, win, state, {
    setSide,
    focusTree: () => view.focus(),
    updateControls: controls,
  });

  const flows = createFlows(
    state,
    { startCompare: api.startCompare, children: api.children },
    {
      fields,
      focusField: (side) => (side === "left" ? els.leftInput : els.rightInput).focus(),
      showToast: toast,
      savePrefs: writePrefs,
      renderAll,
      renderTree,
      updateControls: controls,
      focusTree: () => view.focus(),
      closeMenu: () => menu.close(false),
      forgetScroll: () => view.forgetScroll(),
      pageArrived: () => view.pageArrived(),
    },
  );

  const field = (side: Side) => (side === "left" ? els.leftInput : els.rightInput);
  const actions = createActions(state, api, {
    confirm: (question) => confirmAction(els, question),
    showToast: toast,
    writeClipboard: (text) => writeClipboard(doc, text, api.clipboardText),
    field: (side) => field(side).value,
    setField: (side, value) => {
      field(side).value = value;
    },
    savePrefs: writePrefs,
    renderAll,
    updateControls: controls,
    updateStatus: status,
    focusTree: () => view.focus(),
    runCompare: () => flows.runCompare(),
    loadTree: (root) => flows.loadTree(root),
    sideAtPoint: (x, y) => sideAtPoint(doc, x, y, win.devicePixelRatio),
    markDropTarget: (side) => markDropTarget(doc, side),
  }, words);

  /** Redraws after a change of the selection or cursor and gives the tree the focus. */
  function afterSelection(): void {
    renderTree();
    controls();
    status();
    view.focus();
  }

  function selectAll(): void {
    const keys = rowKeys(state.rows);
    state.selection = {
      keys: new Set(keys),
      anchor: keys[0] ?? null,
      cursor: state.selection.cursor ?? keys[0] ?? null,
    };
    renderTree();
    controls();
    status();
  }

  function moveTo(aim: number, press: KeyPress): void {
    const target = moveTarget(state.rows, cursorIndex(state), aim);
    const row = target === null ? undefined : state.rows[target];
    if (!row || row.kind !== "node") return;
    state.selection = moveSelection(state.selection, state.rows, row.node.relPath, press);
    afterSelection();
    view.scrollToCursor(state);
  }

  function openMenuAtCursor(): void {
    const index = cursorIndex(state);
    if (index < 0) return;
    // The cursor may have been scrolled out of the drawn window; bring it back before anchoring at it.
    view.scrollToCursor(state);
    const row = view.rowElement(index);
    if (row) menu.openAt(row);
  }

  function treeCommand(command: TreeCommand, press: KeyPress): void {
    const at = cursorIndex(state);
    const cursor = cursorNode(state);
    switch (command) {
      case "copy":
      case "cut":
        void actions.clipboard(command === "cut");
        break;
      case "selectAll":
        selectAll();
        break;
      case "sideLeft":
      case "sideRight":
        setSide(command === "sideLeft" ? "left" : "right");
        break;
      case "properties":
        void actions.properties();
        break;
      case "menu":
        openMenuAtCursor();
        break;
      case "down":
      case "up":
      case "home":
      case "end":
      case "pageDown":
      case "pageUp":
        moveTo(moveAim(command, at, state.rows.length), press);
        break;
      case "toggleSelected":
        if (cursor) {
          state.selection = selectKey(state.selection, rowKeys(state.rows), cursor.relPath, {
            shift: false,
            ctrl: true,
          });
          afterSelection();
        }
        break;
      case "openOrDown":
        if (cursor?.hasChildren) {
          if (!state.expanded.has(cursor.relPath)) void flows.toggleExpand(cursor, true);
          else moveTo(at + 1, press);
        }
        break;
      case "closeOrParent":
        if (cursor) {
          if (cursor.hasChildren && state.expanded.has(cursor.relPath)) void flows.toggleExpand(cursor, false);
          else {
            const index = rowIndexOf(state.rows, parentKey(cursor.relPath, state.separator));
            if (index >= 0) moveTo(index, press);
          }
        }
        break;
      case "reveal":
        void actions.reveal();
        break;
      case "delete":
      case "deletePermanent":
        void actions.remove(command === "deletePermanent");
        break;
      case "compare":
        void flows.runCompare();
        break;
      case "copyAcross":
        void actions.copyAcross();
        break;
    }
  }

  const controller: Controller = {
    state,
    els,
    view,
    menu,
    flows,
    afterSelection,
    setSide,
    treeCommand,
    menuAction: (action) => treeCommand(MENU_ACTION_COMMANDS[action], NO_MODIFIERS),
    actions,
    savePrefs: writePrefs,
    fieldsChanged: () => {
      status();
      showPathEnds(doc, els);
    },
    showPathEnds: () => showPathEnds(doc, els),
    isIdle: () => isIdle(state),
    cancelCompare: () => void api.cancelCompare().catch(() => undefined),
  };
  unsubscribe.push(wireInput(doc, win, controller));
  unsubscribe.push(new Tooltips(doc, win).wire());

  function handleProgress(progress: ProgressInfo): void {
    state.progress = progress;
    if (state.comparing) {
      view.showProgress(progress);
      status();
    }
  }

  async function takeLaunchPair(): Promise<LaunchPair> {
    try {
      const pair: unknown = await api.takeLaunchPair();
      if (Array.isArray(pair)) return [launchEntry(pair[0]), launchEntry(pair[1])];
    } catch {
      // No launch folders: the start view asks for them.
    }
    return [null, null];
  }

  /** Keeps an unsubscribe function, or calls it at once when the page went away meanwhile. */
  function keep(stop: () => void): void {
    if (disposed) stop();
    else unsubscribe.push(stop);
  }

  async function startUp(): Promise<void> {
    const prefs = loadPrefs(storage);
    if (prefs.left !== undefined) els.leftInput.value = prefs.left;
    if (prefs.right !== undefined) els.rightInput.value = prefs.right;
    if (prefs.mode !== undefined) els.modeSelect.value = prefs.mode;
    if (prefs.ignore !== undefined) els.ignoreInput.value = prefs.ignore;
    if (prefs.filter !== undefined) state.filter = prefs.filter;

    try {
      const info = await api.appInfo();
      els.about.textContent = `${info.name} v${info.version} · ${info.copyright}`;
      doc.title = `${info.name} ${info.version}`;
      if (typeof info.pathSeparator === "string" && info.pathSeparator.length === 1) {
        state.separator = info.pathSeparator;
      }
    } catch (error) {
      toast(errorMessage(error), "error");
    }

    try {
      keep(await onProgress(handleProgress));
    } catch (error) {
      console.warn("Foldmatch: progress reports unavailable", error);
    }

    try {
      keep(await onActionProgress((info) => actions.progress(info)));
    } catch (error) {
      console.warn("Foldmatch: action progress unavailable", error);
    }

    try {
      keep(await onDragDrop((info) => actions.drag(info)));
    } catch (error) {
      console.warn("Foldmatch: drag and drop unavailable", error);
    }
    if (disposed) return;

    renderAll();

    const [left, right] = await takeLaunchPair();
    if (disposed) return;
    if (left !== null) els.leftInput.value = left;
    if (right !== null) els.rightInput.value = right;
    if (left !== null && right !== null) await flows.runCompare();
    else renderAll();
  }

  const started = startUp().catch((error: unknown) => {
    console.error("Foldmatch: start-up failed", error);
  });

  return {
    state,
    els,
    started,
    flows,
    renderAll,
    renderTree,
    setSide,
    selectAll,
    showToast: toast,
    dispose() {
      disposed = true;
      for (const stop of unsubscribe.splice(0)) stop();
    },
  };
}
