// The central area's pointer and keys: picking a folder on the start view, choosing rows, opening
// folders, the item menu on a row, and the tree's key map.

import { commandFor, TREE_KEYMAP, type KeyPress, type TreeCommand } from "../keymap";
import { rowIndexOf, type PageStore } from "../state";
import { SORT_KEYS, type DiffNode, type Side, type SortKey } from "../types";
import { startsFind } from "../find/find_rules";
import { selectKey } from "./selection";
import { rowKeys } from "./tree_rows";
import { eventElement } from "../ui/elements";

export interface TreeInputHooks {
  /** Whether an event's target is the tree (not the start view or the progress view). */
  isTree(target: EventTarget | null): boolean;
  /** Takes note of a scroll in the central area; true when the user scrolled. */
  scrolled(target: EventTarget | null): boolean;
  pickFolder(side: Side): void;
  loadMore(relPath: string): void;
  toggleExpand(node: DiffNode): void;
  /** A click on a column's header. */
  sortBy(key: SortKey): void;
  /** Redraws after a change of the selection or cursor and gives the tree the focus. */
  afterSelection(): void;
  /** Opens the item menu at a point in CSS pixels of the window. */
  openMenu(x: number, y: number): void;
  closeMenu(): void;
  reveal(): void;
  treeCommand(command: TreeCommand, press: KeyPress): void;
  /** A printable key no command took: typing that starts a find by name. */
  typeToFind(text: string): void;
}

function nodeRowElement(event: Event): HTMLElement | null {
  return eventElement(event)?.closest<HTMLElement>(".tree-body .row[data-key]") ?? null;
}

/**
 * Wires the listeners of the central area `main`; the selection and the acting side follow the pointer,
 * staged in the store for `afterSelection` to show. Returns the function that removes them.
 */
export function setupTreeInput(main: HTMLElement, store: PageStore, hooks: TreeInputHooks): () => void {
  const state = store.get();
  const abort = new AbortController();
  const signal = abort.signal;

  /** The node shown at an event's row, or null when the row is no longer the one drawn there. */
  function rowNode(element: HTMLElement | null) {
    const key = element?.dataset.key;
    if (key === undefined) return null;
    const row = state.rows[Number(element?.dataset.index)];
    return row && row.kind === "node" && row.node.relPath === key ? row.node : null;
  }

  /** Applies a pointer event on a node row to the selection; false when the row is no longer shown. */
  function selectFromPointer(event: MouseEvent, rightClick: boolean): boolean {
    const node = rowNode(nodeRowElement(event));
    if (!node) return false;
    const key = node.relPath;
    const cellSide = eventElement(event)?.closest<HTMLElement>("[data-cell]")?.dataset.cell;
    store.stage((s) => {
      if (cellSide === "left" || cellSide === "right") s.side = cellSide;
      if (rightClick && s.selection.keys.has(key)) {
        s.selection = { ...s.selection, cursor: key };
      } else {
        s.selection = selectKey(s.selection, rowKeys(s.rows), key, { shift: event.shiftKey, ctrl: event.ctrlKey });
      }
    });
    return true;
  }

  main.addEventListener(
    "click",
    (event) => {
      const target = eventElement(event);
      if (!target) return;
      const pane = target.closest<HTMLElement>("[data-pick]");
      if (pane) {
        const side = pane.dataset.pick;
        if (side === "left" || side === "right") hooks.pickFolder(side);
        return;
      }
      const sortKey = target.closest<HTMLElement>(".row.head [data-sort]")?.dataset.sort;
      if (sortKey !== undefined) {
        if ((SORT_KEYS as readonly string[]).includes(sortKey)) hooks.sortBy(sortKey as SortKey);
        return;
      }
      const more = target.closest<HTMLElement>(".tree-body .row-more[data-more]");
      if (more) {
        hooks.loadMore(more.dataset.more ?? "");
        return;
      }
      const rowElement = nodeRowElement(event);
      if (!rowElement) return;
      if (target.closest("[data-toggle]")) {
        const node = rowNode(rowElement);
        if (node) hooks.toggleExpand(node);
        return;
      }
      if (selectFromPointer(event, false)) hooks.afterSelection();
    },
    { signal },
  );

  main.addEventListener(
    "contextmenu",
    (event) => {
      if (!nodeRowElement(event)) return;
      event.preventDefault();
      if (!selectFromPointer(event, true)) return;
      hooks.afterSelection();
      hooks.openMenu(event.clientX, event.clientY);
    },
    { signal },
  );

  main.addEventListener(
    "dblclick",
    (event) => {
      const target = eventElement(event);
      if (!nodeRowElement(event) || target?.closest("[data-toggle]")) return;
      const index = rowIndexOf(state.rows, state.selection.cursor);
      const row = state.rows[index];
      if (!row || row.kind !== "node") return;
      if (row.node.hasChildren) hooks.toggleExpand(row.node);
      else hooks.reveal();
    },
    { signal },
  );

  main.addEventListener(
    "keydown",
    (event) => {
      if (!state.root || !hooks.isTree(event.target)) return;
      const command = commandFor(TREE_KEYMAP, event);
      if (command === null) {
        if (!startsFind(event)) return;
        hooks.typeToFind(event.key);
      } else {
        hooks.treeCommand(command, event);
      }
      event.preventDefault();
    },
    { signal },
  );

  // Scroll events do not bubble; catching them on the way down also sees the tree body's own scrolling.
  main.addEventListener(
    "scroll",
    (event) => {
      if (hooks.scrolled(event.target)) hooks.closeMenu();
    },
    { signal, capture: true },
  );

  return () => abort.abort();
}
