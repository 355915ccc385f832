// What the file actions say: the confirmations, the toasts and the status line while one runs. Plain
// functions of counts, sides and the platform's words, so every sentence can be checked without a page.

import { BUSY, STALE } from "../refusals";
import type { ActionOutcome, ActionProgress, Side } from "../types";
import { formatCount } from "../format";
import type { CopyPlan } from "./targets";
import type { Words } from "../words";
import { TEXTS } from "../texts";

/** Paths a confirmation lists before it sums up the rest in one line. */
export const CONFIRM_LIST_MAX = 6;

export const STALE_TEXT = TEXTS.stale;
export const BUSY_TEXT = TEXTS.busy;

export interface Confirmation {
  title: string;
  text: string;
  /** The lines of the list, already cut to `CONFIRM_LIST_MAX` paths and the summing-up line. */
  list: string[];
  note: string;
  okLabel: string;
  danger: boolean;
}

export interface Toast {
  text: string;
  kind: "ok" | "error";
}

/** "1 item", "12 items", "1,500 items". */
export function itemCount(count: number): string {
  return `${formatCount(count)} ${count === 1 ? "item" : "items"}`;
}

export function confirmList(paths: readonly string[]): string[] {
  const shown = paths.slice(0, CONFIRM_LIST_MAX);
  const rest = paths.length - shown.length;
  return rest > 0 ? [...shown, TEXTS.andMore(formatCount(rest))] : shown;
}

export interface DeleteRequest {
  count: number;
  side: Side;
  /** The acting side's root folder. */
  root: string;
  paths: readonly string[];
  permanent: boolean;
  /** Replaces the usual note, as after a drive turned out to have no trash. */
  note?: string;
}

export function deleteConfirmation(words: Words, request: DeleteRequest): Confirmation {
  const items = itemCount(request.count);
  return {
    title: request.permanent
      ? TEXTS.deletePermanentQuestion(items, request.side)
      : words.trashQuestion(items, request.side),
    text: TEXTS.inFolder(request.root),
    list: confirmList(request.paths),
    note:
      request.note ??
      (request.permanent ? TEXTS.cannotBeUndone : request.count === 1 ? words.trashNoteOne : words.trashNote),
    okLabel: request.permanent ? TEXTS.deletePermanently : words.trashConfirm,
    danger: true,
  };
}

export interface CopyRequest {
  plan: CopyPlan;
  from: Side;
  to: Side;
  /** The root folder of the side the copy goes to. */
  root: string;
  paths: readonly string[];
  /** Why the copy will not write some entries, in its own words and order (`copy_check`). */
  unwritable?: readonly string[];
}

/** Heads the entries a copy will not write, below the items it is given. */
export const UNWRITABLE_HEADING = TEXTS.unwritableHeading;

export function copyConfirmation(words: Words, request: CopyRequest): Confirmation {
  const { plan, from, to } = request;
  const replaces = plan.overwrite > 0 || plan.otherKind > 0;
  const unwritable = request.unwritable ?? [];
  const notes: string[] = [];
  if (plan.overwrite > 0) notes.push((plan.overwrite === 1 ? words.replaceNoteOne : words.replaceNote)(itemCount(plan.overwrite), to));
  if (plan.otherKind > 0) notes.push(TEXTS.otherKindNote(formatCount(plan.otherKind), plan.otherKind === 1, to, words.trashName));
  // The rest is still copied, so the question stays one to answer with OK; it only must not promise more.
  const refused = unwritable.length > 0 ? [UNWRITABLE_HEADING, ...confirmList(unwritable)] : [];
  return {
    title: TEXTS.copyQuestion(itemCount(plan.copy), from, to),
    text: TEXTS.intoFolder(request.root),
    list: [...confirmList(request.paths), ...refused],
    note: replaces ? notes.join(" ") : TEXTS.nothingReplaced,
    okLabel: TEXTS.copyToSide(to),
    danger: replaces,
  };
}

export const copyingText = (count: number, to: Side) => TEXTS.copying(itemCount(count), to);
export const deletingText = (count: number) => TEXTS.deleting(itemCount(count));

export const copiedText = (done: number, to: Side) => TEXTS.copied(itemCount(done), to);

export function deletedText(words: Words, done: number, side: Side, permanent: boolean): string {
  return permanent
    ? TEXTS.deleted(itemCount(done), side)
    : words.trashDone(itemCount(done), side);
}

export function clipboardText(words: Words, done: number, side: Side, cut: boolean): string {
  const what = TEXTS.fromSide(itemCount(done), side);
  return cut ? words.cutDone(what) : words.copyDone(what);
}

/** The toast that ends a copy or delete the native side answered: its error, a stop, or the success. */
export function outcomeToast(words: Words, outcome: ActionOutcome, success: string): Toast {
  if (typeof outcome.error === "string" && outcome.error !== "") return { text: outcome.error, kind: "error" };
  if (outcome.aborted) return { text: words.actionStopped, kind: "error" };
  const skipped = outcome.skipped > 0 ? TEXTS.skipped(formatCount(outcome.skipped)) : "";
  return { text: success + skipped, kind: "ok" };
}

/** The toast for an action's rejection; the codes become sentences, anything else is shown as it is. */
export function failureText(message: string): string {
  if (message === STALE) return STALE_TEXT;
  if (message === BUSY) return BUSY_TEXT;
  return message;
}

/** The report's data rows: its lines once trailing white space is cut, less the header line. */
export function reportRows(text: string): number {
  const trimmed = text.trimEnd();
  if (trimmed === "") return 0;
  return trimmed.split("\n").length - 1;
}

export function reportCopiedText(words: Words, text: string): string {
  return words.reportDone(formatCount(reportRows(text)));
}

export const reportFailedText = (message: string) => TEXTS.reportFailed(message);

/**
 * How far the action has come, as a whole percentage: by bytes where there are bytes to move (a copy),
 * else by items (a delete moves none). Null before there is anything to measure.
 */
export function actionPercent(progress: ActionProgress): number | null {
  const [done, total] =
    progress.bytesTotal > 0
      ? [progress.bytesDone, progress.bytesTotal]
      : [progress.itemsDone, progress.itemsTotal];
  if (!(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.floor((done / total) * 100)));
}

/** The status line of a running copy or delete: its text, then the percentage and the current path. */
export function actionStatus(text: string, progress: ActionProgress | null): string {
  if (progress === null) return text;
  const percent = actionPercent(progress);
  const parts = [text];
  if (percent !== null) parts.push(` ${percent}%`);
  if (progress.current !== "") parts.push(` · ${progress.current}`);
  return parts.join("");
}

/** The toast after a start that finished what file actions cut off before it (a kill, a crash) left. */
export function repairedText(repaired: string[]): string {
  const first = repaired.slice(0, 3).join("; ");
  const rest = repaired.length - 3;
  const more = rest > 0 ? TEXTS.repairedMore(formatCount(rest)) : "";
  return TEXTS.repaired(first, more);
}
