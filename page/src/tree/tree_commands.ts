// Commands as data: what each command of the tree's key map does, in one table that the keys, the item
// menu and the document-wide keys all run. Nothing here reads the document; the verbs it calls are
// handed in by the app that composes the page.

import type { Actions } from "../actions/actions";
import type { Flows } from "./flows";
import type { KeyPress, MoveCommand, TreeCommand } from "../keymap";
import { cursorIndex, cursorNode, rowIndexOf, type PageStore } from "../state";
import type { Side } from "../types";
import { parentKey } from "../nodes";
import { selectKey } from "./selection";
import { rowKeys } from "./tree_rows";

/** What a command may call: the page's state, its flows and actions, and the app's own verbs. */
export interface CommandVerbs {
  readonly store: PageStore;
  readonly actions: Pick<Actions, "clipboard" | "properties" | "reveal" | "remove" | "copyAcross" | "sync" | "report" | "saveReport">;
  readonly flows: Pick<Flows, "runCompare" | "toggleExpand">;
  selectAll(): void;
  setSide(side: Side): void;
  openMenuAtCursor(): void;
  /** Moves the cursor by keys towards the row at `aim`, stepping over paging rows. */
  moveTo(aim: number, press: KeyPress): void;
  /** Moves the cursor by a move key, first loading the pages the move passes into. */
  moveBy(command: MoveCommand, press: KeyPress): void;
  /** Redraws after a change of the selection or cursor and gives the tree the focus. */
  afterSelection(): void;
  showHelp(): void;
  /** Undoes the newest file action that can be undone. */
  undoLast(): void;
  /** Opens the recent actions. */
  showHistory(): void;
  /** Opens the file-differences view on the cursor's item. */
  showDiff(): void;
  /** Gives the find field the focus. */
  startFind(): void;
  /** Opens the recent comparisons' menu, or closes it. */
  toggleRecent(): void;
  /** Stops the background content check, when one runs. */
  stopCheck(): void;
}

export interface TreeCommandEntry {
  run(verbs: CommandVerbs, press: KeyPress): void;
  /**
   * Also runs when the focus is outside the tree, and then only on an idle page: a file action that runs
   * holds its own reload of the tree.
   */
  readonly pageWide?: boolean;
  /** Runs outside the tree also while something runs: it changes nothing. */
  readonly whileBusy?: boolean;
}

const move = (command: MoveCommand): TreeCommandEntry => ({
  run: (verbs, press) => verbs.moveBy(command, press),
});

export const TREE_COMMANDS: Readonly<Record<TreeCommand, TreeCommandEntry>> = {
  copy: { run: (verbs) => void verbs.actions.clipboard(false) },
  cut: { run: (verbs) => void verbs.actions.clipboard(true) },
  selectAll: { run: (verbs) => verbs.selectAll() },
  sideLeft: { run: (verbs) => verbs.setSide("left") },
  sideRight: { run: (verbs) => verbs.setSide("right") },
  properties: { run: (verbs) => void verbs.actions.properties() },
  menu: { run: (verbs) => verbs.openMenuAtCursor() },
  down: move("down"),
  up: move("up"),
  home: move("home"),
  end: move("end"),
  pageDown: move("pageDown"),
  pageUp: move("pageUp"),
  toggleSelected: {
    run(verbs) {
      const state = verbs.store.get();
      const cursor = cursorNode(state);
      if (!cursor) return;
      verbs.store.stage((s) => (s.selection = selectKey(s.selection, rowKeys(s.rows), cursor.relPath, { shift: false, ctrl: true })));
      verbs.afterSelection();
    },
  },
  openOrDown: {
    run(verbs, press) {
      const state = verbs.store.get();
      const cursor = cursorNode(state);
      if (!cursor?.hasChildren) return;
      if (!state.expanded.has(cursor.relPath)) void verbs.flows.toggleExpand(cursor, true);
      else verbs.moveTo(cursorIndex(state) + 1, press);
    },
  },
  closeOrParent: {
    run(verbs, press) {
      const state = verbs.store.get();
      const cursor = cursorNode(state);
      if (!cursor) return;
      if (cursor.hasChildren && state.expanded.has(cursor.relPath)) {
        void verbs.flows.toggleExpand(cursor, false);
        return;
      }
      const index = rowIndexOf(state.rows, parentKey(cursor.relPath, state.separator));
      if (index >= 0) verbs.moveTo(index, press);
    },
  },
  reveal: { run: (verbs) => void verbs.actions.reveal() },
  delete: { run: (verbs) => void verbs.actions.remove(false) },
  deletePermanent: { run: (verbs) => void verbs.actions.remove(true) },
  compare: { run: (verbs) => void verbs.flows.runCompare(), pageWide: true },
  copyAcross: { run: (verbs) => void verbs.actions.copyAcross() },
  sync: { run: (verbs) => void verbs.actions.sync() },
  diff: { run: (verbs) => verbs.showDiff() },
  report: { run: (verbs) => void verbs.actions.report() },
  saveReport: { run: (verbs) => void verbs.actions.saveReport() },
  // Only opens a list; an entry chosen from it waits for the page to be idle.
  recent: { run: (verbs) => verbs.toggleRecent(), pageWide: true, whileBusy: true },
  undo: { run: (verbs) => verbs.undoLast(), pageWide: true },
  history: { run: (verbs) => verbs.showHistory(), pageWide: true, whileBusy: true },
  stopCheck: { run: (verbs) => verbs.stopCheck() },
  help: { run: (verbs) => verbs.showHelp(), pageWide: true, whileBusy: true },
  find: { run: (verbs) => verbs.startFind(), pageWide: true, whileBusy: true },
};

export function isTreeCommand(value: string | undefined): value is TreeCommand {
  return value !== undefined && Object.hasOwn(TREE_COMMANDS, value);
}

/** A command run without a key press, as from the item menu. */
export const NO_MODIFIERS: KeyPress = { key: "", ctrlKey: false, shiftKey: false, altKey: false };
