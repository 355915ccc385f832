// Keys as data: which command a key press means in the tree and in the item menu, and the pure rules
// of moving the cursor. What a tree command does is the table in tree_commands.ts. The first binding that matches wins; a key no binding matches passes through.

import { type Selection, selectKey } from "./tree/selection";
import { rowKeys, type TreeRow } from "./tree/tree_rows";

export const PAGE_JUMP = 15;

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type TreeCommand =
  | "copy"
  | "cut"
  | "selectAll"
  | "sideLeft"
  | "sideRight"
  | "properties"
  | "menu"
  | "down"
  | "up"
  | "home"
  | "end"
  | "pageDown"
  | "pageUp"
  | "toggleSelected"
  | "openOrDown"
  | "closeOrParent"
  | "reveal"
  | "delete"
  | "deletePermanent"
  | "compare"
  | "copyAcross"
  | "sync"
  | "diff"
  | "report"
  | "saveReport"
  | "recent"
  | "undo"
  | "history"
  | "stopCheck"
  | "help"
  | "find";

/**
 * A binding names the key (letters in lower case) and the modifier states it needs; a modifier left out
 * may be either. "ctrl" means Ctrl held and Alt not, so AltGr combinations never count as Ctrl.
 */
export interface Binding<C extends string> {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  command: C;
}

export const TREE_KEYMAP: readonly Binding<TreeCommand>[] = [
  { key: "c", ctrl: true, shift: false, command: "copy" },
  { key: "x", ctrl: true, shift: false, command: "cut" },
  { key: "a", ctrl: true, shift: false, command: "selectAll" },
  { key: "ArrowLeft", ctrl: true, command: "sideLeft" },
  { key: "ArrowRight", ctrl: true, command: "sideRight" },
  { key: "Enter", alt: true, command: "properties" },
  { key: "ContextMenu", command: "menu" },
  { key: "F10", shift: true, command: "menu" },
  { key: "ArrowDown", command: "down" },
  { key: "ArrowUp", command: "up" },
  { key: "Home", command: "home" },
  { key: "End", command: "end" },
  { key: "PageDown", command: "pageDown" },
  { key: "PageUp", command: "pageUp" },
  { key: " ", command: "toggleSelected" },
  { key: "ArrowRight", command: "openOrDown" },
  { key: "ArrowLeft", command: "closeOrParent" },
  { key: "Enter", command: "reveal" },
  { key: "Delete", shift: false, command: "delete" },
  { key: "Delete", shift: true, command: "deletePermanent" },
  { key: "F5", command: "compare" },
  { key: "F6", command: "copyAcross" },
  { key: "s", ctrl: true, shift: false, command: "sync" },
  { key: "d", ctrl: true, shift: false, command: "diff" },
  { key: "z", ctrl: true, shift: false, command: "undo" },
  { key: "h", ctrl: true, shift: false, command: "history" },
  { key: "f", ctrl: true, shift: false, command: "find" },
  { key: "Escape", command: "stopCheck" },
  { key: "F1", command: "help" },
  { key: "?", ctrl: false, command: "help" },
];

export type MenuCommand = "next" | "previous" | "sideLeft" | "sideRight" | "first" | "last" | "close";

export const MENU_KEYMAP: readonly Binding<MenuCommand>[] = [
  { key: "ArrowDown", command: "next" },
  { key: "ArrowUp", command: "previous" },
  { key: "ArrowLeft", command: "sideLeft" },
  { key: "ArrowRight", command: "sideRight" },
  { key: "Home", command: "first" },
  { key: "End", command: "last" },
  { key: "Escape", command: "close" },
  { key: "Tab", command: "close" },
];

export type DiffCommand = "nextChange" | "previousChange" | "back";

/** The file-differences view's own keys; the arrows and page keys scroll its lines as any list scrolls. */
export const DIFF_KEYMAP: readonly Binding<DiffCommand>[] = [
  { key: "n", ctrl: false, alt: false, command: "nextChange" },
  { key: "ArrowDown", alt: true, command: "nextChange" },
  { key: "p", ctrl: false, alt: false, command: "previousChange" },
  { key: "ArrowUp", alt: true, command: "previousChange" },
  { key: "Escape", command: "back" },
];

/** How the keys are written for the user: arrows as arrows, the rest by their printed names. */
const KEY_NAMES: Readonly<Record<string, string>> = {
  ArrowDown: "↓",
  ArrowUp: "↑",
  ArrowLeft: "←",
  ArrowRight: "→",
  " ": "Space",
  Delete: "Del",
  Escape: "Esc",
  ContextMenu: "Menu key",
  PageDown: "Page Down",
  PageUp: "Page Up",
};

/** A binding as the user presses it: "Ctrl+→", "Shift+Del", "Alt+Enter", "Space". */
export function keyLabel(binding: Pick<Binding<string>, "key" | "ctrl" | "shift" | "alt">): string {
  const parts: string[] = [];
  if (binding.ctrl === true) parts.push("Ctrl");
  if (binding.alt === true) parts.push("Alt");
  if (binding.shift === true) parts.push("Shift");
  parts.push(KEY_NAMES[binding.key] ?? (binding.key.length === 1 ? binding.key.toUpperCase() : binding.key));
  return parts.join("+");
}

/** The keys that run a command, in the key map's order. */
export function keysFor<C extends string>(keymap: readonly Binding<C>[], command: C): string[] {
  return keymap.filter((binding) => binding.command === command).map(keyLabel);
}

export function commandFor<C extends string>(keymap: readonly Binding<C>[], press: KeyPress): C | null {
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  const ctrl = press.ctrlKey && !press.altKey;
  for (const binding of keymap) {
    if (binding.key !== key) continue;
    if (binding.ctrl !== undefined && binding.ctrl !== ctrl) continue;
    if (binding.shift !== undefined && binding.shift !== press.shiftKey) continue;
    if (binding.alt !== undefined && binding.alt !== press.altKey) continue;
    return binding.command;
  }
  return null;
}

export type MoveCommand = Extract<TreeCommand, "down" | "up" | "home" | "end" | "pageDown" | "pageUp">;

/** The position a move aims at from the cursor's position `at` (-1 without a cursor) among `count` rows. */
export function moveAim(command: MoveCommand, at: number, count: number): number {
  switch (command) {
    case "down":
      return at + 1;
    case "up":
      return at - 1;
    case "home":
      return 0;
    case "end":
      return count - 1;
    case "pageDown":
      return at + PAGE_JUMP;
    case "pageUp":
      return at - PAGE_JUMP;
  }
}

/**
 * Where a move key aims among `rows`: End at the last item, also when paging rows whose pages could not
 * be loaded follow it; the other moves as `moveAim` counts.
 */
export function moveAimAmong(command: MoveCommand, rows: readonly TreeRow[], at: number): number {
  if (command !== "end") return moveAim(command, at, rows.length);
  let last = rows.length - 1;
  while (last > 0 && rows[last]?.kind === "more") last -= 1;
  return last;
}

/**
 * The paging row a move from `at` must have loaded before it can land where the user means: for ↓ and
 * PageDown the first one among the rows it passes, for End the last row when it is one (the last item
 * lies behind it); null when none stands in the way. Moves up never wait: what a paging row holds comes
 * after the rows above it.
 */
export function pagingRowInWay(command: MoveCommand, rows: readonly TreeRow[], at: number): number | null {
  const last = rows.length - 1;
  if (command === "end") return rows[last]?.kind === "more" ? last : null;
  if (command !== "down" && command !== "pageDown") return null;
  const aim = Math.min(moveAim(command, at, rows.length), last);
  for (let index = Math.max(0, at + 1); index <= aim; index += 1) {
    if (rows[index]?.kind === "more") return index;
  }
  return null;
}

/**
 * The node row a move from `at` to `aim` lands on: the aim clamped to the list, then stepped over
 * paging rows in the direction of travel; null when the steps run off the end.
 */
export function moveTarget(rows: readonly TreeRow[], at: number, aim: number): number | null {
  if (rows.length === 0) return null;
  const step = aim < at ? -1 : 1;
  let index = Math.max(0, Math.min(aim, rows.length - 1));
  while (rows[index]?.kind === "more") index += step;
  return rows[index]?.kind === "node" ? index : null;
}

/**
 * The selection after the cursor moved by keys to `key`: Ctrl alone moves only the cursor; Shift makes
 * the range from the anchor the whole selection (Ctrl adds nothing to a range moved by keys); neither
 * selects the row alone.
 */
export function moveSelection(
  selection: Selection,
  rows: readonly TreeRow[],
  key: string,
  press: Pick<KeyPress, "ctrlKey" | "shiftKey">,
): Selection {
  if (press.ctrlKey && !press.shiftKey) return { ...selection, cursor: key };
  return selectKey(selection, rowKeys(rows), key, { shift: press.shiftKey, ctrl: false });
}

/**
 * The menu item to focus for a move command, with `at` the focused item's place among the `count`
 * enabled items (-1 when the focus is elsewhere, such as on a side button above them); null when none.
 */
export function menuFocusIndex(command: MenuCommand, at: number, count: number): number | null {
  if (count === 0) return null;
  switch (command) {
    case "next":
      return (at + 1 + count) % count;
    case "previous":
      return at < 0 ? count - 1 : (at - 1 + count) % count;
    case "first":
      return 0;
    case "last":
      return count - 1;
    default:
      return null;
  }
}
