import { describe, expect, test } from "vitest";
import {
  changeOptions,
  mirrorLabel,
  planLines,
  planRows,
  readPlan,
  skippedRows,
  syncedText,
  syncFailureText,
  SyncPlanner,
  type PlanView,
  type SyncOptions,
} from "./sync";
import type { ActionOutcome, SyncPlan } from "../types";
import { LINUX_WORDS, WINDOWS_WORDS, type Words } from "../words";

const NONE_SKIPPED = { typeMismatch: 0, sameTime: 0, unreadable: 0, notListed: 0 };

/** A plan; `skipped` counts are filled in and `conflicts` is their sum unless given. */
const plan = (extra: Partial<Omit<SyncPlan, "skipped">> & { skipped?: Partial<SyncPlan["skipped"]> } = {}): SyncPlan => {
  const skipped = { ...NONE_SKIPPED, ...extra.skipped };
  const conflicts = Object.values(skipped).reduce((sum, n) => sum + n, 0);
  return { copy: 0, replace: 0, remove: 0, bytes: 0, same: 0, conflicts, items: [], ...extra, skipped };
};

const outcome = (extra: Partial<ActionOutcome> = {}): ActionOutcome => ({
  done: 0,
  skipped: 0,
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

describe("the plan's texts", () => {
  test.each<[string, Words, SyncPlan, string[]]>([
    ["copies and replacements with their bytes", LINUX_WORDS, plan({ copy: 3, replace: 2, bytes: 1536 }), ["3 to copy · 2 to replace · 1.50 KB to write"]],
    ["removals say where they go", LINUX_WORDS, plan({ remove: 1250 }), ["1,250 to the Trash"]],
    ["in Windows's words", WINDOWS_WORDS, plan({ copy: 1, remove: 2, bytes: 10 }), ["1 to copy · 2 to the Recycle Bin · 10 B to write"]],
    ["what is left alone follows, each kind skipped on its own line", LINUX_WORDS, plan({ copy: 1, bytes: 0, same: 11960, skipped: { typeMismatch: 1 } }),
      ["1 to copy · 0 B to write · 11,960 identical left alone", "1 file vs folder item skipped"]],
    ["nothing to do", LINUX_WORDS, plan({ same: 4, skipped: { typeMismatch: 2 } }),
      ["Nothing to do: the chosen items already match · 4 identical left alone", "2 file vs folder items skipped"]],
    ["both ways: a file against a folder and ten ties are told apart", LINUX_WORDS, plan({ skipped: { typeMismatch: 1, sameTime: 10 } }),
      ["Nothing to do: the chosen items already match", "1 file vs folder item skipped", "10 files with the same time on both sides skipped"]],
    ["every kind, one of each", LINUX_WORDS, plan({ copy: 2, bytes: 2, skipped: { typeMismatch: 1, sameTime: 1, unreadable: 1, notListed: 1 } }),
      ["2 to copy · 2 B to write", "1 file vs folder item skipped", "1 file with the same time on both sides skipped",
        "1 file that could not be read skipped", "1 item in a folder that could not be listed skipped"]],
    ["many unreadable and unlisted", LINUX_WORDS, plan({ skipped: { unreadable: 1200, notListed: 3 } }),
      ["Nothing to do: the chosen items already match", "1,200 files that could not be read skipped", "3 items in a folder that could not be listed skipped"]],
    ["nothing at all", LINUX_WORDS, plan(), ["Nothing to do: the chosen items already match"]],
  ])("%s", (_name, words, value, lines) => {
    expect(planLines(words, value)).toEqual(lines);
  });

  test.each<[string, SyncPlan, number, string[], string | null]>([
    [
      "each action by its word and its direction; skipped rows are listed apart",
      plan({
        copy: 1,
        replace: 1,
        remove: 1,
        skipped: { typeMismatch: 1 },
        items: [
          { relPath: "a/new.txt", action: "copy", side: "left" },
          { relPath: "clash", action: "skip", reason: "typeMismatch" },
          { relPath: "b.txt", action: "replace", side: "right" },
          { relPath: "old", action: "remove", side: "right" },
        ],
      }),
      8,
      ["Copy left → right a/new.txt", "Replace right → left b.txt", "Move to Trash from the right old"],
      null,
    ],
    [
      "both ways each row has its own direction",
      plan({
        copy: 2,
        replace: 2,
        items: [
          { relPath: "l.txt", action: "copy", side: "left" },
          { relPath: "r.txt", action: "copy", side: "right" },
          { relPath: "newer-left.txt", action: "replace", side: "left" },
          { relPath: "newer-right.txt", action: "replace", side: "right" },
        ],
      }),
      8,
      ["Copy left → right l.txt", "Copy right → left r.txt", "Replace left → right newer-left.txt", "Replace right → left newer-right.txt"],
      null,
    ],
    [
      "the rest beyond the first rows is summed up",
      plan({ copy: 5, items: ["a", "b", "c", "d", "e"].map((relPath) => ({ relPath, action: "copy" as const, side: "left" as const })) }),
      3,
      ["Copy left → right a", "Copy left → right b", "Copy left → right c"],
      "… and 2 more",
    ],
    [
      "the rest counts the plan's totals, not its list of at most 1,000 rows",
      plan({
        copy: 1500,
        skipped: { sameTime: 3 },
        items: Array.from({ length: 1000 }, (_, i) => ({ relPath: `f${i}`, action: "copy" as const, side: "right" as const })),
      }),
      2,
      ["Copy right → left f0", "Copy right → left f1"],
      "… and 1,498 more",
    ],
  ])("rows: %s", (_name, value, max, rows, more) => {
    const shown = planRows(LINUX_WORDS, value, max);
    expect(shown.rows.map((row) => `${row.label} ${row.relPath}`)).toEqual(rows);
    expect(shown.more).toBe(more);
  });

  test.each<[string, SyncPlan, number, string[], string | null]>([
    [
      "each with why, in the plan's order",
      plan({
        copy: 1,
        skipped: { typeMismatch: 1, sameTime: 1, unreadable: 1, notListed: 1 },
        items: [
          { relPath: "tm", action: "skip", reason: "typeMismatch" },
          { relPath: "new.txt", action: "copy", side: "left" },
          { relPath: "tie.txt", action: "skip", reason: "sameTime" },
          { relPath: "locked.txt", action: "skip", reason: "unreadable" },
          { relPath: "shut/a.txt", action: "skip", reason: "notListed" },
        ],
      }),
      8,
      [
        "Skip: a file on one side, a folder on the other tm",
        "Skip: different, but the same time on both sides tie.txt",
        "Skip: could not be read locked.txt",
        "Skip: in a folder that could not be listed shut/a.txt",
      ],
      null,
    ],
    [
      "the rest counts all the skipped, also those beyond the plan's list",
      plan({
        copy: 1000,
        skipped: { sameTime: 12 },
        items: [
          ...Array.from({ length: 998 }, (_, i) => ({ relPath: `f${i}`, action: "copy" as const, side: "left" as const })),
          { relPath: "t1", action: "skip", reason: "sameTime" },
          { relPath: "t2", action: "skip", reason: "sameTime" },
        ],
      }),
      1,
      ["Skip: different, but the same time on both sides t1"],
      "… and 11 more",
    ],
    ["none", plan({ copy: 1, items: [{ relPath: "a", action: "copy", side: "left" }] }), 8, [], null],
  ])("skipped rows: %s", (_name, value, max, rows, more) => {
    const shown = skippedRows(LINUX_WORDS, value, max);
    expect(shown.rows.map((row) => `${row.label} ${row.relPath}`)).toEqual(rows);
    expect(shown.more).toBe(more);
  });

  test.each<[Words, "left" | "right", string]>([
    [LINUX_WORDS, "right", "Also move items that exist only on the right to the Trash"],
    [LINUX_WORDS, "left", "Also move items that exist only on the left to the Trash"],
    [WINDOWS_WORDS, "left", "Also move items that exist only on the left to the Recycle Bin"],
  ])("the mirror's label names the target and the trash (%#)", (words, target, text) => {
    expect(mirrorLabel(words, target)).toBe(text);
  });
});

describe("the toasts", () => {
  test.each<[string, SyncPlan, ActionOutcome, string]>([
    ["all three kinds", plan({ copy: 2, replace: 1, remove: 3 }), outcome({ done: 6 }), "Synchronized: 2 copied, 1 replaced, 3 moved to the Trash."],
    ["only removals", plan({ remove: 1 }), outcome({ done: 1 }), "Synchronized: 1 moved to the Trash."],
    ["large counts are grouped", plan({ copy: 12000 }), outcome({ done: 12000 }), "Synchronized: 12,000 copied."],
    ["fewer done than planned: only what was done", plan({ copy: 2, replace: 1 }), outcome({ done: 1 }), "1 item synchronized."],
    ["more done than planned (the tree changed meanwhile): only what was done", plan({ copy: 2 }), outcome({ done: 5 }), "5 items synchronized."],
  ])("%s", (_name, value, result, text) => {
    expect(syncedText(LINUX_WORDS, value, result)).toBe(text);
  });

  test.each<[Words, string, string]>([
    [LINUX_WORDS, "STALE", "The list is out of date. Press F5 to compare again."],
    [LINUX_WORDS, "BUSY", "Foldmatch is still busy with another task."],
    [LINUX_WORDS, "NO_RECYCLE_BIN", "Nothing was synchronized: a drive it would replace or remove items on has no Trash to keep them in."],
    [WINDOWS_WORDS, "NO_RECYCLE_BIN", "Nothing was synchronized: a drive it would replace or remove items on has no Recycle Bin to keep them in."],
    [LINUX_WORDS, "CANCELLED", "Stopped — some items may already be done."],
    [LINUX_WORDS, "No space left on device (os error 28)", "No space left on device (os error 28)"],
  ])("a rejection (%#): %s", (words, message, text) => {
    expect(syncFailureText(words, message)).toBe(text);
  });
});

describe("reading a plan", () => {
  const ANSWER = {
    copy: 1,
    replace: 2,
    remove: 3,
    bytes: 4,
    same: 5,
    conflicts: 6,
    skipped: { typeMismatch: 1, unreadable: 2, notListed: 0, sameTime: 3 },
    items: [
      { relPath: "x", action: "remove", side: "right" },
      { relPath: "y", action: "copy", side: "left" },
      { relPath: "t", action: "skip", reason: "sameTime" },
    ],
  };

  test("a plan's counts and rows are taken as they are", () => {
    expect(readPlan(JSON.parse(JSON.stringify(ANSWER)))).toEqual(ANSWER);
  });

  const NO_ITEMS = { copy: 1, replace: 0, remove: 0, bytes: 0, same: 0, conflicts: 0, skipped: NONE_SKIPPED };
  test.each<[string, unknown]>([
    ["null", null],
    ["an outcome instead of a plan", { done: 1, skipped: 0, aborted: false, error: null, root: null }],
    ["a count missing", { copy: 1, replace: 0, remove: 0, bytes: 0, same: 0, skipped: NONE_SKIPPED, items: [] }],
    ["a negative count", { ...NO_ITEMS, copy: -1, items: [] }],
    ["a count as text", { ...NO_ITEMS, copy: "1", items: [] }],
    ["an unknown action", { ...NO_ITEMS, items: [{ relPath: "a", action: "move", side: "left" }] }],
    ["a row without a path", { ...NO_ITEMS, items: [{ action: "copy", side: "left" }] }],
    ["a row that acts without its side", { ...NO_ITEMS, items: [{ relPath: "a", action: "copy" }] }],
    ["a side of neither", { ...NO_ITEMS, items: [{ relPath: "a", action: "replace", side: "both" }] }],
    ["a skipped row without why", { ...NO_ITEMS, conflicts: 1, skipped: { ...NONE_SKIPPED, sameTime: 1 }, items: [{ relPath: "a", action: "skip" }] }],
    ["an unknown reason", { ...NO_ITEMS, conflicts: 1, skipped: { ...NONE_SKIPPED, sameTime: 1 }, items: [{ relPath: "a", action: "skip", reason: "odd" }] }],
    ["no skipped counts", { ...NO_ITEMS, skipped: undefined, items: [] }],
    ["a skipped count missing", { ...NO_ITEMS, skipped: { typeMismatch: 0, unreadable: 0, notListed: 0 }, items: [] }],
    ["skipped counts that do not add up to the conflicts", { ...NO_ITEMS, conflicts: 2, skipped: { ...NONE_SKIPPED, typeMismatch: 1 }, items: [] }],
  ])("refused: %s", (_name, answer) => {
    expect(() => readPlan(answer)).toThrow("The plan of the synchronization could not be read.");
  });
});

describe("the options", () => {
  const LEFT: SyncOptions = { scope: "whole", from: "left", mirror: true, filter: 14 };
  const NEWER: SyncOptions = { scope: "whole", from: "newer", mirror: false, filter: 14 };

  test.each<[string, SyncOptions, Partial<SyncOptions>, SyncOptions]>([
    ["both ways turns the mirror off", LEFT, { from: "newer" }, NEWER],
    ["both ways keeps it off when asked to turn it on", NEWER, { mirror: true }, NEWER],
    ["one way keeps the mirror", LEFT, { from: "right" }, { ...LEFT, from: "right" }],
    ["the identical items' bit is never acted on", LEFT, { filter: 1 | 8 }, { ...LEFT, filter: 8 }],
    ["switching the scope keeps the rest", LEFT, { scope: "selected" }, { ...LEFT, scope: "selected" }],
  ])("%s", (_name, options, change, next) => {
    expect(changeOptions(options, change)).toEqual(next);
  });
});

/** A plan request that the test answers when it chooses. */
interface Pending {
  options: SyncOptions;
  answer(value: SyncPlan): void;
  fail(error: unknown): void;
}

function planner(start: SyncOptions) {
  const pending: Pending[] = [];
  const shown: Array<[SyncOptions, PlanView]> = [];
  const subject = new SyncPlanner(
    start,
    (options) =>
      new Promise<SyncPlan>((resolve, reject) => pending.push({ options, answer: resolve, fail: reject })),
    (options, view) => shown.push([options, view]),
    (error) => `failed: ${String((error as Error).message)}`,
  );
  return { subject, pending, shown, last: () => shown.at(-1) };
}

describe("the planner", () => {
  const START: SyncOptions = { scope: "whole", from: "left", mirror: false, filter: 14 };
  const A = plan({ copy: 1 });
  const B = plan({ copy: 2, remove: 1 });

  test("shows the work under way, then the plan, which a run may carry out", async () => {
    const p = planner(START);
    const asked = p.subject.plan(START);
    expect(p.last()).toEqual([START, { kind: "loading" }]);
    expect(p.subject.runnable()).toBeNull();
    p.pending[0]!.answer(A);
    await asked;
    expect(p.last()).toEqual([START, { kind: "ready", plan: A }]);
    expect(p.subject.runnable()).toEqual({ options: START, plan: A });
  });

  test.each<[string, Array<"first" | "second">]>([
    ["the earlier answer arriving last", ["second", "first"]],
    ["the earlier answer arriving first", ["first", "second"]],
  ])("only the latest options' answer is shown: %s", async (_name, order) => {
    const p = planner(START);
    const first = p.subject.plan(START);
    const second = p.subject.change({ mirror: true });
    const mirrored = { ...START, mirror: true };
    expect(p.pending.map((request) => request.options)).toEqual([START, mirrored]);
    for (const which of order) {
      p.pending[which === "first" ? 0 : 1]!.answer(which === "first" ? A : B);
      await (which === "first" ? first : second);
    }
    expect(p.shown.filter(([, view]) => view.kind === "ready")).toEqual([[mirrored, { kind: "ready", plan: B }]]);
    expect(p.subject.runnable()).toEqual({ options: mirrored, plan: B });
  });

  test("a late failure of earlier options is dropped as well", async () => {
    const p = planner(START);
    const first = p.subject.plan(START);
    const second = p.subject.change({ from: "right" });
    p.pending[1]!.answer(B);
    await second;
    p.pending[0]!.fail(new Error("STALE"));
    await first;
    expect(p.last()).toEqual([{ ...START, from: "right" }, { kind: "ready", plan: B }]);
  });

  test("a failure of the latest options is shown and leaves nothing to run", async () => {
    const p = planner(START);
    const asked = p.subject.plan(START);
    p.pending[0]!.fail(new Error("STALE"));
    await asked;
    expect(p.last()).toEqual([START, { kind: "failed", text: "failed: STALE" }]);
    expect(p.subject.runnable()).toBeNull();
  });

  test("no status chosen: nothing is asked, and an answer still on its way is dropped", async () => {
    const p = planner(START);
    const first = p.subject.plan(START);
    await p.subject.change({ filter: 0 });
    expect(p.pending).toHaveLength(1);
    expect(p.last()).toEqual([{ ...START, filter: 0 }, { kind: "noStatus" }]);
    p.pending[0]!.answer(A);
    await first;
    expect(p.last()?.[1]).toEqual({ kind: "noStatus" });
    expect(p.subject.runnable()).toBeNull();
  });

  test("a plan that changes nothing cannot be run", async () => {
    const p = planner(START);
    const asked = p.subject.plan(START);
    p.pending[0]!.answer(plan({ same: 3 }));
    await asked;
    expect(p.last()?.[1].kind).toBe("ready");
    expect(p.subject.runnable()).toBeNull();
  });
});
