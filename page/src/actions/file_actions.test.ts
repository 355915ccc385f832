import { describe, expect, test } from "vitest";
import { NEW_ROOT, onlyLeft, outcome, setUp, stateWith } from "../../test/action_stubs";
import type { PageState } from "../state";
import { comparedState, DIR, file, folder, selection } from "../../test/test_support";
import type { ActionOutcome, DiffNode } from "../types";
describe("delete", () => {
  test("eight items: the title counts eight, the list shows six and the rest; ids in row order", async () => {
    const items = Array.from({ length: 8 }, (_, i) => onlyLeft(`f${i + 1}`, 10 + i));
    const state = stateWith(items, items.map((n) => n.relPath));
    const t = setUp(state, { deleteItems: outcome({ done: 8, root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.remove(false);
    expect(t.questions).toEqual([
      {
        title: "Move 8 items on the left to the Trash?",
        text: "In /home/u/a:",
        list: ["f1", "f2", "f3", "f4", "f5", "f6", "… and 2 more"],
        note: "You can restore them from the Trash.",
        okLabel: "Move to Trash",
        danger: true,
      },
    ]);
    expect(t.commands()).toEqual([`deleteItems [1,[10,11,12,13,14,15,16,17],"left",false]`]);
  });

  test("a folder with files inside it is sent alone and counted once", async () => {
    const state = comparedState({ side: "right" });
    state.selection = selection(["docs", "docs/y.txt", "b.txt"], "docs", "docs");
    const t = setUp(state, { deleteItems: outcome({ done: 2 }) }, { replies: [true] });
    await t.actions.remove(true);
    expect(t.questions[0]?.title).toBe("Delete 2 items on the right permanently?");
    expect(t.questions[0]?.list).toEqual(["docs", "b.txt"]);
    expect(t.commands()).toEqual([`deleteItems [1,[1,5],"right",true]`]);
    expect(t.toasts()).toEqual(["toast ok 2 items deleted on the right."]);
  });

  test("the order of a confirmed delete: working while the command runs and the tree reloads", async () => {
    const state = stateWith([onlyLeft("x", 7)], ["x"]);
    const t = setUp(state, { deleteItems: outcome({ root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.remove(false);
    expect(t.log).toEqual([
      "confirm Move to Trash",
      "changed working=true Deleting 1 item…",
      `deleteItems [1,[7],"left",false]`,
      "loadTree 0 working=true",
      "toast ok 1 item moved to the Trash on the left.",
      "changed working=false",
      "focusTree",
    ]);
    expect(state.root).toBe(NEW_ROOT);
  });

  test("declined: nothing is sent and the tree gets the focus back", async () => {
    const state = stateWith([onlyLeft("x", 7)], ["x"]);
    const t = setUp(state, {}, { replies: [false] });
    await t.actions.remove(false);
    expect(t.log).toEqual(["confirm Move to Trash", "focusTree"]);
    expect(state.working).toBe(false);
  });

  test.each<[string, Partial<PageState>, string[]]>([
    ["nothing on the acting side", { side: "right" }, ["x"]],
    ["no selection", {}, []],
    ["a comparison runs", { comparing: true }, ["x"]],
    ["another action runs", { working: true }, ["x"]],
    ["no comparison yet", { generation: null }, ["x"]],
  ])("nothing happens when %s", async (_name, extra, keys) => {
    const state = stateWith([onlyLeft("x", 7)], keys);
    Object.assign(state, extra);
    const t = setUp(state, {}, { replies: [true] });
    await t.actions.remove(false);
    await t.actions.copyAcross();
    expect(t.log).toEqual([]);
  });

  describe("on a drive without a trash", () => {
    const noTrash = () => {
      throw new Error("NO_RECYCLE_BIN");
    };

    test("a second, permanent question; its yes deletes permanently", async () => {
      const state = stateWith([onlyLeft("x", 7), onlyLeft("y", 8)], ["x", "y"]);
      let calls = 0;
      const t = setUp(
        state,
        { deleteItems: () => (calls++ === 0 ? noTrash() : outcome({ done: 2, root: NEW_ROOT })), noTrashItems: [7, 8] },
        { replies: [true, true] },
      );
      await t.actions.remove(false);
      expect(t.questions.map((q) => [q.title, q.note, q.okLabel, q.danger])).toEqual([
        ["Move 2 items on the left to the Trash?", "You can restore them from the Trash.", "Move to Trash", true],
        [
          "Delete 2 items on the left permanently?",
          "This drive has no Trash, so the items can only be deleted permanently. This cannot be undone.",
          "Delete permanently",
          true,
        ],
      ]);
      expect(t.commands()).toEqual([
        `deleteItems [1,[7,8],"left",false]`,
        `noTrashItems [1,[7,8],"left"]`,
        `deleteItems [1,[7,8],"left",true]`,
      ]);
      expect(t.toasts()).toEqual(["toast ok 2 items deleted on the left."]);
      // The first attempt ended (working cleared, page drawn) before the second question.
      const second = t.log.indexOf("confirm Delete permanently");
      expect(t.log.slice(second - 2, second)).toEqual(["changed working=false", "focusTree"]);
    });

    test("Cancel at the second question deletes nothing and shows no toast", async () => {
      const state = stateWith([onlyLeft("x", 7)], ["x"]);
      const t = setUp(state, { deleteItems: noTrash, noTrashItems: [7] }, { replies: [true, false] });
      await t.actions.remove(false);
      expect(t.commands()).toEqual([`deleteItems [1,[7],"left",false]`, `noTrashItems [1,[7],"left"]`]);
      expect(t.questions).toHaveLength(2);
      expect(t.toasts()).toEqual([]);
      expect(state.working).toBe(false);
    });

    test("the second question names only the items without a trash, and deletes only them", async () => {
      const state = stateWith([onlyLeft("x", 7), onlyLeft("y", 8), onlyLeft("z", 9)], ["x", "y", "z"]);
      let calls = 0;
      const t = setUp(
        state,
        { deleteItems: () => (calls++ === 0 ? noTrash() : outcome({ done: 1, root: NEW_ROOT })), noTrashItems: [8] },
        { replies: [true, true] },
      );
      await t.actions.remove(false);
      expect(t.questions.map((q) => [q.title, q.list, q.note])).toEqual([
        ["Move 3 items on the left to the Trash?", ["x", "y", "z"], "You can restore them from the Trash."],
        [
          "Delete 1 item on the left permanently?",
          ["y"],
          "This drive has no Trash, so the item can only be deleted permanently. This cannot be undone.",
        ],
      ]);
      expect(t.commands()).toEqual([
        `deleteItems [1,[7,8,9],"left",false]`,
        `noTrashItems [1,[7,8,9],"left"]`,
        `deleteItems [1,[8],"left",true]`,
      ]);
    });

    test("a failed look-up of the items without a trash is shown and asks nothing more", async () => {
      const state = stateWith([onlyLeft("x", 7)], ["x"]);
      const t = setUp(state, { deleteItems: noTrash, noTrashItems: new Error("BUSY") }, { replies: [true, true] });
      await t.actions.remove(false);
      expect(t.questions).toHaveLength(1);
      expect(t.commands()).toEqual([`deleteItems [1,[7],"left",false]`, `noTrashItems [1,[7],"left"]`]);
      expect(t.toasts()).toHaveLength(1);
    });

    test("a permanent delete answered so is shown, not asked again", async () => {
      const state = stateWith([onlyLeft("x", 7)], ["x"]);
      const t = setUp(state, { deleteItems: noTrash }, { replies: [true, true] });
      await t.actions.remove(true);
      expect(t.questions).toHaveLength(1);
      expect(t.toasts()).toEqual(["toast error NO_RECYCLE_BIN"]);
    });
  });
});

describe("copy across", () => {
  // Identical files inside a merged folder are left alone, so the note counts only what is replaced.
  test.each<[string, DiffNode[], string, boolean]>([
    [
      "a folder on both sides with 2 different files among 50 identical ones",
      [folder("docs", { id: 3, summary: { same: 50, different: 2, onlyLeft: 4, onlyRight: 0 } })],
      "2 items already exist on the right and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
      true,
    ],
    [
      "a folder on both sides with only new and identical files",
      [folder("docs", { id: 3, summary: { same: 50, different: 0, onlyLeft: 4, onlyRight: 1 } })],
      "Nothing on the other side will be replaced.",
      false,
    ],
    [
      "a file found the same and a changed one",
      [file("same.txt", { id: 3, status: "same" }), file("changed.txt", { id: 6 })],
      "1 item already exists on the right and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
      true,
    ],
  ])("the note counts the files really replaced: %s", async (_name, items, note, danger) => {
    const state = stateWith(items, items.map((node) => node.relPath));
    const t = setUp(state, {}, { replies: [false] });
    await t.actions.copyAcross();
    expect(t.questions.map((q) => [q.note, q.danger])).toEqual([[note, danger]]);
  });

  test("the questions name the folders as the comparison reached them, not as typed", async () => {
    const state = stateWith([file("both.txt", { id: 4 })], ["both.txt"]);
    state.leftRoot = "/tmp/nc/./home/../mix-a";
    state.rightRoot = "/tmp/nc/home/../mix-b/";
    const t = setUp(state, {}, { replies: [false, false] });
    await t.actions.copyAcross();
    await t.actions.remove(false);
    expect(t.questions.map((q) => q.text)).toEqual(["Into /tmp/nc/mix-b:", "In /tmp/nc/mix-a:"]);
  });

  test("a file facing a folder is copied in its place, the question saying the folder goes to the trash", async () => {
    const mismatch = file("odd", { id: 3, right: DIR, status: "typeMismatch" });
    const state = stateWith(
      [onlyLeft("new.txt", 2), mismatch, file("both.txt", { id: 4 }), file("theirs", { id: 6, left: null, status: "onlyRight" })],
      ["new.txt", "odd", "both.txt", "theirs"],
    );
    const t = setUp(state, { copyAcross: outcome({ done: 3, skipped: 1, root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({
      title: "Copy 3 items from left to right?",
      text: "Into /home/u/b:",
      list: ["new.txt", "odd", "both.txt"],
      note:
        "1 item already exists on the right and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one. " +
        "A file faces a folder of the same name: the one on the right goes to the Trash whole, and the copy takes its place.",
      okLabel: "Copy to right",
      danger: true,
    });
    expect(t.commands()).toEqual([`copyCheck [1,[2,3,4],"left",true]`, `copyAcross [1,[2,3,4],"left",true]`]);
  });

  test("only new items: primary style, the plain note; status and refresh in order", async () => {
    const state = stateWith([file("docs", { id: 1, left: DIR, right: null, status: "onlyLeft" })], ["docs"]);
    const t = setUp(state, { copyAcross: outcome({ root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({ note: "Nothing on the other side will be replaced.", danger: false });
    expect(t.log).toEqual([
      `copyCheck [1,[1],"left",false]`,
      "confirm Copy to right",
      "changed working=true Copying 1 item to the right…",
      `copyAcross [1,[1],"left",false]`,
      "loadTree 0 working=true",
      "toast ok 1 item copied to the right.",
      "changed working=false",
      "focusTree",
    ]);
  });

  test("a selection of only items missing on the from side copies nothing", async () => {
    const state = stateWith([file("theirs", { id: 3, left: null, status: "onlyRight" })], ["theirs"]);
    const t = setUp(state, {}, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.log).toEqual([]);
  });

  test("what the check refuses is named in the question, and OK still copies with the same ids", async () => {
    const state = stateWith([onlyLeft("A.txt", 2), folder("New", { id: 5, right: null, status: "onlyLeft" })], ["A.txt", "New"]);
    const refused = [
      { id: 2, relPath: "A.txt", reason: "/home/u/b/A.txt: this drive does not tell a.txt from A.txt" },
      { id: 5, relPath: "New/N.txt", reason: "/home/u/b/New/N.txt: this drive does not tell n.txt from N.txt" },
    ];
    const t = setUp(state, { copyCheck: refused, copyAcross: outcome({ done: 2, root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({
      title: "Copy 2 items from left to right?",
      list: ["A.txt", "New", "Cannot be written:", refused[0]!.reason, refused[1]!.reason],
      okLabel: "Copy to right",
    });
    expect(t.commands()).toEqual([`copyCheck [1,[2,5],"left",false]`, `copyAcross [1,[2,5],"left",false]`]);
  });

  test("a check that fails asks nothing and copies nothing", async () => {
    const t = setUp(stateWith([onlyLeft("a.txt", 2)], ["a.txt"]), { copyCheck: new Error("STALE") }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions).toEqual([]);
    expect(t.commands()).toEqual([`copyCheck [1,[2],"left",false]`]);
    expect(t.toasts()).toEqual(["toast error The list is out of date. Press F5 to compare again."]);
  });

  test("a second press while the check runs asks once", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const t = setUp(stateWith([onlyLeft("a.txt", 2)], ["a.txt"]), { copyCheck: () => new Promise((resolve) => (answer = resolve)) });
    const first = t.actions.copyAcross();
    await t.actions.copyAcross();
    answer([]);
    await first;
    expect(t.log.filter((line) => line.startsWith("copyCheck") || line.startsWith("confirm"))).toEqual([
      `copyCheck [1,[2],"left",false]`,
      "confirm Copy to right",
    ]);
  });

  test("from the right, into the left root", async () => {
    const state = stateWith([file("r.txt", { id: 9, left: null, status: "onlyRight" })], ["r.txt"], "right");
    const t = setUp(state, { copyAcross: outcome() }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({ title: "Copy 1 item from right to left?", text: "Into /home/u/a:" });
    expect(t.commands()).toEqual([`copyCheck [1,[9],"right",false]`, `copyAcross [1,[9],"right",false]`]);
  });
});

describe("the failure table", () => {
  const stale = new Error("STALE");
  const one = () => stateWith([file("both.txt", { id: 4 })], ["both.txt"]);

  test.each<[string, (t: ReturnType<typeof setUp>) => Promise<void>, string]>([
    ["copy", (t) => t.actions.copyAcross(), "copyAcross"],
    ["delete", (t) => t.actions.remove(false), "deleteItems"],
    ["clipboard", (t) => t.actions.clipboard(true), "clipboard"],
  ])("%s answered STALE: the out-of-date toast, the tree untouched", async (_name, run, command) => {
    const state = one();
    const rows = state.rows;
    const t = setUp(state, { [command]: stale }, { replies: [true] });
    await run(t);
    expect(t.toasts()).toEqual(["toast error The list is out of date. Press F5 to compare again."]);
    expect(t.log.some((line) => line.startsWith("loadTree"))).toBe(false);
    expect(state.rows).toBe(rows);
    expect(state.working).toBe(false);
  });

  test.each<[string, Partial<ActionOutcome>, string]>([
    ["an error text", { error: "Could not copy everything: No space left on device (os error 28)" }, "toast error Could not copy everything: No space left on device (os error 28)"],
    ["a stop", { aborted: true }, "toast error Stopped — some items may already be done."],
    ["a skipped item", { skipped: 1 }, "toast ok 1 item copied to the right. 1 skipped."],
  ])("an outcome with %s still reloads the tree from its root", async (_name, extra, toast) => {
    const t = setUp(one(), { copyAcross: outcome({ ...extra, root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.log.filter((l) => l.startsWith("loadTree") || l.startsWith("toast"))).toEqual(["loadTree 0 working=true", toast]);
  });

  test("an outcome without a root leaves the tree as it was", async () => {
    const t = setUp(one(), { deleteItems: outcome({ error: "Could not delete everything: Permission denied (os error 13)" }) }, { replies: [true] });
    await t.actions.remove(false);
    expect(t.log.some((line) => line.startsWith("loadTree"))).toBe(false);
    expect(t.toasts()).toEqual(["toast error Could not delete everything: Permission denied (os error 13)"]);
  });

  test.each<[string, (t: ReturnType<typeof setUp>) => Promise<void>, string, string]>([
    ["open", (t) => t.actions.reveal(), "reveal", "The file manager could not be started: no bus"],
    ["properties", (t) => t.actions.properties(), "properties", "This item does not exist on the left side."],
    ["folder picking", (t) => t.actions.pickFolder("left"), "pickFolder", "The folder picker could not be opened: no display"],
    ["copy", (t) => t.actions.copyAcross(), "copyAcross", "None of the selected items exist on the left side."],
    ["a busy native side", (t) => t.actions.remove(false), "deleteItems", "BUSY"],
    ["properties of an item gone since", (t) => t.actions.properties(), "properties", "STALE"],
    ["open of an item gone since", (t) => t.actions.reveal(), "reveal", "STALE"],
  ])("%s failing shows its message", async (_name, run, command, message) => {
    const t = setUp(one(), { [command]: new Error(message) }, { replies: [true] });
    await run(t);
    const shown =
      message === "BUSY"
        ? "Foldmatch is still busy with another task."
        : message === "STALE"
          ? "The list is out of date. Press F5 to compare again."
          : message;
    expect(t.toasts()).toEqual([`toast error ${shown}`]);
  });

  test.each<[string, unknown, Error | null, string]>([
    ["the report cannot be fetched", new Error("STALE"), null, "The report could not be copied: STALE"],
    ["the clipboard refuses", "Path\tStatus\n", new Error("Write permission denied."), "The report could not be copied: Write permission denied."],
  ])("%s", async (_name, answer, clipboardError, toast) => {
    const t = setUp(one(), { report: answer });
    if (clipboardError) t.failClipboard(clipboardError);
    await t.actions.report();
    expect(t.toasts()).toEqual([`toast error ${toast}`]);
    expect(t.clipboard).toEqual([]);
  });
});

describe("the offer to undo", () => {
  const PLAN = { copy: 1, replace: 0, remove: 0, bytes: 10, same: 0, conflicts: 0, skipped: { typeMismatch: 0, sameTime: 0, unreadable: 0, notListed: 0 }, items: [] };
  type Run = (t: ReturnType<typeof setUp>) => Promise<void>;
  const copy: Run = (t) => t.actions.copyAcross();
  const trash: Run = (t) => t.actions.remove(false);
  const permanent: Run = (t) => t.actions.remove(true);
  const sync: Run = (t) => t.actions.sync();

  test.each<[string, Run, Partial<ActionOutcome>, string]>([
    ["a copy the journal recorded", copy, { action: "a1" }, "toast ok 1 item copied to the right. [undo copy a1]"],
    ["a delete to the trash", trash, { action: "a2" }, "toast ok 1 item moved to the Trash on the left. [undo delete a2]"],
    ["a synchronization", sync, { action: "a3" }, "toast ok Synchronized: 1 copied. [undo sync a3]"],
    ["a permanent delete: nothing to put back", permanent, { action: "a4" }, "toast ok 1 item deleted on the left."],
    ["a copy the journal could not record", copy, { action: null }, "toast ok 1 item copied to the right."],
    ["a copy that was stopped", copy, { action: "a5", aborted: true }, "toast error Stopped — some items may already be done."],
    ["a copy that failed part way", copy, { action: "a6", error: "Disk full" }, "toast error Disk full"],
  ])("%s", async (_name, run, extra, toast) => {
    const state = stateWith([onlyLeft("x", 7)], ["x"]);
    const answer = outcome(extra);
    const t = setUp(
      state,
      { copyAcross: answer, deleteItems: answer, sync: (args: unknown[]) => (args[5] === true ? PLAN : answer) },
      {
        replies: [true],
        syncAnswer: async (question, plan) => ({ options: question.preset, plan: await plan(question.preset) }),
      },
    );
    await run(t);
    expect(t.toasts()).toEqual([toast]);
  });
});
