import { describe, expect, test } from "vitest";
import { createFlows, type Native, type Ui } from "./flows";
import { createPageStore, createState, type PageState } from "../state";
import { comparedState, file, folder, page, selection } from "../../test/test_support";
import type { ChildPage, CompareResult, FilterMask } from "../types";
import { buildRows } from "./tree_rows";

interface Call {
  id: number;
  filter: FilterMask;
  resolve(page: ChildPage): void;
}

const ROOT = folder("", { id: 0 });
const PAGES: Record<number, ChildPage> = {
  0: page([folder("docs", { id: 1 }), file("b.txt", { id: 5 })]),
  1: page([file("docs/x.txt", { id: 2 })]),
};

/** Flows over a recording Ui and a native side whose `children` answers wait for the test. */
function setUp(state: PageState, fields = { left: "/l", right: "/r" }) {
  const log: string[] = [];
  const calls: Call[] = [];
  let compareAnswer: (result: CompareResult) => void = () => undefined;
  const ui: Ui = {
    fields: () => ({ ...fields, mode: "quick", ignore: "" }),
    focusField: (side) => log.push(`focus ${side}`),
    showToast: (text, kind = "ok") => log.push(`toast ${kind} ${text}`),
    savePrefs: () => log.push(`save ${state.filter}`),
    focusTree: () => log.push("focusTree"),
    closeMenu: () => log.push("closeMenu"),
    forgetScroll: () => log.push("forgetScroll"),
    showCursor: () => log.push("showCursor"),
    pageArrived: () => undefined,
  };
  const native: Native = {
    startCompare: () => new Promise((resolve) => (compareAnswer = resolve)),
    children: (_generation, id, filter) => {
      log.push(`children ${id} ${filter}`);
      return new Promise((resolve) => calls.push({ id, filter, resolve }));
    },
  };
  const answer = async () => {
    for (let i = 0; i < 20; i += 1) {
      const call = calls.shift();
      if (call) call.resolve(PAGES[call.id]!);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  const store = createPageStore(state);
  store.subscribe((s) => log.push(`changed ${s.filter}`));
  return { log, calls, answer, flows: createFlows(store, native, ui), compare: (r: CompareResult) => compareAnswer(r) };
}

describe("changing the filter", () => {
  test("the chips show the new filter before the pages arrive, which come under it", async () => {
    const state = comparedState();
    const { log, answer, flows } = setUp(state);
    const changing = flows.changeFilter(1);
    expect(log).toEqual(["save 15", "changed 15", "children 0 15"]);
    await answer();
    await changing;
    expect(log.slice(3)).toEqual(["children 1 15", "changed 15"]);
    expect(state.pagesFilter).toBe(15);
  });

  test.each([
    ["an action runs", { working: true }],
    ["a comparison runs", { comparing: true }],
  ])("while %s the filter is recorded and shown, and nothing is fetched", async (_name, flags) => {
    const state = comparedState(flags);
    const { log, flows } = setUp(state);
    await flows.changeFilter(8);
    expect(state.filter).toBe(6);
    expect(log).toEqual(["save 6", "changed 6", "changed 6"]);
  });

  test("a chip clicked while a comparison loads its pages leaves the whole tree under the new filter", async () => {
    const state = createState();
    state.expanded = new Set(["docs"]);
    state.leftRoot = "/l";
    state.rightRoot = "/r";
    const { calls, answer, flows, compare } = setUp(state);
    const running = flows.runCompare();
    compare({ generation: 1, root: ROOT, leftRoot: "/l", rightRoot: "/r" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    // The root page is on its way under 14 when Same is turned on.
    expect(calls.map((c) => [c.id, c.filter])).toEqual([[0, 14]]);
    await flows.changeFilter(1);
    await answer();
    await running;
    expect(state.pagesFilter).toBe(15);
    expect(state.rows.map((r) => (r.kind === "node" ? r.node.relPath : "more"))).toEqual([
      "docs",
      "docs/x.txt",
      "b.txt",
    ]);
    expect(state.comparing).toBe(false);
  });

  test("turning off the last status shown is refused without a word", async () => {
    const state = comparedState({ filter: 2 });
    const { log, flows } = setUp(state);
    await flows.changeFilter(2);
    expect(state.filter).toBe(2);
    expect(log).toEqual([]);
  });
});

describe("changing the order", () => {
  test("brings the cursor's row into view once the pages have come back in the new order", async () => {
    const state = comparedState({ selection: selection(["b.txt"], "b.txt", "b.txt") });
    const { log, answer, flows } = setUp(state);
    const changing = flows.changeSort("name");
    expect(log).not.toContain("showCursor");
    await answer();
    await changing;
    expect(state.sort).toEqual({ key: "name", descending: false });
    const lastAsk = log.map((line) => line.startsWith("children")).lastIndexOf(true);
    expect(lastAsk).toBeGreaterThan(0);
    // After the last page and the redraw it brings, never before.
    expect(log.slice(lastAsk)).toEqual([
      expect.stringMatching(/^children /),
      expect.stringMatching(/^changed /),
      "showCursor",
    ]);
  });
});

describe("collapsing and expanding", () => {
  test("collapsing the folder that holds the cursor brings the cursor to it and keeps the hidden keys", async () => {
    const state = comparedState({ selection: selection(["docs/x.txt", "docs/y.txt"], "docs/x.txt", "docs/y.txt") });
    const { log, flows } = setUp(state);
    await flows.toggleExpand(state.pages.get("")!.items[0]!);
    expect(state.expanded.has("docs")).toBe(false);
    expect(state.selection).toEqual(selection(["docs/x.txt", "docs/y.txt"], "docs/x.txt", "docs"));
    expect(log).toEqual(["changed 14"]);
  });

  test("collapsing another folder leaves the cursor where it is", async () => {
    const state = comparedState({ selection: selection(["b.txt"], "b.txt", "b.txt") });
    const { flows } = setUp(state);
    await flows.toggleExpand(state.pages.get("")!.items[0]!, false);
    expect(state.selection.cursor).toBe("b.txt");
  });

  test("opening draws the loading row first, then the page; an item without children is not opened", async () => {
    const state = comparedState();
    state.expanded.clear();
    state.pages.delete("docs");
    const { log, answer, flows } = setUp(state);
    const opening = flows.toggleExpand(state.pages.get("")!.items[0]!);
    expect(log).toEqual(["changed 14", "children 1 14"]);
    await answer();
    await opening;
    expect(log.slice(2)).toEqual(["changed 14"]);
    await flows.toggleExpand(file("b.txt"), true);
    expect(state.expanded.has("b.txt")).toBe(false);
  });
});

describe("the compare flow", () => {
  test.each([
    ["", "/r", "focus left"],
    ["/l", "  ", "focus right"],
  ])("left %j and right %j: a toast and the empty field's focus, nothing else", async (left, right, focus) => {
    const state = createState();
    const { log, flows } = setUp(state, { left, right });
    await flows.runCompare();
    expect(log).toEqual(["toast error Choose a left and a right folder first.", focus]);
    expect(state.comparing).toBe(false);
  });

  test("a new pair starts from the top with the first row selected", async () => {
    const state = comparedState({ leftRoot: "/old", selection: selection(["b.txt"], "b.txt", "b.txt") });
    const { log, answer, flows, compare } = setUp(state);
    const running = flows.runCompare();
    expect(state.comparing).toBe(true);
    compare({ generation: 2, root: ROOT, leftRoot: "/l", rightRoot: "/r" });
    await answer();
    await running;
    expect(log).toContain("forgetScroll");
    expect(state.expanded.size).toBe(0);
    expect(state.selection).toEqual(selection(["docs"], "docs", "docs"));
    expect(log.slice(-2)).toEqual(["changed 14", "focusTree"]);
  });
});

describe("loading the next page of a large folder", () => {
  function setUpMore(state: PageState) {
    const log: string[] = [];
    const calls: Array<{ offset: number | undefined; resolve(page: ChildPage): void; reject(e: Error): void }> = [];
    const ui = {
      showToast: (text: string, kind = "ok") => log.push(`toast ${kind} ${text}`),
      pageArrived: () => undefined,
    } as unknown as Ui;
    const native: Native = {
      startCompare: () => new Promise(() => undefined),
      children: (_generation, id, filter, offset) => {
        log.push(`children ${id} ${filter} from ${offset}`);
        return new Promise((resolve, reject) => calls.push({ offset, resolve, reject }));
      },
    };
    const store = createPageStore(state);
    store.subscribe(() => log.push("changed"));
    return { log, calls, flows: createFlows(store, native, ui) };
  }
  const rowNames = (state: PageState) => state.rows.map((r) => (r.kind === "node" ? r.node.relPath : `more ${r.count}`));

  test("asks once from the end of the loaded items, however often it is wanted, and shows the answer", async () => {
    const state = comparedState();
    const { log, calls, flows } = setUpMore(state);
    const first = flows.loadMore("docs");
    const second = flows.loadMore("docs");
    expect(log).toEqual(["children 1 14 from 2"]);
    calls[0]!.resolve(page([file("docs/z.txt", { id: 6 })], 0));
    await Promise.all([first, second]);
    expect(log).toEqual(["children 1 14 from 2", "changed"]);
    state.rows = buildRows(state.pages, state.expanded);
    expect(rowNames(state)).toEqual(["docs", "docs/x.txt", "docs/y.txt", "docs/z.txt", "a.txt", "b.txt"]);
    // Nothing lies beyond now: no further call.
    await flows.loadMore("docs");
    expect(calls).toHaveLength(1);
  });

  test.each([
    ["a sentence is shown and the folder can be asked again", "The folder is gone.", ["toast error The folder is gone."]],
    ["STALE says nothing", "STALE", []],
  ])("a failure: %s", async (_name, message, toasts) => {
    const state = comparedState();
    const { log, calls, flows } = setUpMore(state);
    const loading = flows.loadMore("docs");
    calls[0]!.reject(new Error(message));
    await loading;
    expect(log.filter((l) => l.startsWith("toast"))).toEqual(toasts);
    expect(rowNames(state)).toContain("more 2");
    void flows.loadMore("docs");
    expect(calls).toHaveLength(2);
  });
});
