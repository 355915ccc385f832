import { describe, expect, test } from "vitest";
import {
  changeOptions,
  mirrorLabel,
  planRows,
  planSummary,
  readPlan,
  syncedText,
  syncFailureText,
  SyncPlanner,
  type PlanView,
  type SyncOptions,
} from "./sync";
import type { ActionOutcome, SyncPlan } from "../types";
import { LINUX_WORDS, WINDOWS_WORDS, type Words } from "../words";

const plan = (extra: Partial<SyncPlan> = {}): SyncPlan => ({
  copy: 0,
  replace: 0,
  remove: 0,
  bytes: 0,
  same: 0,
  conflicts: 0,
  items: [],
  ...extra,
});

const outcome = (extra: Partial<ActionOutcome> = {}): ActionOutcome => ({
  done: 0,
  skipped: 0,
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

describe("the plan's texts", () => {
  test.each<[string, Words, SyncPlan, string]>([
    ["copies and replacements with their bytes", LINUX_WORDS, plan({ copy: 3, replace: 2, bytes: 1536 }), "3 to copy · 2 to replace · 1.50 KB to write"],
    ["removals say where they go", LINUX_WORDS, plan({ remove: 1250 }), "1,250 to the Trash"],
    ["in Windows's words", WINDOWS_WORDS, plan({ copy: 1, remove: 2, bytes: 10 }), "1 to copy · 2 to the Recycle Bin · 10 B to write"],
    ["what is left alone follows", LINUX_WORDS, plan({ copy: 1, bytes: 0, same: 11960, conflicts: 1 }), "1 to copy · 0 B to write · 11,960 identical left alone · 1 file vs folder item skipped"],
    ["nothing to do", LINUX_WORDS, plan({ same: 4, conflicts: 2 }), "Nothing to do: the chosen items already match · 4 identical left alone · 2 file vs folder items skipped"],
    ["nothing at all", LINUX_WORDS, plan(), "Nothing to do: the chosen items already match"],
  ])("%s", (_name, words, value, text) => {
    expect(planSummary(words, value)).toBe(text);
  });

  test.each<[string, SyncPlan, number, string[], string | null]>([
    [
      "each action by its word",
      plan({
        copy: 1,
        replace: 1,
        remove: 1,
        conflicts: 1,
        items: [
          { relPath: "a/new.txt", action: "copy" },
          { relPath: "b.txt", action: "replace" },
          { relPath: "old", action: "remove" },
          { relPath: "clash", action: "skip" },
        ],
      }),
      8,
      ["Copy a/new.txt", "Replace b.txt", "Move to Trash old", "Skip clash"],
      null,
    ],
    [
      "the rest beyond the first rows is summed up",
      plan({ copy: 5, items: ["a", "b", "c", "d", "e"].map((relPath) => ({ relPath, action: "copy" as const })) }),
      3,
      ["Copy a", "Copy b", "Copy c"],
      "… and 2 more",
    ],
    [
      "the rest counts the plan's totals, not its list of at most 1,000 rows",
      plan({ copy: 1500, conflicts: 3, items: Array.from({ length: 1000 }, (_, i) => ({ relPath: `f${i}`, action: "copy" as const })) }),
      2,
      ["Copy f0", "Copy f1"],
      "… and 1,501 more",
    ],
  ])("rows: %s", (_name, value, max, rows, more) => {
    const shown = planRows(LINUX_WORDS, value, max);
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
  test("a plan's counts and rows are taken as they are", () => {
    const answer = {
      copy: 1,
      replace: 2,
      remove: 3,
      bytes: 4,
      same: 5,
      conflicts: 6,
      items: [{ relPath: "x", action: "remove" }],
    };
    expect(readPlan(JSON.parse(JSON.stringify(answer)))).toEqual(answer);
  });

  test.each<[string, unknown]>([
    ["null", null],
    ["an outcome instead of a plan", { done: 1, skipped: 0, aborted: false, error: null, root: null }],
    ["a count missing", { copy: 1, replace: 0, remove: 0, bytes: 0, same: 0, items: [] }],
    ["a negative count", { copy: -1, replace: 0, remove: 0, bytes: 0, same: 0, conflicts: 0, items: [] }],
    ["a count as text", { copy: "1", replace: 0, remove: 0, bytes: 0, same: 0, conflicts: 0, items: [] }],
    ["an unknown action", { copy: 1, replace: 0, remove: 0, bytes: 0, same: 0, conflicts: 0, items: [{ relPath: "a", action: "move" }] }],
    ["a row without a path", { copy: 1, replace: 0, remove: 0, bytes: 0, same: 0, conflicts: 0, items: [{ action: "copy" }] }],
  ])("refused: %s", (_name, answer) => {
    expect(() => readPlan(answer)).toThrow("The plan of the synchronization could not be read.");
  });
});

describe("the options", () => {
  const LEFT: SyncOptions = { from: "left", mirror: true, filter: 14 };

  test.each<[string, SyncOptions, Partial<SyncOptions>, SyncOptions]>([
    ["both ways turns the mirror off", LEFT, { from: "newer" }, { from: "newer", mirror: false, filter: 14 }],
    ["both ways keeps it off when asked to turn it on", { from: "newer", mirror: false, filter: 14 }, { mirror: true }, { from: "newer", mirror: false, filter: 14 }],
    ["one way keeps the mirror", LEFT, { from: "right" }, { from: "right", mirror: true, filter: 14 }],
    ["the identical items' bit is never acted on", LEFT, { filter: 1 | 8 }, { from: "left", mirror: true, filter: 8 }],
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
  const START: SyncOptions = { from: "left", mirror: false, filter: 14 };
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
