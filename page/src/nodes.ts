// Facts about one item of a comparison: its sides, whether it is a folder, its parent, the filter bits
// and the count of differences below it. Pure.

import type { DiffNode, EntryMeta, FilterMask, Side, Summary } from "./types";

export const FILTER_DIFFERENT: FilterMask = 2;
export const FILTER_ONLY_LEFT: FilterMask = 4;
export const FILTER_ONLY_RIGHT: FilterMask = 8;
export const FILTER_DIFFERENCES: FilterMask = FILTER_DIFFERENT | FILTER_ONLY_LEFT | FILTER_ONLY_RIGHT;

export function differenceCount(summary: Summary): number {
  return summary.different + summary.onlyLeft + summary.onlyRight;
}

export function otherSide(side: Side): Side {
  return side === "left" ? "right" : "left";
}

export function metaOn(node: DiffNode, side: Side): EntryMeta | null {
  return (side === "left" ? node.left : node.right) ?? null;
}

export function isFolderItem(node: DiffNode): boolean {
  const meta = node.left ?? node.right;
  return meta ? meta.isDir : false;
}

export function bothFolders(node: DiffNode): boolean {
  return !!node.left && !!node.right && node.left.isDir && node.right.isDir;
}

/** The relPath of the folder holding an item, or null for an item at the top level. */
export function parentKey(relPath: string, separator: string): string | null {
  const at = separator === "" ? -1 : relPath.lastIndexOf(separator);
  return at < 0 ? null : relPath.slice(0, at);
}
