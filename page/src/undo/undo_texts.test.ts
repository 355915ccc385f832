import { describe, expect, test } from "vitest";
import type { ActionEntry, KeptItem, UndoOutcome } from "../types";
import { LINUX_WORDS, WINDOWS_WORDS } from "../words";
import { entryLine, interruptedText, readHistory, undoToast } from "./undo_texts";

const kept = (reason: string, n: number, text = `${reason} text`): KeptItem[] =>
  Array.from({ length: n }, (_, i) => ({ path: `p${i}`, reason, text }));

const outcome = (extra: Partial<UndoOutcome> = {}): UndoOutcome => ({
  action: "u1",
  undid: "a1",
  kind: "copy",
  restored: 3,
  kept: [],
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

describe("the toast after an undo", () => {
  test.each<[string, Partial<UndoOutcome>, string, "ok" | "error"]>([
    ["a whole copy", {}, "Undid the copy: 3 items put back.", "ok"],
    ["one item of a delete", { kind: "delete", restored: 1 }, "Undid the delete: 1 item put back.", "ok"],
    ["a synchronization", { kind: "sync", restored: 1500 }, "Undid the synchronization: 1,500 items put back.", "ok"],
    ["an undo", { kind: "undo" }, "Undid the undo: 3 items put back.", "ok"],
    [
      "one item changed since",
      { restored: 2, kept: kept("changed", 1) },
      "Undid the copy: 2 items put back. 1 item was changed since the copy and was kept as it is.",
      "ok",
    ],
    [
      "every reason at once, in a fixed order, and an unknown one in the native side's words",
      {
        kind: "sync",
        restored: 0,
        kept: [...kept("name-taken", 2), ...kept("mystery", 1, "It was odd."), ...kept("gone-from-trash", 3), ...kept("changed", 4)],
      },
      "Undid the synchronization: 0 items put back. 4 items were changed since the synchronization and were kept as they are. " +
        "3 items are no longer in the Trash. 2 items were not put back: other items have taken their names. It was odd.",
      "ok",
    ],
    ["a failure tells its own sentence only", { error: "The trash could not be read.", kept: kept("changed", 1) }, "The trash could not be read.", "error"],
    ["a stop", { aborted: true }, "Stopped — some items may already be done.", "error"],
  ])("%s", (_name, extra, text, kind) => {
    expect(undoToast(LINUX_WORDS, outcome(extra))).toEqual({ text, kind });
  });

  test("the trash is the platform's", () => {
    expect(undoToast(WINDOWS_WORDS, outcome({ kept: kept("gone-from-trash", 1) })).text).toBe(
      "Undid the copy: 3 items put back. 1 item is no longer in the Recycle Bin.",
    );
  });
});

describe("the start's toast for actions cut off", () => {
  test.each([
    [[{ id: "a9", kind: "copy" }], "The copy that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did."],
    [
      [
        { id: "a9", kind: "sync" },
        { id: "a8", kind: "delete" },
        { id: "a7", kind: "copy" },
      ],
      "The synchronization that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did. " +
        "Recent actions lists 2 more.",
    ],
    [[{ id: "a9", kind: "new-kind" }], "The action that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did."],
  ])("%j", (interrupted, text) => {
    expect(interruptedText(interrupted)).toBe(text);
  });
});

const entry = (extra: Partial<ActionEntry> = {}): ActionEntry => ({
  id: "a1",
  kind: "copy",
  time: new Date(2026, 11, 18, 9, 5).getTime(),
  left: "/home/u/a",
  right: "/home/u/b",
  ended: "done",
  counts: { created: 3, replaced: 1, trashed: 0 },
  undoable: true,
  undoneBy: null,
  undoes: null,
  ...extra,
});

describe("a line of the recent actions", () => {
  test("a copy that can be undone, in local time", () => {
    expect(entryLine(LINUX_WORDS, entry())).toEqual({
      time: "2026-12-18 09:05",
      kind: "Copy",
      roots: "/home/u/a ⇄ /home/u/b",
      counts: "3 created, 1 replaced",
      offer: "undo",
      undoLabel: "Undo the copy of 2026-12-18 09:05",
    });
  });

  test.each<[string, Partial<ActionEntry>, Partial<ReturnType<typeof entryLine>>]>([
    [
      "a permanent delete on one side",
      { kind: "delete-permanently", right: "", counts: { created: 0, replaced: 0, trashed: 0 }, undoable: false },
      { kind: "Delete permanently", roots: "/home/u/a", counts: "nothing changed", offer: "never" },
    ],
    [
      "a delete that was undone",
      { kind: "delete", counts: { created: 0, replaced: 0, trashed: 1200 }, undoable: false, undoneBy: "u4" },
      { kind: "Delete", counts: "1,200 to the Trash", offer: "undone" },
    ],
    [
      "a synchronization cut off, then repaired",
      { kind: "sync", ended: "recovered", counts: { created: 1, replaced: 0, trashed: 2 } },
      { kind: "Synchronize", counts: "1 created, 2 to the Trash · cut off, then repaired", offer: "undo" },
    ],
    ["one still running", { ended: "running", undoable: false }, { counts: "3 created, 1 replaced · still running", offer: "never" }],
  ])("%s", (_name, extra, line) => {
    expect(entryLine(LINUX_WORDS, entry(extra))).toMatchObject(line);
  });
});

describe("the history's answer", () => {
  test("keeps the entries it can name and refuses an answer without a list", () => {
    const good = entry();
    expect(readHistory({ actions: [good, { kind: "copy" }, null, { id: "x" }] })).toEqual([good]);
    expect(() => readHistory({})).toThrow("The answer does not list actions.");
    expect(() => readHistory(null)).toThrow("The answer does not list actions.");
  });
});
