// The document's side of dropping folders from the file manager: which side a point of the window
// belongs to and the highlight of the path field under the pointer. The shell reports positions in
// physical pixels of the window.

import type { Side } from "../types";

/**
 * The side of the drop zone at a point: the element there, or its nearest ancestor, that names a side
 * (`data-side` before `data-pick`). Path fields, side buttons and start panes all name one.
 */
export function sideAtPoint(doc: Document, x: number, y: number, pixelRatio: number | undefined): Side | null {
  const ratio = typeof pixelRatio === "number" && Number.isFinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
  const element = doc.elementFromPoint(x / ratio, y / ratio);
  const holder = element?.closest<HTMLElement>("[data-side], [data-pick]");
  const value = holder?.dataset.side ?? holder?.dataset.pick;
  return value === "left" || value === "right" ? value : null;
}

/** Highlights the path field of `side` and no other; null clears both. */
export function markDropTarget(doc: Document, side: Side | null): void {
  for (const field of doc.querySelectorAll<HTMLElement>(".path-field[data-side]")) {
    field.classList.toggle("drop-target", field.dataset.side === side);
  }
}
