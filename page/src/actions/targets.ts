// What a file action acts on: the chosen items less those inside another chosen one, and what a copy
// across would do with them. Pure.

import { bothFolders, metaOn, otherSide } from "../nodes";
import type { DiffNode, Side } from "../types";

export interface CopyPlan {
  /** Items the copy is given. */
  copy: number;
  /** Files on the other side the copy will really replace. */
  overwrite: number;
  /** Items the copy leaves out: nothing on the from side. */
  skipped: number;
  /** Files facing a folder (or the other way): what is on the other side goes to the trash whole first. */
  otherKind: number;
}

/**
 * The nodes less those lying inside another node of the list. Within one comparison an item's relPath
 * always starts with its folder's relPath exactly, so ancestors match byte for byte: folding case would
 * wrongly treat "A/b" as inside a selected "a" where the file system holds both "a" and "A".
 */
export function dropNested<T extends Pick<DiffNode, "relPath">>(nodes: readonly T[], separator: string): T[] {
  if (separator === "") return [...nodes];
  const paths = new Set(nodes.map((n) => n.relPath));
  return nodes.filter((node) => {
    let path = node.relPath;
    for (let at = path.lastIndexOf(separator); at > 0; at = path.lastIndexOf(separator)) {
      path = path.slice(0, at);
      if (paths.has(path)) return false;
    }
    return true;
  });
}

/**
 * How many files on the other side copying `node` from `from` replaces. A merge leaves the files the
 * comparison found the same alone, so a folder on both sides replaces only its different ones, and a
 * file replaces its twin only when the two are not the same.
 */
export function replacedFiles(node: DiffNode, from: Side): number {
  if (!metaOn(node, from) || !metaOn(node, otherSide(from))) return 0;
  if (bothFolders(node)) return node.summary.different;
  return node.status === "same" ? 0 : 1;
}

export function copyPlan(nodes: readonly DiffNode[], from: Side, separator: string): CopyPlan {
  const plan: CopyPlan = { copy: 0, overwrite: 0, skipped: 0, otherKind: 0 };
  for (const node of dropNested(nodes, separator)) {
    if (!metaOn(node, from)) {
      plan.skipped += 1;
    } else if (node.status === "typeMismatch") {
      plan.copy += 1;
      plan.otherKind += 1;
    } else {
      plan.copy += 1;
      plan.overwrite += replacedFiles(node, from);
    }
  }
  return plan;
}

export function actionTargets(nodes: readonly DiffNode[], side: Side, separator: string): DiffNode[] {
  return dropNested(nodes, separator).filter((node) => metaOn(node, side) !== null);
}
