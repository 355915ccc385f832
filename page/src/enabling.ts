// What the toolbar and the item menu offer in a given state: enabled or not, and the texts that follow
// the acting side. The views apply these; nothing here reads the document.

import type { TreeCommand } from "./keymap";
import { cursorNode, isIdle, selectedNodes, type PageState } from "./state";
import { otherSide } from "./nodes";
import { actionTargets, copyPlan } from "./targets";
import type { Side } from "./types";

export interface ToolbarState {
  revealDisabled: boolean;
  copyAcrossDisabled: boolean;
  copyAcrossText: string;
  copyAcrossTitle: string;
  deleteDisabled: boolean;
  deleteText: string;
  reportDisabled: boolean;
  /** The folder fields, mode, ignore field, browse and swap buttons. */
  fieldsDisabled: boolean;
  compareText: string;
  compareStops: boolean;
}

export function toolbarState(state: PageState): ToolbarState {
  const selected = selectedNodes(state);
  const idle = isIdle(state);
  const side = state.side;
  return {
    revealDisabled: cursorNode(state) === null || !idle,
    copyAcrossDisabled: copyPlan(selected, side, state.separator).copy === 0 || !idle,
    copyAcrossText: side === "left" ? "Copy →" : "← Copy",
    copyAcrossTitle: `Copy the selection from the ${side} to the ${otherSide(side)} side (F6)`,
    deleteDisabled: actionTargets(selected, side, state.separator).length === 0 || !idle,
    deleteText: `Delete ${side}`,
    reportDisabled: state.generation === null || !idle,
    fieldsDisabled: state.comparing,
    // While a comparison, a copy or a delete runs, the button stops it.
    compareText: state.comparing || state.working ? "Stop" : state.generation !== null ? "Compare again" : "Compare",
    compareStops: state.comparing || state.working,
  };
}

/** The item menu's items, in their order; each runs the tree command of the same name. */
export const MENU_ACTIONS = [
  "reveal",
  "copyAcross",
  "cut",
  "copy",
  "delete",
  "deletePermanent",
  "selectAll",
  "compare",
  "properties",
] as const satisfies readonly TreeCommand[];

export type MenuAction = (typeof MENU_ACTIONS)[number];

export function isMenuAction(value: string | undefined): value is MenuAction {
  return (MENU_ACTIONS as readonly string[]).includes(value ?? "");
}

/** Which menu items are enabled. Copying to the clipboard changes no file, so it needs no idle page. */
export function menuEnabled(state: PageState): Record<MenuAction, boolean> {
  const selected = selectedNodes(state);
  const targets = actionTargets(selected, state.side, state.separator).length > 0;
  const idle = isIdle(state);
  const cursor = cursorNode(state) !== null;
  return {
    reveal: cursor,
    copyAcross: copyPlan(selected, state.side, state.separator).copy > 0 && idle,
    cut: targets && idle,
    copy: targets,
    delete: targets && idle,
    deletePermanent: targets && idle,
    selectAll: state.rows.length > 0,
    compare: idle,
    properties: cursor,
  };
}

/** The copy-across item's label, naming the side the copy goes to. */
export function copyAcrossMenuLabel(side: Side): string {
  return `Copy to ${otherSide(side)}`;
}
