// The flows' loading of the tree and of single pages, against a native side whose answers the test
// gives in any order.

import { describe, expect, test } from "vitest";
import { createFlows, type Flows, type Native, type Ui } from "./flows";
import { createPageStore, createState, type PageState } from "../state";
import { file, folder, page } from "../../test/test_support";
import type { ChildPage, FilterMask } from "../types";

interface Call {
  generation: number;
  id: number;
  filter: FilterMask;
  resolve(page: ChildPage): void;
  reject(error: Error): void;
}

/** A native side whose answers the test gives, one call at a time, in any order. */
function nativeSide() {
  const calls: Call[] = [];
  const errors: string[] = [];
  let arrivals = 0;
  const native: Native = {
    startCompare: () => Promise.reject(new Error("no comparison here")),
    children: (generation, id, filter) =>
      new Promise<ChildPage>((resolve, reject) => calls.push({ generation, id, filter, resolve, reject })),
  };
  const ignore = () => undefined;
  const ui: Ui = {
    fields: () => ({ left: "", right: "", mode: "quick", ignore: "" }),
    focusField: ignore,
    showToast: (text, kind) => {
      if (kind === "error") errors.push(text);
    },
    savePrefs: ignore,
    focusTree: ignore,
    closeMenu: ignore,
    forgetScroll: ignore,
    showCursor: ignore,
    pageArrived: () => {
      arrivals += 1;
    },
  };
  const flows = (state: PageState): Flows => createFlows(createPageStore(state), native, ui);
  return { calls, errors, flows, arrivals: () => arrivals };
}

/** Opens folder "a" (id 1), which loads its page. */
const openA = (flows: Flows) => flows.toggleExpand(folder("a", { id: 1 }), true);

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const ROOT = folder("", { id: 0 });
const ROOT_PAGE = page([folder("a", { id: 1 }), folder("b", { id: 2 }), file("c.txt", { id: 3 })]);
const PAGES: Record<number, ChildPage> = {
  0: ROOT_PAGE,
  1: page([folder("a/x", { id: 4 })]),
  2: page([file("b/y.txt", { id: 5 })]),
  4: page([file("a/x/z.txt", { id: 6 })]),
};

function compared(expanded: string[] = []): PageState {
  const state = createState();
  state.generation = 3;
  state.expanded = new Set(expanded);
  return state;
}

/** Answers every call in order, from PAGES, until none is left. */
async function answerAll(calls: Call[], from = 0): Promise<number> {
  let next = from;
  for (; ; await settle()) {
    const call = calls[next];
    if (!call) return next;
    call.resolve(PAGES[call.id]!);
    next += 1;
  }
}

describe("loading the tree", () => {
  test("loads the root, then open folders one at a time, parents first, and prunes the selection", async () => {
    const native = nativeSide();
    const state = compared(["a", "b", "a/x", "gone"]);
    state.selection = { keys: new Set(["b/y.txt", "gone/q"]), anchor: "gone/q", cursor: "gone/q" };
    const loading = native.flows(state).loadTree(ROOT);
    await answerAll(native.calls);
    expect(await loading).toBe(true);
    expect(native.calls.map((c) => [c.generation, c.id, c.filter])).toEqual([
      [3, 0, 14],
      [3, 1, 14],
      [3, 2, 14],
      [3, 4, 14],
    ]);
    expect(native.arrivals()).toBe(4);
    expect(state.rows.map((r) => (r.kind === "node" ? r.node.relPath : "more"))).toEqual([
      "a",
      "a/x",
      "a/x/z.txt",
      "b",
      "b/y.txt",
      "c.txt",
    ]);
    expect(state.selection).toEqual({ keys: new Set(["b/y.txt"]), anchor: null, cursor: "b/y.txt" });
  });

  test("a filter changed while pages load loads every page again under it", async () => {
    const native = nativeSide();
    const state = compared(["a", "b"]);
    const loading = native.flows(state).loadTree(ROOT);
    native.calls[0]!.resolve(ROOT_PAGE);
    await settle();
    // The user turns on Same while the child pages are on their way.
    state.filter = 15;
    await answerAll(native.calls, 1);
    expect(await loading).toBe(true);
    expect(native.calls.map((c) => [c.id, c.filter])).toEqual([
      [0, 14],
      [1, 14],
      [2, 14],
      [0, 15],
      [1, 15],
      [2, 15],
    ]);
    expect(state.pagesFilter).toBe(15);
    // Every page shown is one of the last round.
    expect([...state.pages.keys()]).toEqual(["", "a", "b"]);
  });

  test("a newer load takes over: the older returns false and leaves the state to it", async () => {
    const native = nativeSide();
    const state = compared(["a"]);
    const flows = native.flows(state);
    const older = flows.loadTree(ROOT);
    const newer = flows.loadTree(ROOT);
    const mine = state.pages;
    native.calls[0]!.resolve(page([folder("a", { id: 1 }), file("stale.txt")]));
    await settle();
    // The older load asks for nothing more once it is replaced.
    expect(native.calls.map((c) => c.id)).toEqual([0, 0]);
    await answerAll(native.calls, 1);
    expect(await older).toBe(false);
    expect(await newer).toBe(true);
    expect(state.pages).toBe(mine);
    expect(state.rows.some((r) => r.kind === "node" && r.node.relPath === "stale.txt")).toBe(false);
  });

  test("an older load whose last page arrives after a newer one finished leaves the rows alone", async () => {
    const native = nativeSide();
    const state = compared();
    const flows = native.flows(state);
    const older = flows.loadTree(ROOT);
    const newer = flows.loadTree(ROOT);
    native.calls[1]!.resolve(ROOT_PAGE);
    expect(await newer).toBe(true);
    native.calls[0]!.resolve(page([]));
    expect(await older).toBe(false);
    expect(state.rows.map((r) => (r.kind === "node" ? r.node.relPath : "more"))).toEqual(["a", "b", "c.txt"]);
  });

  test("a failed root page leaves no rows and shows the failure", async () => {
    const native = nativeSide();
    const state = compared();
    const loading = native.flows(state).loadTree(ROOT);
    native.calls[0]!.reject(new Error("The left folder is gone."));
    expect(await loading).toBe(true);
    expect(state.rows).toEqual([]);
    expect(native.errors).toEqual(["The left folder is gone."]);
  });
});

describe("loading one page", () => {
  async function shownTree(): Promise<{ state: PageState; native: ReturnType<typeof nativeSide> }> {
    const native = nativeSide();
    const state = compared();
    const loading = native.flows(state).loadTree(ROOT);
    native.calls[0]!.resolve(ROOT_PAGE);
    await loading;
    native.calls.length = 0;
    return { state, native };
  }

  test("asks under the filter its map was loaded with, not a filter only recorded since", async () => {
    const { state, native } = await shownTree();
    state.filter = 1;
    state.expanded.add("a");
    const loading = openA(native.flows(state));
    expect(native.calls.map((c) => [c.generation, c.id, c.filter])).toEqual([[3, 1, 14]]);
    native.calls[0]!.resolve(PAGES[1]!);
    await loading;
    expect(state.pages.get("a")).toBe(PAGES[1]);
  });

  test("an answer for a map replaced meanwhile is not stored in the new one", async () => {
    const { state, native } = await shownTree();
    state.expanded.add("a");
    const loading = openA(native.flows(state));
    const reload = native.flows(state).loadTree(ROOT);
    native.calls[0]!.resolve(page([file("a/old.txt")]));
    await loading;
    expect(state.pages.has("a")).toBe(false);
    native.calls[1]!.resolve(ROOT_PAGE);
    await settle();
    native.calls[2]!.resolve(PAGES[1]!);
    await reload;
    expect(state.pages.get("a")).toBe(PAGES[1]);
  });

  test("a failure for a map replaced meanwhile neither closes the folder nor speaks", async () => {
    const { state, native } = await shownTree();
    state.expanded.add("a");
    const loading = openA(native.flows(state));
    void native.flows(state).loadTree(ROOT);
    native.calls[0]!.reject(new Error("The folder is gone."));
    await loading;
    expect(state.expanded.has("a")).toBe(true);
    expect(native.errors).toEqual([]);
  });

  test("an answer from an older generation is dropped", async () => {
    const { state, native } = await shownTree();
    const loading = openA(native.flows(state));
    state.generation = 4;
    native.calls[0]!.resolve(PAGES[1]!);
    await loading;
    expect(state.pages.has("a")).toBe(false);
  });

  test.each([
    ["STALE", []],
    ["The folder is gone.", ["The folder is gone."]],
  ])("a failure with %s closes the folder again", async (message, shown) => {
    const { state, native } = await shownTree();
    state.expanded.add("a");
    const loading = openA(native.flows(state));
    native.calls[0]!.reject(new Error(message));
    await loading;
    expect(state.expanded.has("a")).toBe(false);
    expect(native.errors).toEqual(shown);
  });

  test("nothing is asked without a generation or for a page already loaded", async () => {
    const { state, native } = await shownTree();
    state.pages.set("a", PAGES[1]!);
    await openA(native.flows(state));
    await openA(native.flows({ ...state, pages: new Map(), generation: null }));
    expect(native.calls).toEqual([]);
  });
});
