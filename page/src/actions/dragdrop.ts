// Folders dropped from the file manager: where dropped paths go and when the highlight moves. Pure; the
// document's side of it (which side a point belongs to, the highlight itself) is ui/drop_zone.ts.

import type { DragInfo } from "../api";
import type { Side } from "../types";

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
