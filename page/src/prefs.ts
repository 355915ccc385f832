// The remembered folders, mode, ignore text, filter, column order and synchronization direction. Storage
// is handed in as a getter because merely touching localStorage can throw (storage disabled), and that
// must end up as a warning, not a crash.

import { SORT_KEYS, type CompareMode, type FilterMask, type SortOrder, type SyncFrom } from "./types";
import { FILTER_DIFFERENCES } from "./nodes";

export const PREFS_KEY = "foldmatch.prefs";

export interface Prefs {
  left: string;
  right: string;
  mode: CompareMode;
  ignore: string;
  filter: FilterMask;
  /** Absent or null: the comparison's own order. */
  sort?: SortOrder | null;
  /** The direction of the last synchronization run; absent before any. */
  syncFrom?: SyncFrom | null;
}

export const DEFAULT_PREFS: Readonly<Prefs> = {
  left: "",
  right: "",
  mode: "quick",
  ignore: "",
  filter: FILTER_DIFFERENCES,
};

export type StorageLike = Pick<Storage, "getItem" | "setItem">;

export type Warn = (message: string, error: unknown) => void;

const warnOnConsole: Warn = (message, error) => console.warn(message, error);

function isMode(value: unknown): value is CompareMode {
  return value === "quick" || value === "content";
}

// Only whole masks from 1 to 15 can be sent to the native side: a fraction would make every children
// call fail argument decoding, and 0 would hide everything.
function isFilter(value: unknown): value is FilterMask {
  return typeof value === "number" && Number.isInteger(value) && value > 0 && value < 16;
}

function isSyncFrom(value: unknown): value is SyncFrom {
  return value === "left" || value === "right" || value === "newer";
}

// Only the keys the native side knows: any other would make every children call fail.
function isSort(value: unknown): value is SortOrder {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return (SORT_KEYS as readonly unknown[]).includes(v.key) && typeof v.descending === "boolean";
}

/**
 * The stored fields that pass their tests; the rest keep their defaults. A record that cannot be read at
 * all yields nothing and one warning.
 */
export function loadPrefs(storage: () => StorageLike, warn: Warn = warnOnConsole): Partial<Prefs> {
  const accepted: Partial<Prefs> = {};
  try {
    const text = storage().getItem(PREFS_KEY);
    if (text === null) return accepted;
    const record: unknown = JSON.parse(text);
    if (typeof record !== "object" || record === null || Array.isArray(record)) {
      throw new TypeError("the stored preferences are not a record");
    }
    const r = record as Record<string, unknown>;
    if (typeof r.left === "string") accepted.left = r.left;
    if (typeof r.right === "string") accepted.right = r.right;
    if (isMode(r.mode)) accepted.mode = r.mode;
    if (typeof r.ignore === "string") accepted.ignore = r.ignore;
    if (isFilter(r.filter)) accepted.filter = r.filter;
    if (isSort(r.sort)) accepted.sort = { key: r.sort.key, descending: r.sort.descending };
    if (isSyncFrom(r.syncFrom)) accepted.syncFrom = r.syncFrom;
  } catch (error) {
    warn("Foldmatch: preferences not readable", error);
  }
  return accepted;
}

export function savePrefs(storage: () => StorageLike, prefs: Prefs, warn: Warn = warnOnConsole): void {
  // Built field by field so the stored text has a fixed key order whatever object is passed in.
  const record: Prefs = {
    left: prefs.left,
    right: prefs.right,
    mode: prefs.mode,
    ignore: prefs.ignore,
    filter: prefs.filter,
  };
  // Written only when chosen, so a record without an order reads as before.
  if (prefs.sort) record.sort = { key: prefs.sort.key, descending: prefs.sort.descending };
  if (prefs.syncFrom) record.syncFrom = prefs.syncFrom;
  try {
    storage().setItem(PREFS_KEY, JSON.stringify(record));
  } catch (error) {
    warn("Foldmatch: preferences not saved", error);
  }
}
