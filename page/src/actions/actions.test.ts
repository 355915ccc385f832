import { describe, expect, test } from "vitest";
import type { Confirmation } from "./action_texts";
import { createActions, type ActionNative, type ActionUi } from "./actions";
import { createPageStore, type PageState } from "../state";
import { comparedState, DIR, file, folder, page, selection } from "../../test/test_support";
import type { ActionOutcome, DiffNode, Side } from "../types";
import { buildRows } from "../tree/tree_rows";
import { LINUX_WORDS } from "../words";
import type { SyncChoice, SyncOptions, SyncQuestion } from "../sync/sync";
import type { SyncPlan } from "../types";

type Answer = (args: unknown[]) => unknown;

const outcome = (extra: Partial<ActionOutcome> = {}): ActionOutcome => ({
  done: 1,
  skipped: 0,
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

const NEW_ROOT = folder("", { id: 0, summary: { same: 9, different: 0, onlyLeft: 0, onlyRight: 0 } });

/**
 * The actions over a recording page and native side. Commands answer through `answers` (a value, or a
 * function of the arguments; a thrown error becomes a rejection); questions through `replies`, in order.
 */
function setUp(
  state: PageState,
  answers: Record<string, unknown | Answer> = {},
  options: {
    replies?: boolean[];
    fields?: Record<Side, string>;
    sideAt?: Side | null;
    /** How the synchronization dialog answers; without it the user cancels at once. */
    syncAnswer?: (question: SyncQuestion, plan: (options: SyncOptions) => Promise<SyncPlan>) => Promise<SyncChoice | null>;
  } = {},
) {
  const log: string[] = [];
  const questions: Confirmation[] = [];
  const syncQuestions: SyncQuestion[] = [];
  const replies = [...(options.replies ?? [])];
  const fields: Record<Side, string> = { ...(options.fields ?? { left: "/l", right: "/r" }) };
  const clipboard: string[] = [];
  let clipboardFails: Error | null = null;

  const call =
    (name: string) =>
    async (...args: unknown[]): Promise<never> => {
      log.push(`${name} ${JSON.stringify(args)}`);
      // The copy's check finds nothing unless a test says otherwise.
      const answer = name === "copyCheck" && !("copyCheck" in answers) ? [] : answers[name];
      if (typeof answer === "function") return (await (answer as Answer)(args)) as never;
      if (answer instanceof Error) throw answer;
      if (answer === undefined) throw new Error(`unexpected ${name}`);
      return answer as never;
    };
  const native: ActionNative = {
    reveal: call("reveal"),
    properties: call("properties"),
    clipboard: call("clipboard"),
    deleteItems: call("deleteItems"),
    noTrashItems: call("noTrashItems"),
    copyAcross: call("copyAcross"),
    copyCheck: call("copyCheck"),
    sync: call("sync"),
    report: call("report"),
    pickFolder: call("pickFolder"),
    cancelAction: call("cancelAction"),
  };
  const ui: ActionUi = {
    confirm: async (question) => {
      questions.push(question);
      log.push(`confirm ${question.okLabel}`);
      return replies.shift() ?? false;
    },
    askSync: async (question, plan) => {
      syncQuestions.push(question);
      log.push(`askSync ${question.title}`);
      return options.syncAnswer ? options.syncAnswer(question, plan) : null;
    },
    showToast: (text, kind = "ok") => log.push(`toast ${kind} ${text}`),
    writeClipboard: async (text) => {
      if (clipboardFails) throw clipboardFails;
      clipboard.push(text);
    },
    field: (side) => fields[side],
    setField: (side, value) => {
      fields[side] = value;
    },
    savePrefs: () => log.push(`save ${fields.left}|${fields.right}`),
    focusTree: () => log.push("focusTree"),
    runCompare: async () => {
      log.push(`runCompare ${fields.left}|${fields.right}`);
    },
    loadTree: async (root) => {
      log.push(`loadTree ${root.id} working=${state.working}`);
      state.root = root;
      return true;
    },
    sideAtPoint: (x, y) => {
      log.push(`sideAt ${x},${y}`);
      return options.sideAt ?? null;
    },
    markDropTarget: (side) => log.push(`mark ${side}`),
  };
  const store = createPageStore(state);
  store.subscribe((s) => log.push(`changed working=${s.working}${s.activity ? ` ${s.activity.text}` : ""}`));
  const actions = createActions(store, native, ui, LINUX_WORDS);
  return {
    log,
    questions,
    syncQuestions,
    fields,
    clipboard,
    actions,
    failClipboard: (error: Error) => (clipboardFails = error),
    commands: () => log.filter((line) => /^(reveal|properties|clipboard|deleteItems|noTrashItems|copyAcross|copyCheck|sync|report|pickFolder|cancelAction) /.test(line)),
    toasts: () => log.filter((line) => line.startsWith("toast ")),
  };
}

/** A compared state whose root page holds `items`, with `keys` selected. */
function stateWith(items: DiffNode[], keys: string[], side: Side = "left"): PageState {
  const state = comparedState({ side, leftRoot: "/home/u/a", rightRoot: "/home/u/b" });
  state.pages = new Map([["", page(items)]]);
  state.expanded = new Set();
  state.rows = buildRows(state.pages, state.expanded);
  state.selection = selection(keys, keys[0] ?? null, keys[0] ?? null);
  return state;
}

const onlyLeft = (relPath: string, id: number) => file(relPath, { id, right: null, status: "onlyLeft" });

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

  test("a typeMismatch item is left out of the list, the count and the ids", async () => {
    const mismatch = file("odd", { id: 3, right: DIR, status: "typeMismatch" });
    const state = stateWith([onlyLeft("new.txt", 2), mismatch, file("both.txt", { id: 4 })], ["new.txt", "odd", "both.txt"]);
    const t = setUp(state, { copyAcross: outcome({ done: 2, skipped: 1, root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({
      title: "Copy 2 items from left to right?",
      text: "Into /home/u/b:",
      list: ["new.txt", "both.txt"],
      note: "1 item already exists on the right and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
      okLabel: "Copy to right",
      danger: true,
    });
    expect(t.commands()).toEqual([`copyCheck [1,[2,4],"left"]`, `copyAcross [1,[2,4],"left"]`]);
    expect(t.toasts()).toEqual(["toast ok 2 items copied to the right. 1 skipped."]);
  });

  test("only new items: primary style, the plain note; status and refresh in order", async () => {
    const state = stateWith([file("docs", { id: 1, left: DIR, right: null, status: "onlyLeft" })], ["docs"]);
    const t = setUp(state, { copyAcross: outcome({ root: NEW_ROOT }) }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({ note: "Nothing on the other side will be replaced.", danger: false });
    expect(t.log).toEqual([
      `copyCheck [1,[1],"left"]`,
      "confirm Copy to right",
      "changed working=true Copying 1 item to the right…",
      `copyAcross [1,[1],"left"]`,
      "loadTree 0 working=true",
      "toast ok 1 item copied to the right.",
      "changed working=false",
      "focusTree",
    ]);
  });

  test("a selection of only typeMismatch items copies nothing", async () => {
    const state = stateWith([file("odd", { id: 3, right: DIR, status: "typeMismatch" })], ["odd"]);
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
    expect(t.commands()).toEqual([`copyCheck [1,[2,5],"left"]`, `copyAcross [1,[2,5],"left"]`]);
  });

  test("a check that fails asks nothing and copies nothing", async () => {
    const t = setUp(stateWith([onlyLeft("a.txt", 2)], ["a.txt"]), { copyCheck: new Error("STALE") }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions).toEqual([]);
    expect(t.commands()).toEqual([`copyCheck [1,[2],"left"]`]);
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
      `copyCheck [1,[2],"left"]`,
      "confirm Copy to right",
    ]);
  });

  test("from the right, into the left root", async () => {
    const state = stateWith([file("r.txt", { id: 9, left: null, status: "onlyRight" })], ["r.txt"], "right");
    const t = setUp(state, { copyAcross: outcome() }, { replies: [true] });
    await t.actions.copyAcross();
    expect(t.questions[0]).toMatchObject({ title: "Copy 1 item from right to left?", text: "Into /home/u/a:" });
    expect(t.commands()).toEqual([`copyCheck [1,[9],"right"]`, `copyAcross [1,[9],"right"]`]);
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

describe("clipboard, open, properties and the report", () => {
  test.each([
    [true, "toast ok 2 items from the right cut — paste in the file manager to move, then press F5 here."],
    [false, "toast ok 2 items from the right copied — paste in the file manager."],
  ])("cut %s: no question, and it runs beside another action", async (cut, toast) => {
    const state = comparedState({ side: "right", working: true });
    state.selection = selection(["docs", "docs/y.txt", "b.txt", "docs/x.txt"], "docs", "docs");
    const t = setUp(state, { clipboard: outcome({ done: 2 }) });
    await t.actions.clipboard(cut);
    expect(t.commands()).toEqual([`clipboard [1,[1,5],"right",${cut}]`]);
    expect(t.log).toEqual([t.commands()[0], toast]);
  });

  test.each<[string, Side, string]>([
    ["an item on both sides goes to the acting side", "right", "b.txt"],
    ["an item missing on the acting side goes to the other", "left", "a.txt"],
  ])("%s", async (_name, side, cursor) => {
    const state = comparedState({ side });
    state.selection = selection([cursor], cursor, cursor);
    const t = setUp(state, { reveal: null, properties: null });
    await t.actions.reveal();
    await t.actions.properties();
    const id = cursor === "b.txt" ? 5 : 4;
    const expected = cursor === "a.txt" ? "right" : side;
    expect(t.log).toEqual([`reveal [1,${id},"${expected}"]`, `properties [1,${id},"${expected}"]`]);
  });

  test("a report of a header and three lines: the text goes to the clipboard and the toast counts 3", async () => {
    const text = "Path\tStatus\na\tx\nb\tx\nc\tx\n";
    const state = comparedState({ filter: 7 });
    const t = setUp(state, { report: text });
    await t.actions.report();
    expect(t.commands()).toEqual(["report [1,7]"]);
    expect(t.clipboard).toEqual([text]);
    expect(t.toasts()).toEqual(["toast ok Report with 3 rows copied — paste it into a spreadsheet or a ticket."]);
  });
});

describe("a running action", () => {
  test("its progress shows in the status line; Stop asks the native side; late reports are dropped", async () => {
    const state = stateWith([onlyLeft("big", 7)], ["big"]);
    let answer: (value: ActionOutcome) => void = () => undefined;
    const t = setUp(state, { copyAcross: () => new Promise((resolve) => (answer = resolve)), cancelAction: null }, { replies: [true] });
    const running = t.actions.copyAcross();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(state.working).toBe(true);
    const report = { itemsDone: 0, itemsTotal: 1, bytesDone: 512, bytesTotal: 2048, current: "/home/u/a/big" };
    t.actions.progress(report);
    expect(state.activity).toEqual({ text: "Copying 1 item to the right…", progress: report });

    // A second copy or delete while this one runs does nothing.
    await t.actions.copyAcross();
    await t.actions.remove(false);
    expect(t.questions).toHaveLength(1);

    t.actions.stop();
    answer(outcome({ aborted: true, root: NEW_ROOT }));
    await running;
    expect(t.commands()).toEqual([`copyCheck [1,[7],"left"]`, `copyAcross [1,[7],"left"]`, "cancelAction []"]);
    expect(t.toasts()).toEqual(["toast error Stopped — some items may already be done."]);
    expect(state.activity).toBeNull();

    const statusLines = t.log.filter((line) => line.startsWith("status")).length;
    t.actions.progress(report);
    t.actions.stop();
    expect(state.activity).toBeNull();
    expect(t.log.filter((line) => line.startsWith("status")).length).toBe(statusLines);
    expect(t.commands()).toHaveLength(3);
  });
});

describe("folders: picking and swapping", () => {
  test.each<[string, Record<Side, string>, Side, unknown, string | null, string[]]>([
    ["cancelled: nothing changes", { left: "", right: "" }, "left", null, null, []],
    ["one side chosen, the other empty: the panes show it", { left: "", right: "" }, "left", "/data/a", null, ["save /data/a|", "changed working=false"]],
    ["both then filled: compare", { left: "  /old  ", right: "/r" }, "left", "/data/a", "/old", ["save /data/a|/r", "changed working=false", "runCompare /data/a|/r"]],
  ])("%s", async (_name, fields, side, answer, current, after) => {
    const state = comparedState({ root: null, generation: null });
    const t = setUp(state, { pickFolder: answer }, { fields });
    await t.actions.pickFolder(side);
    expect(t.log).toEqual([`pickFolder ["${side}",${JSON.stringify(current)}]`, ...after]);
  });

  test("picking with a comparison shown compares at once without redrawing the start", async () => {
    const t = setUp(comparedState(), { pickFolder: "/x" });
    await t.actions.pickFolder("right");
    expect(t.log).toEqual([`pickFolder ["right","/r"]`, "save /l|/x", "runCompare /l|/x"]);
  });

  test.each<[string, Partial<PageState>, string[]]>([
    ["with a comparison it compares the swapped pair", {}, ["save /r|/l", "runCompare /r|/l"]],
    ["without one the panes show the swap", { root: null }, ["save /r|/l", "changed working=false"]],
    ["while comparing nothing changes", { comparing: true }, []],
  ])("swap %s", async (_name, extra, log) => {
    const t = setUp(comparedState(extra));
    await t.actions.swap();
    expect(t.log).toEqual(log);
  });
});

describe("dropping folders", () => {
  const drop = (paths: string[], x = 40, y = 60) => ({ kind: "drop" as const, x, y, paths });

  test("two folders fill both fields and compare at once; further paths are ignored", async () => {
    const t = setUp(comparedState({ root: null }), {}, { fields: { left: "", right: "" } });
    t.actions.drag(drop(["/a", "/b", "/c"]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.log).toEqual(["mark null", "save /a|/b", "runCompare /a|/b"]);
  });

  test.each<[string, Side | null, Record<Side, string>, Record<Side, string>, string]>([
    ["on the right field", "right", { left: "", right: "" }, { left: "", right: "/d" }, "changed working=false"],
    ["on no side with the left filled", null, { left: "/l", right: "" }, { left: "/l", right: "/d" }, "runCompare /l|/d"],
    ["on no side with the left empty", null, { left: "  ", right: "/r" }, { left: "/d", right: "/r" }, "runCompare /d|/r"],
    ["on the left pane with both filled", "left", { left: "/l", right: "/r" }, { left: "/d", right: "/r" }, "runCompare /d|/r"],
  ])("one folder %s", async (_name, sideAt, fields, after, last) => {
    const t = setUp(comparedState({ root: null }), {}, { fields, sideAt });
    t.actions.drag(drop(["/d"]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.fields).toEqual(after);
    expect(t.log).toEqual(["mark null", "sideAt 40,60", `save ${after.left}|${after.right}`, last]);
  });

  test("a drop during a comparison changes nothing but the highlight", async () => {
    const t = setUp(comparedState({ comparing: true }), {}, { sideAt: "left" });
    t.actions.drag(drop(["/a", "/b"]));
    t.actions.drag(drop(["/a"]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.log).toEqual(["mark null", "mark null"]);
    expect(t.fields).toEqual({ left: "/l", right: "/r" });
  });

  test.each<[string, "enter" | "over" | "leave" | "drop", string[], string[]]>([
    ["over marks the side under the pointer", "over", [], ["sideAt 40,60", "mark left"]],
    ["enter clears", "enter", [], ["mark null"]],
    ["leave clears", "leave", [], ["mark null"]],
    ["a drop of nothing only clears", "drop", [], ["mark null"]],
  ])("%s", (_name, kind, paths, log) => {
    const t = setUp(comparedState(), {}, { sideAt: "left" });
    t.actions.drag({ kind, x: 40, y: 60, paths });
    expect(t.log).toEqual(log);
  });
});

describe("synchronize", () => {
  const PLAN: SyncPlan = {
    copy: 2,
    replace: 1,
    remove: 0,
    bytes: 300,
    same: 5,
    conflicts: 0,
    items: [
      { relPath: "docs/x.txt", action: "copy" },
      { relPath: "a.txt", action: "copy" },
      { relPath: "b.txt", action: "replace" },
    ],
  };
  const CHOSEN: SyncOptions = { from: "right", mirror: true, filter: 10 };

  /** The dialog as a user uses it: it asks for the plan of the options chosen, then runs it. */
  const runWith =
    (options: SyncOptions) =>
    async (_question: SyncQuestion, plan: (options: SyncOptions) => Promise<SyncPlan>): Promise<SyncChoice> => ({
      options,
      plan: await plan(options),
    });

  test.each<[string, string[], Partial<PageState>, number[], string, SyncOptions]>([
    ["nothing selected: the whole comparison, from the acting side, the chips' statuses", [], {}, [0], "Synchronize the two folders", { from: "left", mirror: false, filter: 14 }],
    ["a folder and an item inside it count once", ["docs", "docs/y.txt", "b.txt"], {}, [1, 5], "Synchronize 2 items", { from: "left", mirror: false, filter: 14 }],
    ["the acting side is where items come from", ["b.txt"], { side: "right", filter: 10 }, [5], "Synchronize 1 item", { from: "right", mirror: false, filter: 10 }],
    ["only the Only right chip on: the right-only items come from the right", [], { side: "left", filter: 8 }, [0], "Synchronize the two folders", { from: "right", mirror: false, filter: 8 }],
    ["only the Only left chip on: from the left", [], { side: "right", filter: 4 }, [0], "Synchronize the two folders", { from: "left", mirror: false, filter: 4 }],
    ["the Same chip does not count; with it alone, all three statuses", [], { filter: 1 }, [0], "Synchronize the two folders", { from: "left", mirror: false, filter: 14 }],
    ["the Same chip beside Different gives Different", [], { side: "right", filter: 3 }, [0], "Synchronize the two folders", { from: "right", mirror: false, filter: 2 }],
  ])("scope and preset: %s", async (_name, keys, extra, ids, title, preset) => {
    const state = comparedState({ leftRoot: "/home/u/./a", rightRoot: "/home/u/b/", ...extra });
    state.selection = selection(keys, keys[0] ?? null, keys[0] ?? null);
    const t = setUp(state, { sync: PLAN }, { syncAnswer: runWith(preset) });
    await t.actions.sync();
    expect(t.syncQuestions).toEqual([{ title, left: "/home/u/a", right: "/home/u/b", preset }]);
    expect(t.commands()[0]).toBe(`sync [1,${JSON.stringify(ids)},"${preset.from}",false,${preset.filter},true]`);
  });

  test("a run: the plan's dry run, then the run of the chosen options while working, the reload and the toast", async () => {
    const state = comparedState();
    const t = setUp(
      state,
      { sync: (args: unknown[]) => (args[5] === true ? PLAN : outcome({ done: 3, root: NEW_ROOT })) },
      { syncAnswer: runWith(CHOSEN) },
    );
    await t.actions.sync();
    expect(t.log).toEqual([
      "askSync Synchronize the two folders",
      `sync [1,[0],"right",true,10,true]`,
      "changed working=true Synchronizing 3 items…",
      `sync [1,[0],"right",true,10,false]`,
      "loadTree 0 working=true",
      "toast ok Synchronized: 2 copied, 1 replaced.",
      "changed working=false",
      "focusTree",
    ]);
  });

  test("Cancel runs nothing and gives the tree the focus back", async () => {
    const t = setUp(comparedState(), { sync: PLAN }, {
      syncAnswer: async (question, plan) => (await plan(question.preset), null),
    });
    await t.actions.sync();
    expect(t.commands()).toEqual([`sync [1,[0],"left",false,14,true]`]);
    expect(t.log.slice(-1)).toEqual(["focusTree"]);
    expect(t.toasts()).toEqual([]);
  });

  test.each<[string, Partial<PageState>]>([
    ["no comparison", { generation: null }],
    ["a comparison running", { comparing: true }],
    ["an action running", { working: true }],
  ])("nothing is asked with %s", async (_name, extra) => {
    const t = setUp(comparedState(extra), { sync: PLAN }, { syncAnswer: runWith(CHOSEN) });
    await t.actions.sync();
    expect(t.log).toEqual([]);
  });

  test.each<[string, unknown, string]>([
    ["everything planned done: the plan's counts", outcome({ done: 3 }), "toast ok Synchronized: 2 copied, 1 replaced."],
    ["a count other than the plan's: only that count", outcome({ done: 2 }), "toast ok 2 items synchronized."],
    ["skipped items are told", outcome({ done: 3, skipped: 1 }), "toast ok Synchronized: 2 copied, 1 replaced. 1 skipped."],
    ["a stop part-way", outcome({ done: 1, aborted: true }), "toast error Stopped — some items may already be done."],
    ["an error of the outcome", outcome({ done: 1, error: "Could not copy b.txt: disk full" }), "toast error Could not copy b.txt: disk full"],
    ["out of date", new Error("STALE"), "toast error The list is out of date. Press F5 to compare again."],
    ["busy", new Error("BUSY"), "toast error Foldmatch is still busy with another task."],
    ["a drive without a trash", new Error("NO_RECYCLE_BIN"), `toast error ${LINUX_WORDS.syncNoTrash}`],
    ["cancelled", new Error("CANCELLED"), "toast error Stopped — some items may already be done."],
    ["any other message as it is", new Error("Permission denied (os error 13)"), "toast error Permission denied (os error 13)"],
  ])("the run's end: %s", async (_name, answer, toast) => {
    const state = comparedState();
    const t = setUp(
      state,
      {
        sync: (args: unknown[]) => {
          if (args[5] === true) return PLAN;
          if (answer instanceof Error) throw answer;
          return answer;
        },
      },
      { syncAnswer: runWith(CHOSEN) },
    );
    await t.actions.sync();
    expect(t.toasts()).toEqual([toast]);
    expect(state.working).toBe(false);
  });

  test("a dry run's answer that is no plan fails the dialog's plan, not the page", async () => {
    let failure: unknown = null;
    const t = setUp(comparedState(), { sync: { copy: 1 } }, {
      syncAnswer: async (question, plan) => {
        await plan(question.preset).catch((error: unknown) => (failure = error));
        return null;
      },
    });
    await t.actions.sync();
    expect(failure).toEqual(new Error("The plan of the synchronization could not be read."));
    expect(t.toasts()).toEqual([]);
  });
});
