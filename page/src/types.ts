// Shapes exchanged with the native side. Key names are the native JSON keys; integers arrive as JSON
// numbers (generations and byte counts stay far below 2^53 in practice).

export type Status = "same" | "different" | "onlyLeft" | "onlyRight" | "typeMismatch";

export type Side = "left" | "right";

export type CompareMode = "quick" | "content";

/** A comparison the window ran to its end, as the native `recent` command lists it. */
export interface RecentPair {
  left: string;
  right: string;
  mode: CompareMode;
  ignore: string;
  /** When it ended, milliseconds since 1970. */
  time: number;
}

/** Where `save_report` wrote the report, and in which form. */
export interface SavedReport {
  path: string;
  format: "tsv" | "html";
}

/** Bits: 1 same, 2 different (also typeMismatch), 4 only left, 8 only right. */
export type FilterMask = number;

/** What the native side orders a folder's children by; folders stay first under every key. */
export type SortKey = "name" | "leftSize" | "rightSize" | "leftModified" | "rightModified" | "status";

export const SORT_KEYS: readonly SortKey[] = ["name", "leftSize", "rightSize", "leftModified", "rightModified", "status"];

/** A chosen column order; null where one is expected means the comparison's own order. */
export interface SortOrder {
  key: SortKey;
  descending: boolean;
}

export interface EntryMeta {
  isDir: boolean;
  /** Bytes; for a folder the sum of everything below it that took part in the comparison. */
  size: number;
  /** Milliseconds since 1970-01-01 UTC, or null when unknown. */
  modified: number | null;
}

export interface Summary {
  same: number;
  different: number;
  onlyLeft: number;
  onlyRight: number;
}

export interface DiffNode {
  /** Valid only with the generation it came from. */
  id: number;
  name: string;
  /** The right side's name, only where it spells the item otherwise (another case or Unicode form). */
  rightName?: string;
  /** The page's stable key for an item: names joined with the platform's path separator; "" for the root. */
  relPath: string;
  left: EntryMeta | null;
  right: EntryMeta | null;
  status: Status;
  newer: Side | null;
  error: boolean;
  /** Which side could not be read and why; only present when `error` is true. */
  errorText?: string;
  summary: Summary;
  /** Depends on the filter the node was fetched with. */
  hasChildren: boolean;
}

export interface ChildPage {
  items: DiffNode[];
  moreCount: number;
  /** With a find by name: the matching items of the whole comparison under the filter. */
  matchCount?: number;
}

export interface CompareResult {
  generation: number;
  root: DiffNode;
  leftRoot: string;
  rightRoot: string;
}

export interface ProgressInfo {
  entries: number;
  bytesCompared: number;
  current: string;
}

/** A modification time most same-looking files of a quick comparison share (an archive's fixed stamp). */
export interface SharedTime {
  /** Unix milliseconds, to the second. */
  modified: number;
  files: number;
  sameLooking: number;
}

/** The answer of verify_contents: how many pairs the background content check reads. */
export interface VerifyStart {
  total: number;
  sharedTime: SharedTime | null;
}

/** One of the content check's events, decoded. */
export type VerifyEvent =
  | { kind: "progress"; generation: number; checked: number; total: number }
  | { kind: "changed"; generation: number; ids: number[]; root: DiffNode | null }
  | { kind: "done"; generation: number; checked: number; total: number; changed: number; stopped: boolean };

/** How far a running copy or delete has come; totals are known from its start. */
export interface ActionProgress {
  itemsDone: number;
  itemsTotal: number;
  bytesDone: number;
  bytesTotal: number;
  /** The path the action is at, or "". */
  current: string;
}

/**
 * An entry a copy will not write as it is (`copy_check`): the compared item whose copy meets it (for an entry
 * inside a folder the copy makes, that folder), its path, and the copy's own sentence for why.
 */
export interface Unwritable {
  id: number;
  relPath: string;
  reason: string;
}

export interface ActionOutcome {
  done: number;
  skipped: number;
  aborted: boolean;
  error: string | null;
  root: DiffNode | null;
  /**
   * The action's record in the action journal, which `undo` takes; null when the journal could not be
   * written, absent from the answers that keep no record (the clipboard).
   */
  action?: string | null;
}

/** Why an undo left an item as it found it. */
export type KeptReason = "changed" | "gone-from-trash" | "name-taken";

export interface KeptItem {
  path: string;
  /** One of `KeptReason`; a reason the page does not know is told by `text` alone. */
  reason: KeptReason | string;
  /** The native side's own sentence for this item. */
  text: string;
}

/** The answer to `undo`. */
export interface UndoOutcome {
  /** The undo's own record: undoing it puts back what this undo took away. */
  action: string | null;
  /** The record taken back. */
  undid: string;
  /** The kind of the action taken back: "copy", "delete", "sync" or "undo". */
  kind: string;
  /** Items put back as they were before the action. */
  restored: number;
  kept: KeptItem[];
  aborted: boolean;
  error: string | null;
  /** The refreshed tree when the undo touched the comparison of the generation it was given, else null. */
  root: DiffNode | null;
}

export type ActionKind = "copy" | "delete" | "delete-permanently" | "sync" | "undo";

/** How a journal's action ended; "recovered" was cut off and repaired at a later start. */
export type ActionEnd = "done" | "stopped" | "failed" | "recovered" | "running";

/** One action of `history`, whose answer lists the newest first. */
export interface ActionEntry {
  id: string;
  kind: ActionKind | string;
  /** Milliseconds since 1970-01-01 UTC when it started. */
  time: number;
  /** The compared roots; "" for a side the action did not have. */
  left: string;
  right: string;
  ended: ActionEnd | string;
  counts: { created: number; replaced: number; trashed: number };
  undoable: boolean;
  /** The undo that took it back, or null. */
  undoneBy: string | null;
  /** For an undo, the action it took back. */
  undoes: string | null;
}

/** An action cut off before it ended, which a start repaired and which can still be undone. */
export interface InterruptedAction {
  id: string;
  kind: string;
}

/** Where a synchronization takes each item from: one side, or for each item the side that is newer. */
export type SyncFrom = "left" | "right" | "newer";

/** What a synchronization does with one item of its plan. */
export type SyncAction = "copy" | "replace" | "remove" | "skip";

/** Why a row of the plan is skipped. */
export type SkipReason = "typeMismatch" | "unreadable" | "notListed" | "sameTime";

export const SKIP_REASONS: readonly SkipReason[] = ["typeMismatch", "sameTime", "unreadable", "notListed"];

export interface SyncPlanItem {
  relPath: string;
  action: SyncAction;
  /** Copy and replace: the side copied from; remove: the side the item leaves. Absent on a skipped row. */
  side?: Side;
  /** Only on a skipped row. */
  reason?: SkipReason;
}

/** The answer to a dry run of `sync`: what a run with the same arguments would do. */
export interface SyncPlan {
  /** New items to copy. */
  copy: number;
  /** Files to replace; the old ones go to the trash first. */
  replace: number;
  /** Items only on the target side, to move to the trash. */
  remove: number;
  /** Bytes to copy. */
  bytes: number;
  /** Identical items left alone. */
  same: number;
  /** Items skipped, whatever the reason. */
  conflicts: number;
  /** The skipped items by reason; they add up to `conflicts`. */
  skipped: Record<SkipReason, number>;
  /** The first of the plan's rows (at most 1,000). */
  items: SyncPlanItem[];
}

export interface AppInfo {
  name: string;
  version: string;
  copyright: string;
  /** "/" on Linux, "\\" on Windows: the separator inside every relPath. */
  pathSeparator: string;
  // What the start repaired of file actions cut off before it (absent when nothing was).
  repaired?: string[];
  /** The actions cut off before this start that can still be undone, newest first (absent when none). */
  interrupted?: InterruptedAction[];
}

/** Left and right folder from the command line, each once. */
export type LaunchPair = [string | null, string | null];

/** One file of a `file_diff` answer. */
export interface FileFacts {
  size: number;
  lines: number;
  encoding: "UTF-8" | "UTF-16LE" | "UTF-16BE" | "Latin-1" | string;
  eol: "LF" | "CRLF" | "CR" | "mixed" | "none" | string;
}

export type DiffLineKind = "same" | "left" | "right";

/** `[start, length]` in UTF-16 code units of the line's text. */
export type ChangeRange = [number, number];

export interface DiffLine {
  kind: DiffLineKind;
  /** The line without its end, as UTF-8 text whatever the file's encoding. */
  text: string;
  /** The words that differ, on a changed line paired with one of the other side. */
  changes: ChangeRange[];
}

export interface DiffHunk {
  /** 1-based; the line before the hunk when the count is 0. */
  leftStart: number;
  leftCount: number;
  rightStart: number;
  rightCount: number;
  lines: DiffLine[];
}

export interface FileDiff {
  binary: boolean;
  /** Offset of the first differing byte, or null for equal files. */
  firstDifference: number | null;
  left: FileFacts;
  right: FileFacts;
  hunks: DiffHunk[];
  /** Over the view's size limit: only the sizes and the first difference are filled. */
  truncated: boolean;
}
