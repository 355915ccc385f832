import { describe, expect, test } from "vitest";
import {
  acceptFailure,
  acceptPage,
  beginRound,
  finishTree,
  opensWithTree,
  ownsState,
  pageRequest,
  roundStillValid,
} from "./loader";
import { createState, type PageState } from "./state";
import { comparedState, file, folder, page, selection } from "./test_support";

describe("asking for a page", () => {
  test("asks under the generation and the filter the shown map was started with", () => {
    const state = comparedState({ generation: 7, pagesFilter: 14, filter: 15 });
    expect(pageRequest(state, state.pages, 9, "docs/sub")).toEqual({
      pages: state.pages,
      generation: 7,
      filter: 14,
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

  test.each([
    ["an open folder", folder("docs"), true],
    ["a closed folder", folder("other"), false],
    ["an open item without children under the filter", folder("docs", { hasChildren: false }), false],
    ["a file", file("docs"), false],
  ])("%s opens with the tree: %s", (_name, node, opens) => {
    expect(opensWithTree(comparedState(), node)).toBe(opens);
  });

  test("ends with the rows of the loaded pages and the selection pruned to them", () => {
    const state: PageState = comparedState({ selection: selection(["b.txt", "gone.txt"], "gone.txt", "gone.txt") });
    state.rows = [];
    finishTree(state);
    expect(state.rows).toHaveLength(6);
    expect(state.selection).toEqual(selection(["b.txt"], null, "b.txt"));
  });
});
