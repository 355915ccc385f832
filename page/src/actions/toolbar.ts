// The toolbar: the filter chips, the side buttons and the action buttons.

import type { Side } from "../types";
import { eventElement } from "../ui/elements";

export interface ToolbarElements {
  toolbar: HTMLElement;
  revealBtn: HTMLButtonElement;
  diffBtn: HTMLButtonElement;
  copyAcrossBtn: HTMLButtonElement;
  deleteBtn: HTMLButtonElement;
  syncBtn: HTMLButtonElement;
  reportBtn: HTMLButtonElement;
}

export interface ToolbarHooks {
  changeFilter(bit: number): void;
  chooseSide(side: Side): void;
  reveal(): void;
  showDiff(): void;
  copyAcross(): void;
  remove(permanent: boolean): void;
  sync(): void;
  report(): void;
}

/** The side a click on a side button chose, or null when the click was elsewhere. */
export function clickedSide(event: Event): Side | null {
  const side = eventElement(event)?.closest<HTMLElement>("[data-side]")?.dataset.side;
  return side === "left" || side === "right" ? side : null;
}

/** Wires the toolbar's listeners; returns the function that removes them. */
export function setupToolbar(els: ToolbarElements, hooks: ToolbarHooks): () => void {
  const abort = new AbortController();
  const signal = abort.signal;

  const chips = els.toolbar.querySelector<HTMLElement>(".chips");
  chips?.addEventListener(
    "click",
    (event) => {
      const bit = Number(eventElement(event)?.closest<HTMLElement>("[data-filter]")?.dataset.filter);
      if (Number.isInteger(bit) && bit > 0) hooks.changeFilter(bit);
    },
    { signal },
  );
  const segmented = els.toolbar.querySelector<HTMLElement>(".segmented");
  segmented?.addEventListener(
    "click",
    (event) => {
      const side = clickedSide(event);
      if (side) hooks.chooseSide(side);
    },
    { signal },
  );
  els.revealBtn.addEventListener("click", () => hooks.reveal(), { signal });
  els.diffBtn.addEventListener("click", () => hooks.showDiff(), { signal });
  els.copyAcrossBtn.addEventListener("click", () => hooks.copyAcross(), { signal });
  els.deleteBtn.addEventListener("click", (event) => hooks.remove(event.shiftKey), { signal });
  els.syncBtn.addEventListener("click", () => hooks.sync(), { signal });
  els.reportBtn.addEventListener("click", () => hooks.report(), { signal });

  return () => abort.abort();
}
