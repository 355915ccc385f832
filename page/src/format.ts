// What the page shows for sizes, counts, dates, long names, an item's status and a comparison's totals.
// Pure: nothing here reads the document or the state.

import { bothFolders, differenceCount } from "./nodes";
import type { DiffNode, Status, Summary } from "./types";
import { TEXTS } from "./texts";

export const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

const HTML_ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
  // The parser turns a carriage return in the markup into a line feed; a reference survives, so a name
  // with one keeps it in the row's key.
  "\r": "&#13;",
};

export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"'\r]/g, (c) => HTML_ESCAPES[c] ?? c);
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

export function summaryLine(summary: Summary): string {
  if (differenceCount(summary) === 0) return TEXTS.noDifferences(formatCount(summary.same));
  return [
    `${formatCount(summary.different)} different`,
    `${formatCount(summary.onlyLeft)} only left`,
    `${formatCount(summary.onlyRight)} only right`,
    `${formatCount(summary.same)} same`,
  ].join(" · ");
}

/**
 * A folder's path with its "." and empty steps dropped and each ".." taking back the step before it,
 * as it reads once the system has walked it; a ".." at the top stays at the top. A network share's
 * path is shown as it is: its first two steps name the share, not folders.
 */
export function resolvedFolder(path: string, separator: string): string {
  if (separator === "" || (separator === "\\" && path.startsWith("\\\\"))) return path;
  const absolute = path.startsWith(separator);
  const steps: string[] = [];
  for (const step of path.split(separator)) {
    if (step === "" || step === ".") continue;
    const top = steps.at(-1);
    // A drive ("C:") is where a Windows path starts; nothing goes above it.
    const atDrive = steps.length === 1 && separator === "\\" && /^[A-Za-z]:$/.test(top ?? "");
    if (step === ".." && top !== undefined && top !== ".." && !atDrive) steps.pop();
    else if (step === ".." && (absolute || atDrive)) continue;
    else steps.push(step);
  }
  const joined = steps.join(separator);
  if (absolute) return separator + joined;
  // A bare drive keeps its separator: "C:" alone means that drive's current folder.
  return steps.length === 1 && separator === "\\" && /^[A-Za-z]:$/.test(joined) ? joined + separator : joined;
}
