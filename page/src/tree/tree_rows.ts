// The visible rows of the tree: the loaded pages, depth first, with paging rows behind folders that have
// more items than loaded. Pure.

import type { ChildPage, DiffNode } from "../types";

export type TreeRow =
  | { kind: "node"; node: DiffNode; depth: number; expanded: boolean; loading: boolean }
  | { kind: "more"; depth: number; parentPath: string; count: number };

/**
 * The visible rows, depth first from the root's page (key ""). Each loaded page is visited once, so a
 * page that (wrongly) lists one of its ancestors cannot loop.
 */
export function buildRows(
  pages: ReadonlyMap<string, ChildPage>,
  expanded: ReadonlySet<string>,
): TreeRow[] {
  const rows: TreeRow[] = [];
  const visited = new Set<string>();
  const visit = (folder: string, depth: number): void => {
    const page = pages.get(folder);
    if (!page || visited.has(folder)) return;
    visited.add(folder);
    for (const node of page.items) {
      const open = node.hasChildren && expanded.has(node.relPath);
      rows.push({ kind: "node", node, depth, expanded: open, loading: open && !pages.has(node.relPath) });
      if (open) visit(node.relPath, depth + 1);
    }
    if (page.moreCount > 0) rows.push({ kind: "more", depth, parentPath: folder, count: page.moreCount });
  };
  visit("", 0);
  return rows;
}

export function rowKeys(rows: readonly TreeRow[]): string[] {
  const keys: string[] = [];
  for (const row of rows) if (row.kind === "node") keys.push(row.node.relPath);
  return keys;
}
