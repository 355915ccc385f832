import { describe, expect, test } from "vitest";
import { NEW_ROOT, onlyLeft, outcome, setUp, stateWith } from "../../test/action_stubs";
import type { PageState } from "../state";
import { comparedState, selection } from "../../test/test_support";
import type { ActionOutcome, Side } from "../types";
import { LINUX_WORDS } from "../words";
import type { SyncChoice, SyncOptions, SyncQuestion } from "../sync/sync";
import type { SyncFrom, SyncPlan } from "../types";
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

  test.each<[string, unknown, string[]]>([
    ["saved: the toast names the file", { path: "/home/u/report.html", format: "html" }, ["toast ok Report saved to /home/u/report.html."]],
    ["a cancelled dialog says nothing", null, []],
    [
      "a failure is said as the native side words it",
      new Error("The report could not be saved: /ro/r.tsv: Permission denied (os error 13)"),
      ["toast error The report could not be saved: /ro/r.tsv: Permission denied (os error 13)"],
    ],
  ])("save report, %s", async (_name, answer, toasts) => {
    const t = setUp(comparedState({ filter: 7 }), { saveReport: answer });
    await t.actions.saveReport();
    expect(t.commands()).toEqual(["saveReport [1,7]"]);
    expect(t.toasts()).toEqual(toasts);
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
    expect(t.commands()).toEqual([`copyCheck [1,[7],"left",false]`, `copyAcross [1,[7],"left",false]`, "cancelAction []"]);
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
    skipped: { typeMismatch: 0, sameTime: 0, unreadable: 0, notListed: 0 },
    items: [
      { relPath: "docs/x.txt", action: "copy", side: "right" },
      { relPath: "a.txt", action: "copy", side: "right" },
      { relPath: "b.txt", action: "replace", side: "right" },
    ],
  };
  const CHOSEN: SyncOptions = { scope: "whole", from: "right", mirror: true, filter: 10 };

  /** The dialog as a user uses it: it asks for the plan of the options chosen, then runs it. */
  const runWith =
    (options: SyncOptions) =>
    async (_question: SyncQuestion, plan: (options: SyncOptions) => Promise<SyncPlan>): Promise<SyncChoice> => ({
      options,
      plan: await plan(options),
    });

  const whole = (from: SyncFrom, filter: number): SyncOptions => ({ scope: "whole", from, mirror: false, filter });
  test.each<[string, string[], Partial<PageState>, number, number[], string, SyncOptions]>([
    ["nothing selected: the whole comparison, from the acting side, the chips' statuses", [], {}, 0, [0], "Synchronize the two folders", whole("left", 14)],
    ["several selected: those items; a folder and an item inside it count once", ["docs", "docs/y.txt", "b.txt"], {}, 2, [1, 5], "Synchronize 2 items",
      { scope: "selected", from: "left", mirror: false, filter: 14 }],
    ["one selected row, as a comparison leaves it: still both folders", ["b.txt"], {}, 1, [0], "Synchronize the two folders", whole("left", 14)],
    ["the acting side is where items come from", ["b.txt"], { side: "right", filter: 10 }, 1, [0], "Synchronize the two folders", whole("right", 10)],
    ["the last direction run wins over the acting side", [], { side: "left", syncFrom: "newer" }, 0, [0], "Synchronize the two folders", whole("newer", 14)],
    ["the last direction run, one way", [], { side: "left", syncFrom: "right" }, 0, [0], "Synchronize the two folders", whole("right", 14)],
    ["only the Only right chip on: the right-only items come from the right", [], { side: "left", filter: 8, syncFrom: "left" }, 0, [0], "Synchronize the two folders", whole("right", 8)],
    ["only the Only left chip on: from the left", [], { side: "right", filter: 4 }, 0, [0], "Synchronize the two folders", whole("left", 4)],
    ["the Same chip does not count; with it alone, all three statuses", [], { filter: 1 }, 0, [0], "Synchronize the two folders", whole("left", 14)],
    ["the Same chip beside Different gives Different", [], { side: "right", filter: 3 }, 0, [0], "Synchronize the two folders", whole("right", 2)],
  ])("scope and preset: %s", async (_name, keys, extra, selected, ids, title, preset) => {
    const state = comparedState({ leftRoot: "/home/u/./a", rightRoot: "/home/u/b/", ...extra });
    state.selection = selection(keys, keys[0] ?? null, keys[0] ?? null);
    const t = setUp(state, { sync: PLAN }, { syncAnswer: runWith(preset) });
    await t.actions.sync();
    expect(t.syncQuestions).toEqual([{ left: "/home/u/a", right: "/home/u/b", selected, preset }]);
    expect(t.log[0]).toBe(`askSync ${title}`);
    expect(t.commands()[0]).toBe(`sync [1,${JSON.stringify(ids)},"${preset.from}",false,${preset.filter},true]`);
  });

  test.each<[string, string[], SyncOptions["scope"], number[]]>([
    ["one selected item, switched to the selection", ["b.txt"], "selected", [5]],
    ["several selected, switched to both folders", ["docs/x.txt", "b.txt"], "whole", [0]],
  ])("the scope chosen in the dialog is what the plan and the run act on: %s", async (_name, keys, scope, ids) => {
    const state = comparedState();
    state.selection = selection(keys, keys[0] ?? null, keys[0] ?? null);
    const t = setUp(
      state,
      { sync: (args: unknown[]) => (args[5] === true ? PLAN : outcome({ done: 3, root: NEW_ROOT })) },
      { syncAnswer: runWith({ ...CHOSEN, scope }) },
    );
    await t.actions.sync();
    expect(t.commands()).toEqual([`sync [1,${JSON.stringify(ids)},"right",true,10,true]`, `sync [1,${JSON.stringify(ids)},"right",true,10,false]`]);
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
      "changed working=false",
      "save /l|/r",
      "changed working=true Synchronizing 3 items…",
      `sync [1,[0],"right",true,10,false]`,
      "loadTree 0 working=true",
      "toast ok Synchronized: 2 copied, 1 replaced.",
      "changed working=false",
      "focusTree",
    ]);
    expect(state.syncFrom).toBe("right");
  });

  test("Cancel runs nothing and gives the tree the focus back", async () => {
    const t = setUp(comparedState(), { sync: PLAN }, {
      syncAnswer: async (question, plan) => (await plan(question.preset), null),
    });
    await t.actions.sync();
    expect(t.commands()).toEqual([`sync [1,[0],"left",false,14,true]`]);
    expect(t.log.slice(-1)).toEqual(["focusTree"]);
    expect(t.toasts()).toEqual([]);
    expect(t.log.some((line) => line.startsWith("save"))).toBe(false);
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
