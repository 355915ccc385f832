// Folders dropped from the file manager: which side a point of the window belongs to, the highlight of
// the path field under the pointer, and where dropped paths go. The shell reports positions in physical
// pixels of the window.

import type { DragInfo } from "./api";
import type { Side } from "./types";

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

export interface DropTarget {
  comparing: boolean;
  sideAtPoint(x: number, y: number): Side | null;
  markDropTarget(side: Side | null): void;
  field(side: Side): string;
  setField(side: Side, value: string): void;
}

/**
 * Applies one drag event: the highlight follows the pointer, and a drop outside a comparison puts its
 * paths into the fields. True when the fields were changed (the caller then saves and compares).
 */
export function handleDrag(info: DragInfo, target: DropTarget): boolean {
  if (info.kind === "over") {
    target.markDropTarget(target.sideAtPoint(info.x, info.y));
    return false;
  }
  target.markDropTarget(null);
  if (info.kind !== "drop" || info.paths.length === 0 || target.comparing) return false;
  const [first, second] = info.paths;
  if (second !== undefined) {
    target.setField("left", first!);
    target.setField("right", second);
    return true;
  }
  const side = target.sideAtPoint(info.x, info.y) ?? (target.field("left").trim() !== "" ? "right" : "left");
  target.setField(side, first!);
  return true;
}
