import { describe, expect, test } from "vitest";
import {
  actionPercent,
  actionStatus,
  clipboardText,
  confirmList,
  copiedText,
  copyConfirmation,
  deleteConfirmation,
  deletedText,
  failureText,
  itemCount,
  outcomeToast,
  reportCopiedText,
  repairedText,
  reportRows,
  UNWRITABLE_HEADING,
} from "./action_texts";
import type { ActionOutcome, ActionProgress } from "../types";
import { LINUX_WORDS, WINDOWS_WORDS } from "../words";

const paths = (n: number) => Array.from({ length: n }, (_, i) => `docs/f${i + 1}.txt`);

describe("counted items", () => {
  test.each([
    [0, "0 items"],
    [1, "1 item"],
    [2, "2 items"],
    [1500, "1,500 items"],
  ])("%d gives %s", (count, text) => {
    expect(itemCount(count)).toBe(text);
  });
});

describe("the confirmation's list", () => {
  test.each<[number, string[]]>([
    [0, []],
    [1, paths(1)],
    [6, paths(6)],
    [7, [...paths(6), "… and 1 more"]],
    [8, [...paths(6), "… and 2 more"]],
    [1506, [...paths(6), "… and 1,500 more"]],
  ])("%d paths", (count, lines) => {
    expect(confirmList(paths(count))).toEqual(lines);
  });
});

describe("the delete confirmation", () => {
  test("eight items to the trash: the title counts all eight, the list shows six and the rest", () => {
    const c = deleteConfirmation(LINUX_WORDS, {
      count: 8,
      side: "right",
      root: "/home/u/b",
      paths: paths(8),
      permanent: false,
    });
    expect(c).toEqual({
      title: "Move 8 items on the right to the Trash?",
      text: "In /home/u/b:",
      list: [...paths(6), "… and 2 more"],
      note: "You can restore them from the Trash.",
      okLabel: "Move to Trash",
      danger: true,
    });
  });

  // One item is spoken of in the singular; more keep the plural texts.
  test.each([
    [LINUX_WORDS, 1, false, "Move 1 item on the left to the Trash?", "You can restore it from the Trash.", "Move to Trash"],
    [LINUX_WORDS, 2, false, "Move 2 items on the left to the Trash?", "You can restore them from the Trash.", "Move to Trash"],
    [
      WINDOWS_WORDS,
      1,
      false,
      "Move 1 item on the left to the Recycle Bin?",
      "You can restore it from the Recycle Bin.",
      "Move to Recycle Bin",
    ],
    [
      WINDOWS_WORDS,
      3,
      false,
      "Move 3 items on the left to the Recycle Bin?",
      "You can restore them from the Recycle Bin.",
      "Move to Recycle Bin",
    ],
    [LINUX_WORDS, 1, true, "Delete 1 item on the left permanently?", "This cannot be undone.", "Delete permanently"],
    [WINDOWS_WORDS, 2, true, "Delete 2 items on the left permanently?", "This cannot be undone.", "Delete permanently"],
  ])("words %#, %s items, permanent %s", (words, count, permanent, title, note, okLabel) => {
    const paths = Array.from({ length: count }, (_, i) => `x${i}`);
    const c = deleteConfirmation(words, { count, side: "left", root: "/a", paths, permanent });
    expect([c.title, c.note, c.okLabel, c.danger]).toEqual([title, note, okLabel, true]);
  });

  test("after a drive without a trash the permanent question carries the special note", () => {
    const c = deleteConfirmation(LINUX_WORDS, {
      count: 2,
      side: "left",
      root: "/mnt/t",
      paths: ["a", "b"],
      permanent: true,
      note: LINUX_WORDS.noTrashNote,
    });
    expect(c.note).toBe("This drive has no Trash, so the items can only be deleted permanently. This cannot be undone.");
    expect(c.okLabel).toBe("Delete permanently");
  });
});

describe("the copy confirmation", () => {
  test("nothing replaced: primary style and the plain note", () => {
    const c = copyConfirmation(LINUX_WORDS, {
      plan: { copy: 1, overwrite: 0, skipped: 0, otherKind: 0 },
      from: "left",
      to: "right",
      root: "/r",
      paths: ["docs"],
    });
    expect(c).toEqual({
      title: "Copy 1 item from left to right?",
      text: "Into /r:",
      list: ["docs"],
      note: "Nothing on the other side will be replaced.",
      okLabel: "Copy to right",
      danger: false,
    });
  });

  test.each([
    [
      LINUX_WORDS,
      "2 items already exist on the left and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
    ],
    [
      WINDOWS_WORDS,
      "2 items already exist on the left and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z.",
    ],
  ])("replacing something is dangerous and says what happens to the replaced (%#)", (words, note) => {
    const c = copyConfirmation(words, {
      plan: { copy: 3, overwrite: 2, skipped: 1, otherKind: 0 },
      from: "right",
      to: "left",
      root: "/l",
      paths: ["a", "b", "c"],
    });
    expect([c.title, c.note, c.okLabel, c.danger]).toEqual(["Copy 3 items from right to left?", note, "Copy to left", true]);
  });

  test.each([
    [
      LINUX_WORDS,
      "1 item already exists on the left and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
    ],
    [
      WINDOWS_WORDS,
      "1 item already exists on the left and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z.",
    ],
  ])("one replaced item is spoken of in the singular (%#)", (words, note) => {
    const c = copyConfirmation(words, {
      plan: { copy: 1, overwrite: 1, skipped: 0, otherKind: 0 },
      from: "right",
      to: "left",
      root: "/l",
      paths: ["a"],
    });
    expect([c.title, c.note, c.danger]).toEqual(["Copy 1 item from right to left?", note, true]);
  });
});

describe("the copy confirmation of a file facing a folder", () => {
  test.each<[string, { overwrite: number; otherKind: number }, typeof LINUX_WORDS, string]>([
    [
      "one, in the Trash's words",
      { overwrite: 0, otherKind: 1 },
      LINUX_WORDS,
      "A file faces a folder of the same name: the one on the right goes to the Trash whole, and the copy takes its place.",
    ],
    [
      "two beside a replaced file, in the Recycle Bin's words",
      { overwrite: 1, otherKind: 2 },
      WINDOWS_WORDS,
      "1 item already exists on the right and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z. " +
        "2 files face a folder of the same name (or the other way): the ones on the right go to the Recycle Bin whole, and the copies take their places.",
    ],
  ])("%s: the note says the other kind goes to the trash, and OK is a danger", (_name, counts, words, note) => {
    const c = copyConfirmation(words, {
      plan: { copy: 3, skipped: 0, ...counts },
      from: "left",
      to: "right",
      root: "/r",
      paths: ["a", "b", "c"],
    });
    expect([c.note, c.danger]).toEqual([note, true]);
  });
});

describe("the copy confirmation names what the copy will not write", () => {
  const reasons = (n: number) =>
    Array.from({ length: n }, (_, i) => `/r/docs/F${i + 1}.txt: this drive does not tell f${i + 1}.txt from F${i + 1}.txt`);

  // Below the items, a heading and one line per refused entry, cut as the items are; the question and its
  // OK button stay, as the rest is still copied.
  test.each<[string, number, string[] | undefined, string[]]>([
    ["no check answer", 2, undefined, paths(2)],
    ["nothing refused", 2, [], paths(2)],
    ["two refused", 2, reasons(2), [...paths(2), UNWRITABLE_HEADING, ...reasons(2)]],
    ["six refused", 1, reasons(6), [...paths(1), UNWRITABLE_HEADING, ...reasons(6)]],
    [
      "eight refused below eight items: each list cut on its own",
      8,
      reasons(8),
      [...paths(6), "… and 2 more", UNWRITABLE_HEADING, ...reasons(6), "… and 2 more"],
    ],
  ])("%s", (_name, count, unwritable, list) => {
    const c = copyConfirmation(LINUX_WORDS, {
      plan: { copy: count, overwrite: 0, skipped: 0, otherKind: 0 },
      from: "left",
      to: "right",
      root: "/r",
      paths: paths(count),
      unwritable,
    });
    expect(c.list).toEqual(list);
    expect([c.title, c.okLabel]).toEqual([`Copy ${itemCount(count)} from left to right?`, "Copy to right"]);
  });
});

describe("the toasts", () => {
  const outcome = (extra: Partial<ActionOutcome>): ActionOutcome => ({
    done: 2,
    skipped: 0,
    aborted: false,
    error: null,
    root: null,
    ...extra,
  });

  test.each<[string, Partial<ActionOutcome>, string, "ok" | "error"]>([
    ["success", {}, "2 items copied to the right.", "ok"],
    ["one skipped", { skipped: 1 }, "2 items copied to the right. 1 skipped.", "ok"],
    ["stopped", { aborted: true, skipped: 1 }, "Stopped — some items may already be done.", "error"],
    ["an error wins over a stop", { error: "Could not copy everything: disk full", aborted: true }, "Could not copy everything: disk full", "error"],
  ])("%s", (_name, extra, text, kind) => {
    expect(outcomeToast(LINUX_WORDS, outcome(extra), copiedText(2, "right"))).toEqual({ text, kind });
  });

  test("Windows names its own dialog for a stop", () => {
    expect(outcomeToast(WINDOWS_WORDS, outcome({ aborted: true }), "x").text).toBe(
      "Cancelled in the Windows dialog — some items may already be done.",
    );
  });

  test.each([
    [false, "3 items moved to the Trash on the left."],
    [true, "3 items deleted on the left."],
  ])("deleted, permanent %s", (permanent, text) => {
    expect(deletedText(LINUX_WORDS, 3, "left", permanent)).toBe(text);
  });

  test.each([
    [LINUX_WORDS, true, "1 item from the right cut — paste in the file manager to move, then press F5 here."],
    [LINUX_WORDS, false, "1 item from the right copied — paste in the file manager."],
    [WINDOWS_WORDS, true, "1 item from the right cut — paste in Explorer to move, then press F5 here."],
    [WINDOWS_WORDS, false, "1 item from the right copied — paste in Explorer."],
  ])("clipboard %#", (words, cut, text) => {
    expect(clipboardText(words, 1, "right", cut)).toBe(text);
  });

  test.each([
    ["STALE", "The list is out of date. Press F5 to compare again."],
    ["BUSY", "Foldmatch is still busy with another task."],
    ["None of the selected items exist on the left side.", "None of the selected items exist on the left side."],
    ["stale", "stale"],
  ])("failure %s", (message, text) => {
    expect(failureText(message)).toBe(text);
  });
});

describe("the report", () => {
  test.each([
    ["Path\tStatus\na\tx\nb\tx\nc\tx\n", 3],
    ["Path\tStatus\r\na\tx\r\nb\tx\r\nc\tx\r\n \n", 3],
    ["Path\tStatus\n", 0],
    ["", 0],
  ])("%j has %d rows", (text, rows) => {
    expect(reportRows(text)).toBe(rows);
  });

  test.each([
    [LINUX_WORDS, "Report with 3 rows copied — paste it into a spreadsheet or a ticket."],
    [WINDOWS_WORDS, "Report with 3 rows copied — paste it into Excel or a ticket."],
  ])("toast %#", (words, text) => {
    expect(reportCopiedText(words, "H\n1\n2\n3\n\n")).toBe(text);
  });
});

describe("progress of a running action", () => {
  const progress = (extra: Partial<ActionProgress>): ActionProgress => ({
    itemsDone: 0,
    itemsTotal: 0,
    bytesDone: 0,
    bytesTotal: 0,
    current: "",
    ...extra,
  });

  test.each<[string, Partial<ActionProgress>, number | null]>([
    ["bytes rule where there are bytes", { itemsDone: 3, itemsTotal: 4, bytesDone: 250, bytesTotal: 1000 }, 25],
    ["rounded down, so 100 means done", { bytesDone: 999, bytesTotal: 1000 }, 99],
    ["items where no bytes move", { itemsDone: 1, itemsTotal: 3 }, 33],
    ["never beyond 100", { bytesDone: 1200, bytesTotal: 1000 }, 100],
    ["nothing to measure", {}, null],
  ])("%s", (_name, extra, percent) => {
    expect(actionPercent(progress(extra))).toBe(percent);
  });

  test.each<[ActionProgress | null, string]>([
    [null, "Copying 2 items to the right…"],
    [progress({}), "Copying 2 items to the right…"],
    [progress({ bytesDone: 512, bytesTotal: 1024, current: "/r/docs/big.bin" }), "Copying 2 items to the right… 50% · /r/docs/big.bin"],
    [progress({ bytesDone: 0, bytesTotal: 1024 }), "Copying 2 items to the right… 0%"],
  ])("status %#", (info, text) => {
    expect(actionStatus("Copying 2 items to the right…", info)).toBe(text);
  });
});

describe("the toast after repairs at start", () => {
  test.each([
    [["removed the unfinished copy /a/.foldmatch-1.part"], "Foldmatch repaired what it left: removed the unfinished copy /a/.foldmatch-1.part."],
    [["a", "b", "c"], "Foldmatch repaired what it left: a; b; c."],
    [["a", "b", "c", "d", "e"], "Foldmatch repaired what it left: a; b; c; and 2 more."],
  ])("names the first three repairs and counts the rest (%j)", (repaired: string[], ending: string) => {
    const text = repairedText(repaired);
    expect(text.startsWith("A file action was cut off before it ended.")).toBe(true);
    expect(text.endsWith(ending)).toBe(true);
  });
});
