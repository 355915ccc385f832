// Pure helpers for the page: texts, visible rows, selection rules, action targets and menu placement.
// Nothing here reads the document, the state or the native side, so every rule is testable on its own.

import type { ChildPage, DiffNode, EntryMeta, FilterMask, Side, Status, Summary } from "./types";

export const FILTER_DIFFERENT: FilterMask = 2;
export const FILTER_ONLY_LEFT: FilterMask = 4;
export const FILTER_ONLY_RIGHT: FilterMask = 8;
export const FILTER_DIFFERENCES: FilterMask = FILTER_DIFFERENT | FILTER_ONLY_LEFT | FILTER_ONLY_RIGHT;

export const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

/** Pixels the item menu keeps from every edge of the window. */
export const MENU_MARGIN = 4;

export type TreeRow =
  | { kind: "node"; node: DiffNode; depth: number; expanded: boolean; loading: boolean }
  | { kind: "more"; depth: number; parentPath: string; count: number };

export interface Selection {
  /** relPaths in insertion order. */
  keys: Set<string>;
  anchor: string | null;
  cursor: string | null;
}

export interface CopyPlan {
  copy: number;
  overwrite: number;
  skipped: number;
}

export interface Modifiers {
  shift: boolean;
  ctrl: boolean;
}

const HTML_ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c] ?? c);
}

export function formatBytes(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value) || value < 0) return "—";
  let amount = value;
  let unit = 0;
  while (amount >= 1024 && unit < SIZE_UNITS.length - 1) {
    amount /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${amount} B`;
  // Decimals follow the divided value, so rounding can show 1024 of a unit rather than 1.00 of the next.
  const decimals = amount >= 100 ? 0 : amount >= 10 ? 1 : 2;
  return `${amount.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
}

const COUNT_FORMAT = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0, useGrouping: true });

export function formatCount(value: number): string {
  const rounded = Number.isFinite(value) ? Math.max(0, Math.round(value)) : 0;
  return COUNT_FORMAT.format(rounded);
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** Local date and time as YYYY-MM-DD HH:MM; "" when there is no time. */
export function formatDate(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "";
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "";
  return (
    `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)} ` +
    `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}`
  );
}

/** Characters of an extension (with its dot) that a cut name keeps in view; longer ones are no extension. */
export const NAME_EXTENSION_MAX = 12;
/** Characters kept before the extension, so names that differ only there still look different. */
export const NAME_KEEP_BEFORE_EXTENSION = 4;
/** Characters kept at the end of a name without an extension. */
export const NAME_KEEP_PLAIN = 8;

const GRAPHEMES = typeof Intl.Segmenter === "function" ? new Intl.Segmenter("en", { granularity: "grapheme" }) : null;

function graphemes(text: string): string[] {
  return GRAPHEMES ? Array.from(GRAPHEMES.segment(text), (part) => part.segment) : Array.from(text);
}

const BLANK = /^\s+$/u;

/**
 * A name as the part that may be cut short and the end that always stays in view, so that a long name
 * keeps its extension: "a-long-report-final.docx" gives ["a-long-report-f", "inal.docx"]. A short name
 * comes back whole as the first part. The cut never falls inside a character or next to white space
 * (white space at the edge of either part would not be drawn).
 */
export function splitName(name: string): [string, string] {
  const chars = graphemes(name);
  const dot = chars.lastIndexOf(".");
  const extension = dot > 0 ? chars.length - dot : 0;
  const kept =
    extension > 1 && extension <= NAME_EXTENSION_MAX ? extension + NAME_KEEP_BEFORE_EXTENSION : NAME_KEEP_PLAIN;
  let cut = chars.length - kept;
  while (cut > 0 && (BLANK.test(chars[cut - 1]!) || BLANK.test(chars[cut]!))) cut -= 1;
  if (cut <= 0) return [name, ""];
  return [chars.slice(0, cut).join(""), chars.slice(cut).join("")];
}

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

const STATUS_LABELS: Record<Exclude<Status, "different">, string> = {
  same: "Same",
  onlyLeft: "Only left",
  onlyRight: "Only right",
  typeMismatch: "File vs folder",
};

export function statusLabel(node: DiffNode): string {
  if (node.error) return "Unreadable";
  if (node.status !== "different") return STATUS_LABELS[node.status] ?? String(node.status);
  if (bothFolders(node)) {
    const n = differenceCount(node.summary);
    return `${formatCount(n)} ${n === 1 ? "difference" : "differences"}`;
  }
  return node.newer ? `Different · ${node.newer} newer` : "Different";
}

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

export function emptySelection(): Selection {
  return { keys: new Set(), anchor: null, cursor: null };
}

export function selectKey(
  selection: Selection,
  keys: readonly string[],
  key: string,
  modifiers: Modifiers,
): Selection {
  const from = selection.anchor === null ? -1 : keys.indexOf(selection.anchor);
  const to = keys.indexOf(key);
  if (modifiers.shift && from >= 0 && to >= 0) {
    const range = keys.slice(Math.min(from, to), Math.max(from, to) + 1);
    const next = modifiers.ctrl ? new Set(selection.keys) : new Set<string>();
    for (const k of range) next.add(k);
    return { keys: next, anchor: selection.anchor, cursor: key };
  }
  if (modifiers.ctrl) {
    const next = new Set(selection.keys);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return { keys: next, anchor: key, cursor: key };
  }
  return { keys: new Set([key]), anchor: key, cursor: key };
}

export function pruneSelection(selection: Selection, keys: readonly string[]): Selection {
  const shown = new Set(keys);
  const next = new Set<string>();
  for (const k of selection.keys) if (shown.has(k)) next.add(k);
  const anchor = selection.anchor !== null && shown.has(selection.anchor) ? selection.anchor : null;
  let cursor = selection.cursor !== null && shown.has(selection.cursor) ? selection.cursor : null;
  if (cursor === null) cursor = next.values().next().value ?? null;
  return { keys: next, anchor, cursor };
}

/** The relPath of the folder holding an item, or null for an item at the top level. */
export function parentKey(relPath: string, separator: string): string | null {
  const at = separator === "" ? -1 : relPath.lastIndexOf(separator);
  return at < 0 ? null : relPath.slice(0, at);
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

export function summaryLine(summary: Summary): string {
  if (differenceCount(summary) === 0) return `No differences · ${formatCount(summary.same)} identical`;
  return [
    `${formatCount(summary.different)} different`,
    `${formatCount(summary.onlyLeft)} only left`,
    `${formatCount(summary.onlyRight)} only right`,
    `${formatCount(summary.same)} same`,
  ].join(" · ");
}

function placeOnAxis(point: number, size: number, viewport: number): number {
  const start = point + size > viewport - MENU_MARGIN ? point - size : point;
  // The lower bound wins when the menu is larger than the viewport: its start stays reachable.
  return Math.max(MENU_MARGIN, Math.min(start, viewport - size - MENU_MARGIN));
}

export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  return { left: placeOnAxis(x, width, viewportWidth), top: placeOnAxis(y, height, viewportHeight) };
}

/** How far below the pointer a tooltip starts, clear of the pointer's own image. */
export const TOOLTIP_BELOW = 20;
/** How far above the pointer a tooltip ends when there is no room below. */
export const TOOLTIP_ABOVE = 8;

/**
 * Where a tooltip of the given size goes for a pointer at (x, y): below and to the right of it, above
 * it when there is no room below, and always inside the window, `MENU_MARGIN` from its edges.
 */
export function placeTooltip(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  const below = y + TOOLTIP_BELOW;
  const top = below + height <= viewportHeight - MENU_MARGIN ? below : y - TOOLTIP_ABOVE - height;
  const clamp = (start: number, size: number, viewport: number) =>
    Math.max(MENU_MARGIN, Math.min(start, viewport - size - MENU_MARGIN));
  return { left: clamp(x, width, viewportWidth), top: clamp(top, height, viewportHeight) };
}
