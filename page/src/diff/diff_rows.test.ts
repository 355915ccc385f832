import { describe, expect, test } from "vitest";
import {
  buildDiffRows,
  diffMessage,
  foldText,
  lineSpans,
  nextChange,
  previousChange,
  type DiffRow,
} from "./diff_rows";
import type { DiffHunk, DiffLine, FileDiff } from "../types";

const same = (text: string): DiffLine => ({ kind: "same", text, changes: [] });
const left = (text: string, changes: DiffLine["changes"] = []): DiffLine => ({ kind: "left", text, changes });
const right = (text: string, changes: DiffLine["changes"] = []): DiffLine => ({ kind: "right", text, changes });

function textDiff(hunks: DiffHunk[], leftLines: number, rightLines = leftLines): FileDiff {
  return {
    binary: false,
    firstDifference: hunks.length > 0 ? 10 : null,
    left: { size: 100, lines: leftLines, encoding: "UTF-8", eol: "LF" },
    right: { size: 100, lines: rightLines, encoding: "UTF-8", eol: "LF" },
    hunks,
    truncated: false,
  };
}

/** Rows as short strings: "3|a · 3|b" for a line row (side numbers and texts), "~5" for a fold. */
function sketch(rows: readonly DiffRow[]): string[] {
  return rows.map((row) => {
    if (row.kind === "fold") return `~${row.count}${row.known ? "" : "?"}@${row.key}`;
    const cell = (c: typeof row.left) =>
      c === null ? "-" : `${c.number}${c.kind === "same" ? "" : c.kind[0]}|${c.spans.map((s) => s.text).join("")}`;
    return `${cell(row.left)} · ${cell(row.right)}`;
  });
}

describe("lineSpans", () => {
  test.each([
    ["no changes", "abc", [], [["abc", false]]],
    ["a word in the middle", "let a = 1;", [[4, 1]], [["let ", false], ["a", true], [" = 1;", false]]],
    ["from the start and to the end", "ab cd", [[0, 2], [3, 2]], [["ab", true], [" ", false], ["cd", true]]],
    ["out of order", "ab cd", [[3, 2], [0, 2]], [["ab", true], [" ", false], ["cd", true]]],
    ["overlapping ranges show each character once", "abcdef", [[1, 3], [2, 3]], [["a", false], ["bcde", true], ["f", false]]],
    ["a range past the end is clipped", "abc", [[2, 10]], [["ab", false], ["c", true]]],
    ["an empty line", "", [], [["", false]]],
    // Ranges count UTF-16 code units, as JavaScript strings do.
    ["after a character outside the BMP", "😀x y", [[3, 1]], [["😀x", false], [" ", true], ["y", false]]],
  ] as const)("%s", (_name, text, changes, expected) => {
    const spans = lineSpans(text, changes.map(([s, l]) => [s, l]));
    expect(spans.map((s) => [s.text, s.changed])).toEqual(expected);
    expect(spans.map((s) => s.text).join("")).toBe(text);
  });
});

describe("buildDiffRows", () => {
  // One hunk over whole files of ten lines: a change at each end, seven unchanged lines between.
  const longUnchangedRun = textDiff(
    [
      {
        leftStart: 1,
        leftCount: 10,
        rightStart: 1,
        rightCount: 10,
        lines: [left("A"), right("a"), ..."bcdefghi".split("").map(same), left("J"), right("j")],
      },
    ],
    10,
  );
  const cases: Array<{ name: string; diff: FileDiff; expanded?: number[]; rows: string[]; changes: number[] }> = [
    {
      name: "one line changed in the middle: folds before and after, the pair side by side",
      diff: textDiff(
        [
          {
            leftStart: 7,
            leftCount: 7,
            rightStart: 7,
            rightCount: 7,
            lines: [same("g"), same("h"), same("i"), left("J", [[0, 1]]), right("j", [[0, 1]]), same("k"), same("l"), same("m")],
          },
        ],
        20,
      ),
      rows: ["~6?@1", "7|g · 7|g", "8|h · 8|h", "9|i · 9|i", "10l|J · 10r|j", "11|k · 11|k", "12|l · 12|l", "13|m · 13|m", "~7?@14"],
      changes: [4],
    },
    {
      name: "more lines removed than added: the extra removed lines stand alone, numbers run on",
      diff: textDiff(
        [{ leftStart: 1, leftCount: 4, rightStart: 1, rightCount: 2, lines: [left("a"), left("b"), left("c"), right("x"), same("d")] }],
        4,
        2,
      ),
      rows: ["1l|a · 1r|x", "2l|b · -", "3l|c · -", "4|d · 2|d"],
      changes: [0],
    },
    {
      name: "lines only added at the start of an empty file: a start of 0 means before the first line",
      diff: textDiff([{ leftStart: 0, leftCount: 0, rightStart: 1, rightCount: 2, lines: [right("a"), right("b")] }], 0, 2),
      rows: ["- · 1r|a", "- · 2r|b"],
      changes: [0],
    },
    {
      name: "two hunks: the stretch between them folds, and the right numbers follow the shift",
      diff: textDiff(
        [
          { leftStart: 1, leftCount: 2, rightStart: 1, rightCount: 3, lines: [right("new"), same("a"), same("b")] },
          { leftStart: 10, leftCount: 2, rightStart: 11, rightCount: 1, lines: [same("j"), left("k")] },
        ],
        11,
        11,
      ),
      rows: ["- · 1r|new", "1|a · 2|a", "2|b · 3|b", "~7?@3", "10|j · 11|j", "11l|k · -"],
      changes: [0, 5],
    },
    {
      name: "whole files: a long unchanged run inside the hunk keeps the context and folds the middle",
      diff: longUnchangedRun,
      rows: ["1l|A · 1r|a", "2|b · 2|b", "3|c · 3|c", "4|d · 4|d", "~2@5", "7|g · 7|g", "8|h · 8|h", "9|i · 9|i", "10l|J · 10r|j"],
      changes: [0, 8],
    },
    {
      name: "an expanded fold is drawn as its lines",
      diff: longUnchangedRun,
      expanded: [5],
      rows: ["1l|A · 1r|a", "2|b · 2|b", "3|c · 3|c", "4|d · 4|d", "5|e · 5|e", "6|f · 6|f", "7|g · 7|g", "8|h · 8|h", "9|i · 9|i", "10l|J · 10r|j"],
      changes: [0, 9],
    },
  ];
  test.each(cases)("$name", ({ diff, expanded, rows, changes }) => {
    const built = buildDiffRows(diff, new Set(expanded ?? []));
    expect(sketch(built.rows)).toEqual(rows);
    expect(built.changeStarts).toEqual(changes);
  });

  test("binary and over-the-limit answers have no rows", () => {
    for (const patch of [{ binary: true }, { truncated: true }]) {
      const diff = { ...textDiff([{ leftStart: 1, leftCount: 1, rightStart: 1, rightCount: 1, lines: [left("a"), right("b")] }], 1), ...patch };
      expect(buildDiffRows(diff, new Set()).rows).toEqual([]);
    }
  });

  test("a change's words are marked on both sides", () => {
    const diff = textDiff([{ leftStart: 1, leftCount: 1, rightStart: 1, rightCount: 1, lines: [left("x = 1", [[4, 1]]), right("x = 2", [[4, 1]])] }], 1);
    const row = buildDiffRows(diff, new Set()).rows[0]!;
    expect(row.kind === "line" && row.left?.spans.filter((s) => s.changed).map((s) => s.text)).toEqual(["1"]);
    expect(row.kind === "line" && row.right?.spans.filter((s) => s.changed).map((s) => s.text)).toEqual(["2"]);
  });
});

describe("change steps", () => {
  test.each([
    [-1, 2, null],
    [2, 9, null],
    [5, 9, 2],
    [9, 20, 2],
    [20, null, 9],
  ] as const)("from row %i: next %s, previous %s", (at, next, previous) => {
    expect(nextChange([2, 9, 20], at)).toBe(next);
    expect(previousChange([2, 9, 20], at)).toBe(previous);
  });
});

describe("texts", () => {
  test("fold text counts lines", () => {
    expect(foldText(1)).toBe("1 unchanged line");
    expect(foldText(12345)).toBe("12,345 unchanged lines");
  });

  const base = textDiff([], 3);
  test.each<[string, Partial<FileDiff>, string | null]>([
    ["equal files", { firstDifference: null }, "The files are identical"],
    ["equal binary files", { binary: true, firstDifference: null }, "The files are identical"],
    ["binary files", { binary: true, firstDifference: 1234 }, "Binary files differ at byte 1234 (0x4D2)"],
    [
      "over the limit",
      { truncated: true, firstDifference: 255 },
      "The files are larger than the view's limit of 64 MiB; they first differ at byte 255 (0xFF).",
    ],
    [
      "only the line ends",
      { firstDifference: 3, right: { size: 103, lines: 3, encoding: "UTF-8", eol: "CRLF" } },
      "Only the line ends differ: LF on the left, CRLF on the right.",
    ],
    [
      "lines shown",
      { firstDifference: 3, hunks: [{ leftStart: 1, leftCount: 1, rightStart: 1, rightCount: 1, lines: [left("a"), right("b")] }] },
      null,
    ],
  ])("%s", (_name, patch, expected) => {
    expect(diffMessage({ ...base, ...patch })).toBe(expected);
  });
});
