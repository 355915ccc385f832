// What the tree's keys, pointer and menu do beyond a file action: choosing the acting side, selecting,
// moving the cursor (loading the pages a move passes into first) and opening the item menu at the
// cursor. Changes go through the store; the tree component redraws from it.

import type { Flows } from "./flows";
import { moveAimAmong, moveSelection, moveTarget, pagingRowInWay, type KeyPress, type MoveCommand } from "../keymap";
import { cursorIndex, type PageStore } from "../state";
import { rowKeys } from "./tree_rows";
import type { Side } from "../types";
import type { ItemMenu } from "../dialogs/menu";
import type { TreeView } from "./tree_view";

export interface TreeController {
  /** The user did something next: a failed comparison's reason has had its time in the status line. */
  acted(): void;
  setSide(side: Side): void;
  /** A side button was clicked, in the toolbar or in the item menu. */
  chooseSide(side: Side): void;
  selectAll(): void;
  /** Redraws after a change of the selection or cursor and gives the tree the focus. */
  afterSelection(): void;
  moveTo(aim: number, press: KeyPress): void;
  moveBy(command: MoveCommand, press: KeyPress): void;
  openMenuAtCursor(): void;
}

export function createTreeController(
  store: PageStore,
  view: TreeView,
  menu: ItemMenu,
  flows: Pick<Flows, "loadMore">,
): TreeController {
  const state = store.get();

  function acted(): void {
    if (state.compareError !== null) store.update((s) => (s.compareError = null));
  }

  function setSide(side: Side): void {
    acted();
    if (side !== state.side) store.update((s) => (s.side = side));
  }

  function afterSelection(): void {
    store.update((s) => (s.compareError = null));
    view.focus();
  }

  function selectAll(): void {
    const keys = rowKeys(state.rows);
    store.update((s) => {
      s.selection = { keys: new Set(keys), anchor: keys[0] ?? null, cursor: s.selection.cursor ?? keys[0] ?? null };
    });
  }

  function moveTo(aim: number, press: KeyPress): void {
    const target = moveTarget(state.rows, cursorIndex(state), aim);
    const row = target === null ? undefined : state.rows[target];
    if (!row || row.kind !== "node") return;
    store.stage((s) => (s.selection = moveSelection(s.selection, s.rows, row.node.relPath, press)));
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

  return {
    acted,
    setSide,
    chooseSide(side) {
      setSide(side);
      if (menu.isOpen()) menu.update();
    },
    selectAll,
    afterSelection,
    moveTo,
    moveBy,
    openMenuAtCursor,
  };
}
