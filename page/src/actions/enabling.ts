// What the toolbar and the item menu offer in a given state: enabled or not, and the texts that follow
// the acting side. The views apply these; nothing here reads the document.

import { keysFor, TREE_KEYMAP, type TreeCommand } from "../keymap";
import type { DiffNode } from "../types";
import { cursorNode, isIdle, selectedNodes, type PageState } from "../state";
import { otherSide } from "../nodes";
import { actionTargets, copyPlan } from "./targets";
import type { Side } from "../types";
import type { Words } from "../words";
import { TEXTS } from "../texts";

export interface ToolbarState {
  revealDisabled: boolean;
  diffDisabled: boolean;
  copyAcrossDisabled: boolean;
  copyAcrossText: string;
  copyAcrossTitle: string;
  /** Replaces the Delete button's usual title (the platform's words) when set. */
  deleteTitle: string | null;
  deleteDisabled: boolean;
  deleteText: string;
  /** Synchronize acts on the selection or the whole comparison, so it needs only an idle comparison. */
  syncDisabled: boolean;
  reportDisabled: boolean;
  /** The folder fields, mode, ignore field, browse and swap buttons. */
  fieldsDisabled: boolean;
  compareText: string;
  compareStops: boolean;
}

/**
 * What to tell a user whose selection has nothing on the acting side but something on the other, which
 * leaves the side's actions grey for no visible reason: the fact and the key that switches sides. Null
 * otherwise.
 */
export function otherSideHint(state: PageState): string | null {
  const selected = selectedNodes(state);
  const side = state.side;
  const other = otherSide(side);
  if (selected.length === 0 || actionTargets(selected, side, state.separator).length > 0) return null;
  if (actionTargets(selected, other, state.separator).length === 0) return null;
  const key = keysFor(TREE_KEYMAP, other === "left" ? "sideLeft" : "sideRight")[0];
  return TEXTS.otherSideHint(side, key ?? "", other);
}

/** Whether an item is a file on both sides: the only kind whose differences can be shown line by line. */
export function isFilePair(node: DiffNode | null): boolean {
  return node !== null && node.left !== null && node.right !== null && !node.left.isDir && !node.right.isDir;
}

/** "Show differences" reads two files: the cursor's item must be a file pair of the current comparison. */
export function canShowDiff(state: PageState): boolean {
  return isFilePair(cursorNode(state)) && state.generation !== null && !state.comparing;
}

/** A synchronization needs a comparison shown and nothing running. */
export function canSync(state: PageState): boolean {
  return state.generation !== null && state.root !== null && isIdle(state);
}

/** The Compare button's label; the status line quotes it, so the two never name different buttons. */
export function compareLabel(state: PageState): string {
  // While a comparison, a copy or a delete runs, the button stops it.
  if (state.comparing || state.working) return TEXTS.stop;
  return state.generation !== null ? TEXTS.compareAgain : TEXTS.compare;
}

export function toolbarState(state: PageState): ToolbarState {
  const selected = selectedNodes(state);
  const idle = isIdle(state);
  const side = state.side;
  const hint = otherSideHint(state);
  return {
    revealDisabled: cursorNode(state) === null || !idle,
    diffDisabled: !canShowDiff(state),
    copyAcrossDisabled: copyPlan(selected, side, state.separator).copy === 0 || !idle,
    copyAcrossText: side === "left" ? TEXTS.copyAcrossRight : TEXTS.copyAcrossLeft,
    copyAcrossTitle: hint ?? TEXTS.copyAcrossTitle(side, otherSide(side)),
    deleteTitle: hint,
    deleteDisabled: actionTargets(selected, side, state.separator).length === 0 || !idle,
    deleteText: TEXTS.deleteSide(side),
    syncDisabled: !canSync(state),
    reportDisabled: state.generation === null || !idle,
    fieldsDisabled: state.comparing,
    compareText: compareLabel(state),
    compareStops: state.comparing || state.working,
  };
}

/** What a toolbar button shows: whether it is off, and the text and title that follow the state. */
export interface ButtonState {
  disabled: boolean;
  text?: string;
  title?: string;
}

export type ButtonRule = (state: PageState, toolbar: ToolbarState, words: Readonly<Words>) => ButtonState;

/**
 * The toolbar's action buttons by the command each runs (their `data-command`): the one place a button's
 * rule lives. A new action is a button in the document, its row here and its command.
 */
export const TOOLBAR_BUTTONS: Partial<Record<TreeCommand, ButtonRule>> = {
  reveal: (_state, toolbar, words) => ({ disabled: toolbar.revealDisabled, title: words.revealTitle }),
  diff: (_state, toolbar) => ({ disabled: toolbar.diffDisabled }),
  copyAcross: (_state, toolbar) => ({
    disabled: toolbar.copyAcrossDisabled,
    text: toolbar.copyAcrossText,
    title: toolbar.copyAcrossTitle,
  }),
  delete: (_state, toolbar, words) => ({
    disabled: toolbar.deleteDisabled,
    text: toolbar.deleteText,
    title: toolbar.deleteTitle ?? words.deleteTitle,
  }),
  sync: (_state, toolbar) => ({ disabled: toolbar.syncDisabled }),
  report: (_state, toolbar, words) => ({ disabled: toolbar.reportDisabled, title: words.reportTitle }),
  saveReport: (_state, toolbar) => ({ disabled: toolbar.reportDisabled }),
  recent: () => ({ disabled: false }),
  // The list changes no file; an undo chosen from it waits for the page to be idle.
  history: () => ({ disabled: false }),
};

/**
 * The item menu's items by their `data-action` names, in their order, and the tree command each runs:
 * the one place where the two spellings meet.
 */
export const MENU_ACTION_COMMANDS = {
  reveal: "reveal",
  diff: "diff",
  "copy-across": "copyAcross",
  sync: "sync",
  cut: "cut",
  copy: "copy",
  delete: "delete",
  "delete-permanent": "deletePermanent",
  undo: "undo",
  history: "history",
  "select-all": "selectAll",
  refresh: "compare",
  properties: "properties",
} as const satisfies Record<string, TreeCommand>;

export type MenuAction = keyof typeof MENU_ACTION_COMMANDS;

export const MENU_ACTIONS = Object.keys(MENU_ACTION_COMMANDS) as MenuAction[];

export function isMenuAction(value: string | undefined): value is MenuAction {
  return Object.hasOwn(MENU_ACTION_COMMANDS, value ?? "");
}

/** Which menu items are enabled. Copying to the clipboard changes no file, so it needs no idle page. */
export function menuEnabled(state: PageState): Record<MenuAction, boolean> {
  const selected = selectedNodes(state);
  const targets = actionTargets(selected, state.side, state.separator).length > 0;
  const idle = isIdle(state);
  const cursor = cursorNode(state) !== null;
  return {
    reveal: cursor,
    diff: canShowDiff(state),
    "copy-across": copyPlan(selected, state.side, state.separator).copy > 0 && idle,
    sync: canSync(state),
    cut: targets && idle,
    copy: targets,
    delete: targets && idle,
    "delete-permanent": targets && idle,
    undo: idle,
    history: true,
    "select-all": state.rows.length > 0,
    refresh: idle,
    properties: cursor,
  };
}

/** The copy-across item's label, naming the side the copy goes to. */
export function copyAcrossMenuLabel(side: Side): string {
  return TEXTS.copyToSide(otherSide(side));
}
