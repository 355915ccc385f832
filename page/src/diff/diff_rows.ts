// A `file_diff` answer as the rows of the side-by-side view: changed lines paired across, long unchanged
// stretches folded to one row, and the texts of the view's header. Nothing here reads the document.

import { formatBytes, formatCount } from "../format";
import type { ChangeRange, DiffLine, FileDiff, FileFacts } from "../types";
import { TEXTS } from "../texts";

/** Lines of context the view asks for around each change; the native side's default too. */
export const DIFF_CONTEXT = 3;
/** The context that asks for the whole files, for unfolding a stretch the first answer left out. */
export const WHOLE_FILES = 1_000_000;

/** One side of a line row: its 1-based line number and its text cut into plain and changed spans. */
export interface DiffCell {
  number: number;
  kind: DiffLine["kind"];
  spans: Span[];
}

export interface Span {
  text: string;
  changed: boolean;
}

export type DiffRow =
  | { kind: "line"; left: DiffCell | null; right: DiffCell | null }
  | {
      kind: "fold";
      /** The stretch's first left line number: the same in every answer, so it names the fold. */
      key: number;
      count: number;
      /** The answer holds the stretch's lines (false: they lie between its hunks and need whole files). */
      known: boolean;
    };

export interface DiffRows {
  rows: DiffRow[];
  /** Indexes of the rows where a run of changed lines starts, in order. */
  changeStarts: number[];
}

/** The text of a folded stretch's row. */
export function foldText(count: number): string {
  return `${formatCount(count)} unchanged ${count === 1 ? "line" : "lines"}`;
}

/**
 * Cuts a line into spans by its change ranges. Ranges out of order, overlapping or past the end (an
 * answer this page cannot vouch for) are clipped rather than trusted, so every character shows once.
 */
export function lineSpans(text: string, changes: readonly ChangeRange[]): Span[] {
  // Most lines have no changes: whole files of them are built when a fold opens.
  if (changes.length === 0) return [{ text, changed: false }];
  const spans: Span[] = [];
  let at = 0;
  const sorted = [...changes].sort((a, b) => a[0] - b[0]);
  for (const [rawStart, length] of sorted) {
    const start = Math.max(at, Math.min(text.length, rawStart));
    const end = Math.max(start, Math.min(text.length, rawStart + length));
    if (start > at) spans.push({ text: text.slice(at, start), changed: false });
    if (end > start) {
      const last = spans[spans.length - 1];
      // Touching or overlapping ranges read as one changed word.
      if (last?.changed === true && start === at) last.text += text.slice(start, end);
      else spans.push({ text: text.slice(start, end), changed: true });
    }
    at = Math.max(at, end);
  }
  if (at < text.length || spans.length === 0) spans.push({ text: text.slice(at), changed: false });
  return spans;
}

/** The first line number a hunk's side shows: its start, or the next line when it has none there. */
function firstNumber(start: number, count: number): number {
  return count === 0 ? start + 1 : start;
}

/**
 * The rows of the view. Stretches between hunks become folds the answer holds no text for; inside a
 * hunk, a run of unchanged lines longer than twice the context keeps the context on either side and
 * folds the middle (an answer with whole files holds everything in one hunk). A fold whose key is in
 * `expanded` is drawn as its lines when the answer has them.
 */
export function buildDiffRows(diff: FileDiff, expanded: ReadonlySet<number>, context = DIFF_CONTEXT): DiffRows {
  const rows: DiffRow[] = [];
  const changeStarts: number[] = [];
  if (diff.binary || diff.truncated) return { rows, changeStarts };

  let leftNo = 1;
  let rightNo = 1;
  const gap = (toLeft: number) => {
    const count = toLeft - leftNo;
    if (count > 0) {
      rows.push({ kind: "fold", key: leftNo, count, known: false });
      leftNo += count;
      rightNo += count;
    }
  };

  for (const hunk of diff.hunks) {
    gap(firstNumber(hunk.leftStart, hunk.leftCount));
    leftNo = firstNumber(hunk.leftStart, hunk.leftCount);
    rightNo = firstNumber(hunk.rightStart, hunk.rightCount);
    const lines = hunk.lines;
    let i = 0;
    while (i < lines.length) {
      if (lines[i]!.kind === "same") {
        let end = i;
        while (end < lines.length && lines[end]!.kind === "same") end += 1;
        const head = i === 0 ? 0 : context;
        const tail = end === lines.length ? 0 : context;
        const folded = end - i - head - tail;
        const key = leftNo + head;
        const fold = folded > 0 && !expanded.has(key);
        for (let k = i; k < end; k += 1) {
          if (fold && k === i + head) {
            rows.push({ kind: "fold", key, count: folded, known: true });
            k += folded - 1;
            leftNo += folded;
            rightNo += folded;
            continue;
          }
          const spans = lineSpans(lines[k]!.text, []);
          rows.push({
            kind: "line",
            left: { number: leftNo, kind: "same", spans },
            right: { number: rightNo, kind: "same", spans },
          });
          leftNo += 1;
          rightNo += 1;
        }
        i = end;
        continue;
      }
      // A run of changes: the removed lines beside the added ones, row by row.
      const removed: DiffLine[] = [];
      const added: DiffLine[] = [];
      while (i < lines.length && lines[i]!.kind !== "same") {
        (lines[i]!.kind === "left" ? removed : added).push(lines[i]!);
        i += 1;
      }
      changeStarts.push(rows.length);
      for (let k = 0; k < Math.max(removed.length, added.length); k += 1) {
        const l = removed[k];
        const r = added[k];
        rows.push({
          kind: "line",
          left: l ? { number: leftNo + k, kind: "left", spans: lineSpans(l.text, l.changes) } : null,
          right: r ? { number: rightNo + k, kind: "right", spans: lineSpans(r.text, r.changes) } : null,
        });
      }
      leftNo += removed.length;
      rightNo += added.length;
    }
  }
  if (diff.hunks.length > 0) gap(diff.left.lines + 1);
  return { rows, changeStarts };
}

/** The first change row after `at` (wrapping to none: null at the last one). */
export function nextChange(starts: readonly number[], at: number): number | null {
  return starts.find((start) => start > at) ?? null;
}

export function previousChange(starts: readonly number[], at: number): number | null {
  for (let k = starts.length - 1; k >= 0; k -= 1) if (starts[k]! < at) return starts[k]!;
  return null;
}

/** An offset as the user reads it: decimal, with the hex beside it. */
export function byteOffset(offset: number): string {
  return `${offset} (0x${offset.toString(16).toUpperCase()})`;
}

/** One side's facts for the header: "12.4 KB · UTF-8 · LF". */
export function factsLine(facts: FileFacts): string {
  return `${formatBytes(facts.size)} · ${facts.encoding} · ${facts.eol}`;
}

/**
 * The sentence the view shows instead of, or above, the lines; null when the lines say it all. The
 * binary texts and the identical-files text are the program's own words.
 */
export function diffMessage(diff: FileDiff): string | null {
  const first = diff.firstDifference;
  if (diff.truncated) {
    const limit = TEXTS.tooLarge;
    return first === null ? TEXTS.tooLargeIdentical(limit) : TEXTS.tooLargeDiffer(limit, byteOffset(first));
  }
  if (first === null) return TEXTS.filesIdentical;
  if (diff.binary) return TEXTS.binaryDiffer(byteOffset(first));
  if (diff.hunks.length === 0) {
    if (diff.left.eol !== diff.right.eol) {
      return TEXTS.lineEndsDiffer(diff.left.eol, diff.right.eol);
    }
    if (diff.left.encoding !== diff.right.encoding) {
      return TEXTS.encodingDiffers(diff.left.encoding, diff.right.encoding);
    }
    return TEXTS.linesSame(byteOffset(first));
  }
  return null;
}
