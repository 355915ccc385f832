// The page put together: the state, the views, the flows and the listeners, built on a document that is
// handed in. Nothing happens on import; `createApp` starts the page and returns its disposer.

import { createActions, type Actions } from "./actions";
import { repairedText } from "./action_texts";
import { DIFF_CONTEXT, WHOLE_FILES } from "./diff_rows";
import { canShowDiff, MENU_ACTION_COMMANDS } from "./enabling";
import { resolvedFolder } from "./format";
import { onActionProgress, onDragDrop, onProgress, type api as bridgeApi } from "./api";
import { errorMessage, STALE } from "./refusals";
import { createFlows, type Flows } from "./flows";
import {
  moveAimAmong,
  moveSelection,
  moveTarget,
  pagingRowInWay,
  type KeyPress,
  type MoveCommand,
  type TreeCommand,
} from "./keymap";
import { helpSections } from "./help_texts";
import { loadPrefs, savePrefs, type StorageLike } from "./prefs";
import { createState, cursorIndex, cursorNode, fieldsDiffer, isIdle, type CompareFields, type PageState } from "./state";
import { NO_MODIFIERS, TREE_COMMANDS, type CommandVerbs } from "./tree_commands";
import type { CompareMode, DiffNode, FileDiff, LaunchPair, ProgressInfo, Side } from "./types";
import { buildRows, rowKeys } from "./tree_rows";
import { applyWords, showPathEnds, showToast, updateControls, updateStatus, writeClipboard } from "./ui/chrome";
import { confirmAction } from "./ui/confirm_dialog";
import { SyncDialog } from "./ui/sync_dialog";
import { DiffView } from "./ui/diff_view";
import { HelpDialog } from "./ui/help_dialog";
import { findElements, type Elements } from "./ui/elements";
import { setupCompareForm } from "./ui/compare_form";
import { markDropTarget, sideAtPoint } from "./ui/drop_zone";
import { ItemMenu } from "./ui/menu";
import { setupPageRules } from "./ui/page_rules";
import { setupToolbar } from "./ui/toolbar";
import { setupTreeInput } from "./ui/tree_input";
import { Tooltips } from "./ui/tooltip";
import { TreeView } from "./ui/tree_view";
import { wordsFor, type Words } from "./words";
import { TEXTS } from "./texts";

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

export type { Actions };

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
  const controls = () => updateControls(doc, els, state, words);
  const mode = (): CompareMode => (els.modeSelect.value === "content" ? "content" : "quick");
  const fields = (): CompareFields => ({
    left: els.leftInput.value,
    right: els.rightInput.value,
    mode: mode(),
    ignore: els.ignoreInput.value,
  });
  const status = () => updateStatus(els, state, fieldsDiffer(state, fields()));

  /** The user did something next: a failed comparison's reason has had its time in the status line. */
  function acted(): void {
    if (state.compareError === null) return;
    state.compareError = null;
    status();
  }

  function writePrefs(): void {
    savePrefs(storage, {
      left: els.leftInput.value,
      right: els.rightInput.value,
      mode: mode(),
      ignore: els.ignoreInput.value,
      filter: state.filter,
      sort: state.sort,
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
    // A new comparison makes the shown files' answer one of an earlier generation.
    if (state.comparing) closeDiff(false);
    showPathEnds(doc, els);
    controls();
    status();
    if (state.comparing) view.showProgress(state.progress);
    else if (state.root) renderTree();
    else view.showStart(els.leftInput.value, els.rightInput.value);
  }

  function setSide(side: Side): void {
    acted();
    if (side === state.side) return;
    state.side = side;
    renderTree();
    controls();
    status();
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
  const syncDialog = new SyncDialog(els, words);
  const actions = createActions(state, api, {
    confirm: (question) => confirmAction(els, question),
    askSync: (question, plan) => (menu.close(false), syncDialog.ask(question, plan)),
    showToast: toast,
    writeClipboard: (text) => writeClipboard(doc, text, api.clipboardText),
    field: (side) => field(side).value,
    setField: (side, value) => {
      field(side).value = value;
      acted();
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
    state.compareError = null;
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

  /** Moves that wait for pages, in the order their keys were pressed; a move behind them waits too. */
  let moves: Promise<void> = Promise.resolve();
  let movesWaiting = 0;

  function moveBy(command: MoveCommand, press: KeyPress): void {
    if (movesWaiting === 0 && pagingRowInWay(command, state.rows, cursorIndex(state)) === null) {
      moveTo(moveAimAmong(command, state.rows, cursorIndex(state)), press);
      return;
    }
    movesWaiting += 1;
    moves = moves
      .then(() => loadAndMove(command, press))
      .catch((error: unknown) => console.error("Foldmatch: a move failed", error))
      .finally(() => {
        movesWaiting -= 1;
      });
  }

  /**
   * Loads the pages a move passes into, one after another, then moves. A load that brings nothing (it
   * failed and said so) ends the loading, and the move goes as far as the rows go; a newer comparison or
   * reload meanwhile makes the move moot.
   */
  async function loadAndMove(command: MoveCommand, press: KeyPress): Promise<void> {
    const pages = state.pages;
    for (;;) {
      const index = pagingRowInWay(command, state.rows, cursorIndex(state));
      const row = index === null ? undefined : state.rows[index];
      if (row?.kind !== "more") break;
      await flows.loadMore(row.parentPath);
      if (state.pages !== pages || state.comparing) return;
      const after = state.rows[index!];
      if (after?.kind === "more" && after.parentPath === row.parentPath && after.count === row.count) break;
    }
    moveTo(moveAimAmong(command, state.rows, cursorIndex(state)), press);
  }

  function openMenuAtCursor(): void {
    const index = cursorIndex(state);
    if (index < 0) return;
    // The cursor may have been scrolled out of the drawn window; bring it back before anchoring at it.
    view.scrollToCursor(state);
    const row = view.rowElement(index);
    if (row) menu.openAt(row);
  }

  const help = new HelpDialog(els, () =>
    helpSections(words, (command) => TREE_COMMANDS[command].pageWide === true),
  );

  function showHelp(): void {
    menu.close(false);
    help.open();
  }

  /** The item the differences view shows, with the generation its answer belongs to. */
  let diffItem: { node: DiffNode; generation: number } | null = null;

  async function fetchDiff(context: number): Promise<FileDiff | null> {
    const item = diffItem;
    if (item === null) return null;
    try {
      const diff = await api.fileDiff(item.generation, item.node.id, context === DIFF_CONTEXT ? undefined : context);
      return diffItem === item ? diff : null;
    } catch (error) {
      const message = errorMessage(error);
      toast(message === STALE ? TEXTS.diffStale : message, "error");
      return null;
    }
  }

  const diffView = new DiffView(els.diffView, win, {
    back: () => closeDiff(true),
    wholeFiles: () => fetchDiff(WHOLE_FILES),
  });

  async function showDiff(): Promise<void> {
    acted();
    const node = cursorNode(state);
    if (!node || !canShowDiff(state) || state.generation === null) return;
    menu.close(false);
    const item = { node, generation: state.generation };
    diffItem = item;
    const diff = await fetchDiff(DIFF_CONTEXT);
    if (diff === null || diffItem !== item || state.generation !== item.generation || state.comparing) return;
    const path = (side: Side) => {
      const root = resolvedFolder(side === "left" ? state.leftRoot : state.rightRoot, state.separator);
      return root.endsWith(state.separator) ? root + node.relPath : `${root}${state.separator}${node.relPath}`;
    };
    els.main.hidden = true;
    diffView.show({ left: path("left"), right: path("right") }, diff);
  }

  /** Gives the central area back to the tree, whose cursor and scrolling were left as they were. */
  function closeDiff(focusTree: boolean): void {
    diffItem = null;
    if (!diffView.isOpen()) return;
    diffView.hide();
    els.main.hidden = false;
    if (focusTree) view.focus();
  }

  const verbs: CommandVerbs = {
    state,
    actions,
    flows,
    selectAll,
    setSide,
    openMenuAtCursor,
    moveTo,
    moveBy,
    afterSelection,
    showHelp,
    showDiff: () => void showDiff(),
  };

  function treeCommand(command: TreeCommand, press: KeyPress): void {
    TREE_COMMANDS[command].run(verbs, press);
  }

  /** Compares unless something runs: a file action that runs holds its own reload of the tree. */
  function compareWhenIdle(): void {
    if (isIdle(state)) void flows.runCompare();
  }

  const pathEnds = () => showPathEnds(doc, els);

  /** A side button was clicked, in the toolbar or in the item menu. */
  function chooseSide(side: Side): void {
    setSide(side);
    if (menu.isOpen()) menu.update();
  }

  unsubscribe.push(
    setupCompareForm(els, {
      submit: () => {
        if (state.comparing) void api.cancelCompare().catch(() => undefined);
        else if (state.working) actions.stop();
        else void flows.runCompare();
      },
      compareWhenIdle,
      savePrefs: writePrefs,
      fieldsChanged: () => {
        state.compareError = null;
        status();
        pathEnds();
      },
      showPathEnds: pathEnds,
      pickFolder: (side) => void actions.pickFolder(side),
      swap: () => void actions.swap(),
    }),
    setupToolbar(els, {
      changeFilter: (bit) => (acted(), void flows.changeFilter(bit)),
      chooseSide,
      reveal: () => (acted(), void actions.reveal()),
      showDiff: () => void showDiff(),
      copyAcross: () => (acted(), void actions.copyAcross()),
      sync: () => (acted(), void actions.sync()),
      remove: (permanent) => (acted(), void actions.remove(permanent)),
      report: () => (acted(), void actions.report()),
    }),
    setupTreeInput(els.main, state, {
      isTree: (target) => view.isTree(target),
      scrolled: (target) => view.scrolled(target, state),
      pickFolder: (side) => void actions.pickFolder(side),
      loadMore: (relPath) => void flows.loadMore(relPath),
      toggleExpand: (node) => void flows.toggleExpand(node),
      sortBy: (key) => (acted(), void flows.changeSort(key)),
      afterSelection,
      openMenu: (x, y) => menu.open(x, y),
      closeMenu: () => menu.close(false),
      reveal: () => void actions.reveal(),
      treeCommand,
    }),
    menu.wire({ chooseSide, run: (action) => treeCommand(MENU_ACTION_COMMANDS[action], NO_MODIFIERS) }),
    setupPageRules(doc, win, {
      isTree: (target) => view.isTree(target),
      isPageWide: (command) => TREE_COMMANDS[command].pageWide === true,
      runPageWide: (command) => {
        const entry = TREE_COMMANDS[command];
        if (isIdle(state) || entry.whileBusy === true) entry.run(verbs, NO_MODIFIERS);
      },
      resized: () => {
        view.follow(state);
        pathEnds();
      },
    }),
    new Tooltips(doc, win).wire(),
    diffView.wire(),
    help.wire(),
  );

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
    if (prefs.sort) state.sort = prefs.sort;

    try {
      const info = await api.appInfo();
      els.about.textContent = `${info.name} v${info.version} · ${info.copyright}`;
      doc.title = `${info.name} ${info.version}`;
      if (typeof info.pathSeparator === "string" && info.pathSeparator.length === 1) {
        state.separator = info.pathSeparator;
      }
      if (Array.isArray(info.repaired) && info.repaired.length > 0) {
        toast(repairedText(info.repaired), "error");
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
