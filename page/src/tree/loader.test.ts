import { describe, expect, test } from "vitest";
import {
  acceptFailure,
  acceptMorePage,
  acceptPage,
  beginRound,
  FIND_OPEN_LIMIT,
  finishTree,
  morePageRequest,
  nextSort,
  opensWithTree,
  ownsState,
  pageRequest,
  roundStillValid,
} from "./loader";
import { createState, type PageState } from "../state";
import { comparedState, file, folder, page, selection } from "../../test/test_support";

describe("asking for a page", () => {
  test("asks under the generation, the filter and the order the shown map was started with", () => {
    const state = comparedState({
      generation: 7,
      pagesFilter: 14,
      filter: 15,
      pagesSort: { key: "leftSize", descending: true },
      sort: { key: "name", descending: false },
      pagesFind: "*.md",
      find: "*.txt",
    });
    expect(pageRequest(state, state.pages, 9, "docs/sub")).toEqual({
      pages: state.pages,
      generation: 7,
      filter: 14,
      sort: { key: "leftSize", descending: true },
      find: "*.md",
      id: 9,
      relPath: "docs/sub",
    });
  });

  test.each([
    ["without a comparison", createState(), "docs"],
    ["for a page already loaded", comparedState(), "docs"],
  ])("asks nothing %s", (_name, state, relPath) => {
    expect(pageRequest(state, state.pages, 1, relPath)).toBeNull();
  });
});

describe("an answer arriving", () => {
  const answer = page([file("docs/new.txt")]);

  test.each([
    ["the same comparison stores it", 1, true],
    ["a newer comparison drops it", 2, false],
  ])("%s", (_name, generationNow, stored) => {
    const state = comparedState();
    const request = pageRequest(state, state.pages, 6, "later")!;
    state.generation = generationNow;
    expect(acceptPage(state, request, answer)).toBe(stored);
    expect(state.pages.get("later")).toBe(stored ? answer : undefined);
  });

  test.each([
    ["STALE on the shown map closes the folder without a word", true, "STALE", null, false],
    ["a sentence on the shown map closes the folder and is shown", true, "The folder is gone.", "The folder is gone.", false],
    ["anything on a replaced map leaves the folder and says nothing", false, "The folder is gone.", null, true],
  ])("%s", (_name, shown, message, spoken, stillOpen) => {
    const state = comparedState();
    state.expanded.add("later");
    const request = pageRequest(state, state.pages, 6, "later")!;
    if (!shown) state.pages = new Map();
    expect(acceptFailure(state, request, message)).toBe(spoken);
    expect(state.expanded.has("later")).toBe(stillOpen);
  });
});

describe("a round of loading the tree", () => {
  test("drops every page and fixes the filter; a newer round takes the state over", () => {
    const state = comparedState({ filter: 3 });
    const old = state.pages;
    const root = folder("", { id: 0 });
    const pages = beginRound(state, root);
    expect([state.root, state.pages, pages.size, state.pagesFilter]).toEqual([root, pages, 0, 3]);
    expect(ownsState(state, old)).toBe(false);
    expect(ownsState(state, pages)).toBe(true);
    expect(roundStillValid(state)).toBe(true);
    state.filter = 1;
    expect(roundStillValid(state)).toBe(false);
  });

  test("fixes the order too: any other key or direction makes the round load again", () => {
    const state = comparedState({ sort: { key: "leftSize", descending: false } });
    beginRound(state, folder("", { id: 0 }));
    expect(state.pagesSort).toEqual({ key: "leftSize", descending: false });
    const cases: Array<[string, PageState["sort"], boolean]> = [
      ["the same order, another object", { key: "leftSize", descending: false }, true],
      ["the other direction", { key: "leftSize", descending: true }, false],
      ["another key", { key: "rightSize", descending: false }, false],
      ["the comparison's own order", null, false],
    ];
    for (const [name, sort, valid] of cases) {
      state.sort = sort;
      expect(roundStillValid(state), name).toBe(valid);
    }
    state.sort = null;
    beginRound(state, folder("", { id: 0 }));
    expect(roundStillValid(state)).toBe(true);
  });

  test.each([
    ["a first click sorts ascending", null, "name", { key: "name", descending: false }],
    ["a second click on the same column descending", { key: "name", descending: false }, "name", { key: "name", descending: true }],
    ["a third ascending again", { key: "name", descending: true }, "name", { key: "name", descending: false }],
    ["another column starts ascending", { key: "name", descending: true }, "status", { key: "status", descending: false }],
  ] as const)("%s", (_name, current, key, expected) => {
    expect(nextSort(current, key)).toEqual(expected);
  });

  test.each([
    ["an open folder", folder("docs"), true],
    ["a closed folder", folder("other"), false],
    ["an open item without children under the filter", folder("docs", { hasChildren: false }), false],
    ["a file", file("docs"), false],
  ])("%s opens with the tree: %s", (_name, node, opens) => {
    expect(opensWithTree(comparedState(), node)).toBe(opens);
  });

  test("fixes the find too, and a find opens the folders holding matches up to its limit", () => {
    const state = comparedState({ find: "read", expanded: new Set() });
    beginRound(state, folder("", { id: 0 }));
    expect(state.pagesFind).toBe("read");
    expect(opensWithTree(state, folder("other"))).toBe(true);
    expect(opensWithTree(state, folder("other", { hasChildren: false }))).toBe(false);
    for (let i = 0; i < FIND_OPEN_LIMIT; i += 1) state.expanded.add(`f${i}`);
    expect(opensWithTree(state, folder("other"))).toBe(false);
    expect(opensWithTree(state, folder("f7"))).toBe(true);
    state.find = "reads";
    expect(roundStillValid(state)).toBe(false);
  });

  test.each([
    ["no find", "", 3, null],
    ["a find", "x", 3, 3],
    ["a find whose root page has no count", "x", undefined, null],
  ])("the round's count of matches: %s", (_name, find, matchCount, count) => {
    const state = comparedState({ pagesFind: find });
    state.pages.set("", { ...state.pages.get("")!, matchCount });
    finishTree(state);
    expect(state.findCount).toBe(count);
  });

  test("ends with the rows of the loaded pages and the selection pruned to them", () => {
    const state: PageState = comparedState({ selection: selection(["b.txt", "gone.txt"], "gone.txt", "gone.txt") });
    state.rows = [];
    finishTree(state);
    expect(state.rows).toHaveLength(6);
    expect(state.selection).toEqual(selection(["b.txt"], null, "b.txt"));
  });
});

describe("the next page of a large folder", () => {
  const next = page([file("docs/z1.txt", { id: 8 }), file("docs/z2.txt", { id: 9 })], 5);
  const names = (state: PageState, relPath: string) => state.pages.get(relPath)!.items.map((n) => n.relPath);

  test("is asked from where the loaded items end, under the shown map's generation, filter and order", () => {
    const state = comparedState({
      generation: 4,
      pagesFilter: 6,
      filter: 15,
      pagesSort: { key: "status", descending: false },
      pagesFind: "read",
      find: "reads",
    });
    expect(morePageRequest(state, 1, "docs")).toEqual({
      pages: state.pages,
      generation: 4,
      filter: 6,
      sort: { key: "status", descending: false },
      find: "read",
      id: 1,
      relPath: "docs",
      offset: 2,
    });
  });

  test.each([
    ["without a comparison", createState(), "docs"],
    ["for a folder with nothing beyond its items", comparedState(), ""],
    ["for a folder not loaded", comparedState(), "elsewhere"],
  ])("is not asked %s", (_name, state, relPath) => {
    expect(morePageRequest(state, 1, relPath)).toBeNull();
  });

  test("is appended after the loaded items and brings its own count of what lies beyond", () => {
    const state = comparedState();
    const request = morePageRequest(state, 1, "docs")!;
    expect(acceptMorePage(state, request, next)).toBe(true);
    expect(names(state, "docs")).toEqual(["docs/x.txt", "docs/y.txt", "docs/z1.txt", "docs/z2.txt"]);
    expect(state.pages.get("docs")!.moreCount).toBe(5);
  });

  test.each([
    ["a newer comparison", (s: PageState) => (s.generation = 2)],
    ["a newer load of the tree", (s: PageState) => (s.pages = new Map(s.pages))],
    // The same page answered twice must not list its items twice.
    ["the same page already appended", (s: PageState) => acceptMorePage(s, morePageRequest(s, 1, "docs")!, next)],
  ])("is dropped after %s", (_name, meanwhile) => {
    const state = comparedState();
    const request = morePageRequest(state, 1, "docs")!;
    meanwhile(state);
    const before = state.pages.get("docs")!.items.length;
    expect(acceptMorePage(state, request, next)).toBe(false);
    expect(state.pages.get("docs")!.items).toHaveLength(before);
  });
});
