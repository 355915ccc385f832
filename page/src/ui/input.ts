// Every listener of the page, set in one place and removed together: pointer and keys in the central
// area, the toolbar, the item menu and the document-wide rules.

import type { Controller } from "../app";
import { commandFor, TREE_KEYMAP } from "../keymap";
import { rowIndexOf } from "../state";
import { selectKey, rowKeys } from "../view";
import { eventElement } from "./elements";

function nodeRowElement(event: Event): HTMLElement | null {
  return eventElement(event)?.closest<HTMLElement>(".tree-body .row[data-key]") ?? null;
}

function isTextField(target: EventTarget | null): boolean {
  return (
    (target instanceof HTMLInputElement && (target.type === "text" || target.type === "search")) ||
    target instanceof HTMLTextAreaElement
  );
}

/** Adds the listeners; returns the function that removes them all. */
export function wireInput(doc: Document, win: Window, app: Controller): () => void {
  const { state, els, view, menu, flows } = app;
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
    if (cellSide === "left" || cellSide === "right") state.side = cellSide;
    if (rightClick && state.selection.keys.has(key)) {
      state.selection = { ...state.selection, cursor: key };
    } else {
      state.selection = selectKey(state.selection, rowKeys(state.rows), key, {
        shift: event.shiftKey,
        ctrl: event.ctrlKey,
      });
    }
    return true;
  }

  function sideButtonClick(event: MouseEvent): void {
    const side = eventElement(event)?.closest<HTMLElement>("[data-side]")?.dataset.side;
    if (side !== "left" && side !== "right") return;
    app.setSide(side);
    if (menu.isOpen()) menu.update();
  }

  const on = <K extends keyof HTMLElementEventMap>(
    target: HTMLElement,
    type: K,
    listener: (event: HTMLElementEventMap[K]) => void,
    capture = false,
  ) => target.addEventListener(type, listener, { signal, capture });

  on(els.compareForm, "submit", (event) => {
    event.preventDefault();
    if (state.comparing) app.cancelCompare();
    else if (state.working) app.actions.stop();
    else void flows.runCompare();
  });
  on(els.modeSelect, "change", () => {
    app.savePrefs();
    app.fieldsChanged();
  });
  on(els.ignoreInput, "change", () => app.savePrefs());
  for (const field of [els.leftInput, els.rightInput, els.ignoreInput]) on(field, "input", () => app.fieldsChanged());
  for (const field of [els.leftInput, els.rightInput]) on(field, "blur", () => app.showPathEnds());
  // The ignore field sits outside the folder form, so Enter there would not submit it by itself.
  on(els.ignoreInput, "keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    // As F5: a file action that runs holds its own reload of the tree.
    if (app.isIdle()) void flows.runCompare();
  });

  const chips = doc.querySelector<HTMLElement>(".toolbar .chips");
  if (chips) {
    on(chips, "click", (event) => {
      const bit = Number(eventElement(event)?.closest<HTMLElement>("[data-filter]")?.dataset.filter);
      if (Number.isInteger(bit) && bit > 0) void flows.changeFilter(bit);
    });
  }
  const segmented = doc.querySelector<HTMLElement>(".toolbar .segmented");
  if (segmented) on(segmented, "click", sideButtonClick);

  on(els.revealBtn, "click", () => void app.actions.reveal());
  on(els.copyAcrossBtn, "click", () => void app.actions.copyAcross());
  on(els.deleteBtn, "click", (event) => void app.actions.remove(event.shiftKey));
  on(els.reportBtn, "click", () => void app.actions.report());
  on(els.leftBrowse, "click", () => void app.actions.pickFolder("left"));
  on(els.rightBrowse, "click", () => void app.actions.pickFolder("right"));
  on(els.swapBtn, "click", () => void app.actions.swap());

  on(els.main, "click", (event) => {
    const target = eventElement(event);
    if (!target) return;
    const pane = target.closest<HTMLElement>("[data-pick]");
    if (pane) {
      const side = pane.dataset.pick;
      if (side === "left" || side === "right") void app.actions.pickFolder(side);
      return;
    }
    const more = target.closest<HTMLElement>(".tree-body .row-more[data-more]");
    if (more) {
      void flows.loadMore(more.dataset.more ?? "");
      return;
    }
    const rowElement = nodeRowElement(event);
    if (!rowElement) return;
    if (target.closest("[data-toggle]")) {
      const node = rowNode(rowElement);
      if (node) void flows.toggleExpand(node);
      return;
    }
    if (selectFromPointer(event, false)) app.afterSelection();
  });

  on(els.main, "contextmenu", (event) => {
    if (!nodeRowElement(event)) return;
    event.preventDefault();
    if (!selectFromPointer(event, true)) return;
    app.afterSelection();
    menu.open(event.clientX, event.clientY);
  });

  on(els.main, "dblclick", (event) => {
    const target = eventElement(event);
    if (!nodeRowElement(event) || target?.closest("[data-toggle]")) return;
    const index = rowIndexOf(state.rows, state.selection.cursor);
    const row = state.rows[index];
    if (!row || row.kind !== "node") return;
    if (row.node.hasChildren) void flows.toggleExpand(row.node);
    else void app.actions.reveal();
  });

  on(els.main, "keydown", (event) => {
    if (!state.root || !view.isTree(event.target)) return;
    const command = commandFor(TREE_KEYMAP, event);
    if (command === null) return;
    app.treeCommand(command, event);
    event.preventDefault();
  });

  // Scroll events do not bubble; catching them on the way down also sees the tree body's own scrolling.
  on(
    els.main,
    "scroll",
    (event) => {
      if (view.scrolled(event.target, state)) menu.close(false);
    },
    true,
  );

  on(els.itemMenu, "click", (event) => {
    const target = eventElement(event);
    if (target?.closest(".menu-side")) {
      sideButtonClick(event);
      return;
    }
    const action = menu.chosen(target);
    if (action === null) return;
    menu.close(true);
    app.menuAction(action);
  });
  on(els.itemMenu, "keydown", (event) => menu.keyDown(event));

  doc.addEventListener(
    "contextmenu",
    (event) => {
      if (!isTextField(event.target)) event.preventDefault();
    },
    { signal },
  );
  doc.addEventListener(
    "pointerdown",
    (event) => {
      if (menu.isOpen() && !menu.contains(event.target)) menu.close(false);
    },
    { signal },
  );
  doc.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "F5" || view.isTree(event.target)) return;
      event.preventDefault();
      if (app.isIdle()) void flows.runCompare();
    },
    { signal },
  );
  win.addEventListener("blur", () => menu.close(false), { signal });
  win.addEventListener(
    "resize",
    () => {
      menu.close(false);
      view.follow(state);
      app.showPathEnds();
    },
    { signal },
  );

  return () => abort.abort();
}
