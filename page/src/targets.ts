// What a file action acts on: the chosen items less those inside another chosen one, and what a copy
// across would do with them. Pure.

import { metaOn, otherSide } from "./nodes";
import type { DiffNode, Side } from "./types";

export interface CopyPlan {
  copy: number;
  overwrite: number;
  skipped: number;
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

export function copyPlan(nodes: readonly DiffNode[], from: Side, separator: string): CopyPlan {
  const plan: CopyPlan = { copy: 0, overwrite: 0, skipped: 0 };
  for (const node of dropNested(nodes, separator)) {
    if (node.status === "typeMismatch" || !metaOn(node, from)) {
      plan.skipped += 1;
    } else {
      plan.copy += 1;
      if (metaOn(node, otherSide(from))) plan.overwrite += 1;
    }
  }
  return plan;
}

export function actionTargets(nodes: readonly DiffNode[], side: Side, separator: string): DiffNode[] {
  return dropNested(nodes, separator).filter((node) => metaOn(node, side) !== null);
}
