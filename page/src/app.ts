// The page put together: the store, the components and the controllers, built on a document that is
// handed in and connected here. Nothing happens on import; `createApp` starts the page and returns its
// disposer.

import { createActions, type ActionUi, type Actions } from "./actions/actions";
import { markDropTarget, sideAtPoint } from "./actions/drop_zone";
import { MENU_ACTION_COMMANDS } from "./actions/enabling";
import { mountToolbar } from "./actions/toolbar";
import type { api as bridgeApi } from "./api";
import { confirmAction } from "./dialogs/confirm_dialog";
import { HelpDialog } from "./dialogs/help_dialog";
import { helpSections } from "./dialogs/help_texts";
import { ItemMenu } from "./dialogs/menu";
import { createDiffController } from "./diff/diff_controller";
import { setupFind } from "./find/find";
import type { FindField } from "./find/find_field";
import type { KeyPress, TreeCommand } from "./keymap";
import { savePrefs, type StorageLike } from "./prefs";
import { startUp } from "./start_up";
import { mountRecent } from "./recent/recent_menu";
import { createPageStore, isIdle, type CompareFields, type PageState, type PageStore } from "./state";
import { SyncDialog } from "./sync/sync_dialog";
import { createFlows, type Flows } from "./tree/flows";
import { createVerify } from "./verify/verify_controller";
import { mountMainView } from "./tree/main_view";
import { NO_MODIFIERS, TREE_COMMANDS, type CommandVerbs } from "./tree/tree_commands";
import { createTreeController, type TreeController } from "./tree/tree_controller";
import { setupTreeInput } from "./tree/tree_input";
import { TreeView } from "./tree/tree_view";
import type { CompareMode, Side } from "./types";
import {
  applyWords,
  mountControls,
  mountStatusLine,
  showPathEnds,
  showToast,
  writeClipboard,
  type ToastOffer,
} from "./ui/chrome";
import { setupCompareForm } from "./ui/compare_form";
import { findElements, type Elements } from "./ui/elements";
import { setupPageRules } from "./ui/page_rules";
import { Tooltips } from "./ui/tooltip";
import { RecentActionsDialog } from "./undo/recent_dialog";
import { createUndo, type Undo } from "./undo/undo";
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
  /** Lets every component redraw, as after a change made to the state from outside (tests). */
  redraw(): void;
  setSide(side: Side): void;
  selectAll(): void;
  showToast(text: string, kind?: "ok" | "error", offer?: ToastOffer): void;
  /** Removes every listener and subscription the page made. */
  dispose(): void;
}

export type { Actions };

/** The folder form's fields, which the DOM holds rather than the state. */
function formFields(els: Elements): CompareFields {
  const mode: CompareMode = els.modeSelect.value === "content" ? "content" : "quick";
  return { left: els.leftInput.value, right: els.rightInput.value, mode, ignore: els.ignoreInput.value };
}

/** The small services of the document that several parts share. */
function pageTools(doc: Document, els: Elements, store: PageStore, storage: () => StorageLike) {
  const fields = () => formFields(els);
  const state = store.get();
  return {
    toast: (text: string, kind: "ok" | "error" = "ok", offer?: ToastOffer) => showToast(doc, els, text, kind, offer),
    fields,
    writePrefs: () => savePrefs(storage, { ...fields(), filter: state.filter, sort: state.sort, syncFrom: state.syncFrom }),
    pathEnds: () => showPathEnds(doc, els),
    field: (side: Side) => (side === "left" ? els.leftInput : els.rightInput),
    /** Fills the form as a person would, the last comparison's failure no longer current. */
    setFields: (to: CompareFields) => {
      els.leftInput.value = to.left;
      els.rightInput.value = to.right;
      els.modeSelect.value = to.mode;
      els.ignoreInput.value = to.ignore;
      store.update((s) => (s.compareError = null));
    },
  };
}

type Tools = ReturnType<typeof pageTools>;

/** The parts `createApp` builds, as the listeners are connected to them. */
interface Parts {
  doc: Document;
  win: Window & typeof globalThis;
  els: Elements;
  api: Api;
  store: PageStore;
  words: Readonly<Words>;
  tools: Tools;
  view: TreeView;
  menu: ItemMenu;
  flows: Flows;
  tree: TreeController;
  actions: Actions;
  status: { redraw(): void };
  verbs: CommandVerbs;
  undo: Undo;
  find: FindField;
}

function actionUi(parts: Omit<Parts, "actions" | "verbs" | "status" | "tree" | "words" | "find">, words: Readonly<Words>): ActionUi {
  const { doc, win, els, api, store, tools, view, menu, flows, undo } = parts;
  const syncDialog = new SyncDialog(els, words);
  return {
    confirm: (question) => confirmAction(els, question),
    askSync: (question, plan) => (menu.close(false), syncDialog.ask(question, plan)),
    showToast: tools.toast,
    offerUndo: (text, action, kind) => undo.offer(text, action, kind),
    writeClipboard: (text) => writeClipboard(doc, text, api.clipboardText),
    field: (side) => tools.field(side).value,
    setField: (side, value) => {
      tools.field(side).value = value;
      store.update((s) => (s.compareError = null));
    },
    savePrefs: tools.writePrefs,
    focusTree: () => view.focus(),
    runCompare: () => flows.runCompare(),
    loadTree: (root) => flows.loadTree(root),
    sideAtPoint: (x, y) => sideAtPoint(doc, x, y, win.devicePixelRatio),
    markDropTarget: (side) => markDropTarget(doc, side),
  };
}

/** Wires the listeners of the form, the toolbar, the tree, the menu and the document; returns their disposers. */
function connect(parts: Parts): Array<() => void> {
  const { doc, win, els, api, store, words, tools, view, menu, flows, tree, actions, status, verbs, find } = parts;
  const state = store.get();
  const treeCommand = (command: TreeCommand, press: KeyPress) => TREE_COMMANDS[command].run(verbs, press);
  return [
    setupCompareForm(els, {
      submit: () => {
        if (state.comparing) void api.cancelCompare().catch(() => undefined);
        else if (state.working) actions.stop();
        else void flows.runCompare();
      },
      // A file action that runs holds its own reload of the tree.
      compareWhenIdle: () => void (isIdle(state) && flows.runCompare()),
      savePrefs: tools.writePrefs,
      fieldsChanged: () => {
        if (state.compareError !== null) store.update((s) => (s.compareError = null));
        else status.redraw();
        tools.pathEnds();
      },
      showPathEnds: tools.pathEnds,
      pickFolder: (side) => void actions.pickFolder(side),
      swap: () => void actions.swap(),
    }),
    mountToolbar(els.toolbar, store, words, {
      changeFilter: (bit) => (tree.acted(), void flows.changeFilter(bit)),
      chooseSide: tree.chooseSide,
      run: (command) => (tree.acted(), treeCommand(command, NO_MODIFIERS)),
    }),
    setupTreeInput(els.main, store, {
      isTree: (target) => view.isTree(target),
      scrolled: (target) => view.scrolled(target, state),
      pickFolder: (side) => void actions.pickFolder(side),
      loadMore: (relPath) => void flows.loadMore(relPath),
      toggleExpand: (node) => void flows.toggleExpand(node),
      sortBy: (key) => (tree.acted(), void flows.changeSort(key)),
      afterSelection: tree.afterSelection,
      openMenu: (x, y) => menu.open(x, y),
      closeMenu: () => menu.close(false),
      reveal: () => void actions.reveal(),
      treeCommand,
      typeToFind: (text) => find.typed(text),
    }),
    menu.wire({ chooseSide: tree.chooseSide, run: (action) => treeCommand(MENU_ACTION_COMMANDS[action], NO_MODIFIERS) }),
    setupPageRules(doc, win, {
      isTree: (target) => view.isTree(target),
      isPageWide: (command) => TREE_COMMANDS[command].pageWide === true,
      runPageWide: (command) => {
        const entry = TREE_COMMANDS[command];
        if (isIdle(state) || entry.whileBusy === true) entry.run(verbs, NO_MODIFIERS);
      },
      resized: () => {
        view.follow(state);
        tools.pathEnds();
      },
    }),
    new Tooltips(doc, win).wire(),
  ];
}

export function createApp(doc: Document, api: Api, storage: () => StorageLike, options: AppOptions = {}): App {
  const win = doc.defaultView as Window & typeof globalThis;
  const els = findElements(doc);
  const words = options.words ?? wordsFor(win.navigator.userAgent);
  applyWords(els, words);
  const store = createPageStore();
  const state = store.get();
  const tools = pageTools(doc, els, store, storage);
  const stops: Array<() => void> = [];
  let disposed = false;

  const view = new TreeView(els.main, win, {
    timing: options.timing ?? false,
    now: options.now ?? (() => win.performance.now()),
    // Called only while rows are drawn, by which time the flows exist.
    moreDrawn: (parentPath) => void flows.loadMore(parentPath),
  });
  const status = mountStatusLine(els, store, tools.fields);
  stops.push(mountMainView(view, store, tools.fields), mountControls(doc, els, store), status.dispose);
  stops.push(store.subscribe(tools.pathEnds));
  const menu = new ItemMenu(els.itemMenu, win, state, { setSide: (side) => tree.setSide(side), focusTree: () => view.focus() });
  const flows = createFlows(store, api, {
    fields: tools.fields,
    focusField: (side) => tools.field(side).focus(),
    showToast: tools.toast,
    savePrefs: tools.writePrefs,
    focusTree: () => view.focus(),
    closeMenu: () => menu.close(false),
    forgetScroll: () => view.forgetScroll(),
    showCursor: () => view.scrollToCursor(state),
    pageArrived: () => view.pageArrived(),
    compared: (generation, mode) => void verify.compared(generation, mode),
  });
  const verify = createVerify(store, api, { loadTree: (root) => flows.loadTree(root) });
  const tree = createTreeController(store, view, menu, flows);
  const undo = createUndo(store, api, { showToast: tools.toast, loadTree: (root) => flows.loadTree(root), focusTree: () => view.focus() }, words);
  const recent = new RecentActionsDialog(els.historyDialog, words, {
    history: () => api.history(),
    listed: (entries) => undo.learn(entries),
    undo: (action) => void undo.undo(action),
  });
  const actions = createActions(store, api, actionUi({ doc, win, els, api, store, tools, view, menu, flows, undo }, words), words);
  const diff = createDiffController(els.diffView, els.main, win, store, api, {
    acted: tree.acted,
    closeMenu: () => menu.close(false),
    focusTree: () => view.focus(),
    showToast: tools.toast,
  });
  const find = setupFind(els.findInput, els.findCount, store, {
    loadTree: (root) => flows.loadTree(root),
    focusTree: () => view.focus(),
    showCursor: () => view.scrollToCursor(state),
  });
  const recentPairs = mountRecent({ main: els.main, button: els.recentBtn, menu: els.recentMenu }, store, {
    recent: () => api.recent(),
    compareAgain: (pair) => (tools.setFields(pair), tools.writePrefs(), void flows.runCompare()),
  });
  const help = new HelpDialog(els, () => helpSections(words, (command) => TREE_COMMANDS[command].pageWide === true));
  const verbs: CommandVerbs = {
    store,
    actions,
    flows,
    selectAll: tree.selectAll,
    setSide: tree.setSide,
    openMenuAtCursor: tree.openMenuAtCursor,
    moveTo: tree.moveTo,
    moveBy: tree.moveBy,
    afterSelection: tree.afterSelection,
    showHelp: () => (menu.close(false), help.open()),
    showDiff: () => void diff.show(),
    undoLast: () => void undo.undo(null),
    showHistory: () => (menu.close(false), void recent.open()),
    startFind: () => (menu.close(false), find.focus()),
    toggleRecent: () => (menu.close(false), recentPairs.toggle()),
    // Esc in the tree: a running content check stops first; else a find ends.
    stopCheck: () => (verify.running() ? verify.stop() : void find.clear()),
  };
  const parts = { doc, win, els, api, store, words, tools, view, menu, flows, tree, actions, status, verbs, undo, find };
  stops.push(diff.dispose, find.dispose, help.wire(), recent.wire(), recentPairs.dispose, ...connect(parts));
  void recentPairs.reload();

  const started = startUp(doc, els, store, api, storage, {
    showToast: tools.toast,
    actionProgress: (info) => actions.progress(info),
    verifyEvent: (event) => verify.event(event),
    drag: (info) => actions.drag(info),
    interrupted: (list) => undo.interrupted(list),
    runCompare: () => flows.runCompare(),
    keep: (stop) => (disposed ? stop() : void stops.push(stop)),
    disposed: () => disposed,
  }).catch((error: unknown) => {
    console.error("Foldmatch: start-up failed", error);
  });

  return {
    state,
    els,
    started,
    flows,
    redraw: () => store.update(() => undefined),
    setSide: tree.setSide,
    selectAll: tree.selectAll,
    showToast: tools.toast,
    dispose() {
      disposed = true;
      for (const stop of stops.splice(0)) stop();
    },
  };
}
