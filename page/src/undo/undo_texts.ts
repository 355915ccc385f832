// What undoing says: the toast after an undo, the one after a start that found actions cut off, and the
// lines of the recent actions. Plain functions of the native side's answers and the platform's words.

import { itemCount, type Toast } from "../actions/action_texts";
import { formatCount, formatDate } from "../format";
import type { ActionEntry, InterruptedAction, KeptItem, UndoOutcome } from "../types";
import type { Words } from "../words";
import { TEXTS } from "../texts";

/** An action's kind as a sentence names it after "the": "copy", "synchronization". */
export function kindName(kind: string): string {
  return TEXTS.kindNames[kind] ?? TEXTS.someAction;
}

/**
 * One sentence per reason the undo left items as they were, in a fixed order; a reason the page does
 * not know is told in the native side's own words, item by item.
 */
export function keptSentences(words: Words, kept: readonly KeptItem[], kind: string): string[] {
  const count = (reason: string) => kept.filter((item) => item.reason === reason).length;
  const sentences: string[] = [];
  const changed = count("changed");
  if (changed > 0) sentences.push(TEXTS.keptChanged(itemCount(changed), changed === 1, kindName(kind)));
  const gone = count("gone-from-trash");
  if (gone > 0) sentences.push(TEXTS.keptGoneFromTrash(itemCount(gone), gone === 1, words.trashName));
  const taken = count("name-taken");
  if (taken > 0) sentences.push(TEXTS.keptNameTaken(itemCount(taken), taken === 1));
  const known = new Set(["changed", "gone-from-trash", "name-taken"]);
  for (const item of kept) if (!known.has(item.reason) && item.text !== "") sentences.push(item.text);
  return sentences;
}

/** The toast that ends an undo the native side answered: its error, a stop, or what it put back and kept. */
export function undoToast(words: Words, outcome: UndoOutcome): Toast {
  if (typeof outcome.error === "string" && outcome.error !== "") return { text: outcome.error, kind: "error" };
  if (outcome.aborted) return { text: words.actionStopped, kind: "error" };
  const kept = keptSentences(words, Array.isArray(outcome.kept) ? outcome.kept : [], outcome.kind);
  const undid = TEXTS.undid(kindName(outcome.kind), itemCount(outcome.restored));
  return { text: [undid, ...kept].join(" "), kind: "ok" };
}

/** The toast after a start that found actions cut off: it offers to undo the newest, the first listed. */
export function interruptedText(interrupted: readonly InterruptedAction[]): string {
  const newest = interrupted[0];
  const more = interrupted.length - 1;
  return TEXTS.interrupted(kindName(newest?.kind ?? "")) + (more > 0 ? TEXTS.interruptedMore(formatCount(more)) : "");
}

/** What a row of the recent actions offers: its undo, or why there is none. */
export type EntryOffer = "undo" | "undone" | "never";

export interface EntryLine {
  /** Local time, minutes exact. */
  time: string;
  kind: string;
  /** The roots the action worked in, "left ⇄ right" or the one side it had. */
  roots: string;
  /** What it changed, and how it ended when it did not end well. */
  counts: string;
  offer: EntryOffer;
  /** The accessible name of the row's Undo button. */
  undoLabel: string;
}

function countNumber(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

export function entryLine(words: Words, entry: ActionEntry): EntryLine {
  const counts = entry.counts ?? { created: 0, replaced: 0, trashed: 0 };
  const parts: string[] = [];
  const created = countNumber(counts.created);
  const replaced = countNumber(counts.replaced);
  const trashed = countNumber(counts.trashed);
  if (created > 0) parts.push(TEXTS.historyCreated(formatCount(created)));
  if (replaced > 0) parts.push(TEXTS.historyReplaced(formatCount(replaced)));
  if (trashed > 0) parts.push(TEXTS.historyTrashed(formatCount(trashed), words.trashName));
  if (parts.length === 0) parts.push(TEXTS.historyNothing);
  const ended = TEXTS.historyEnded[entry.ended];
  const roots = [entry.left, entry.right].filter((root) => typeof root === "string" && root !== "");
  const time = formatDate(entry.time);
  return {
    time,
    kind: TEXTS.historyKinds[entry.kind] ?? entry.kind,
    roots: roots.join(" ⇄ "),
    counts: parts.join(", ") + (ended !== undefined ? ` · ${ended}` : ""),
    offer: entry.undoable === true ? "undo" : entry.undoneBy ? "undone" : "never",
    undoLabel: TEXTS.historyUndoLabel(kindName(entry.kind), time),
  };
}

/** The entries of a `history` answer; entries without an id or a kind are left out, not guessed at. */
export function readHistory(answer: unknown): ActionEntry[] {
  const actions = (answer as { actions?: unknown } | null)?.actions;
  if (!Array.isArray(actions)) throw new Error(TEXTS.historyUnreadable);
  return actions.filter(
    (entry): entry is ActionEntry =>
      typeof entry === "object" && entry !== null && typeof entry.id === "string" && typeof entry.kind === "string",
  );
}
