import { describe, expect, test } from "vitest";
import { createState, type PageState } from "../state";
import { applyFind, findCountText, startsFind } from "./find_rules";

function stateWith(expanded: string[], cursor: string | null = null): PageState {
  const state = createState();
  state.generation = 1;
  state.expanded = new Set(expanded);
  state.selection = { keys: new Set(cursor === null ? [] : [cursor]), anchor: cursor, cursor };
  return state;
}

describe("applyFind", () => {
  test("a first find keeps the open folders for its end and starts from none", () => {
    const state = stateWith(["docs", "src"]);
    applyFind(state, "read");
    expect(state.find).toBe("read");
    expect([...state.expanded]).toEqual([]);
    expect([...(state.expandedBeforeFind ?? [])]).toEqual(["docs", "src"]);
  });

  test("another text starts from no open folder, keeping the user's", () => {
    const state = stateWith(["docs"]);
    applyFind(state, "read");
    state.expanded.add("src");
    applyFind(state, "reads");
    expect([...state.expanded]).toEqual([]);
    expect([...(state.expandedBeforeFind ?? [])]).toEqual(["docs"]);
  });

  test("the end brings the user's folders back, with those leading to the cursor", () => {
    const state = stateWith(["docs"]);
    applyFind(state, "x");
    state.expanded.add("src");
    state.selection = { keys: new Set(["src/lib/x.c"]), anchor: "src/lib/x.c", cursor: "src/lib/x.c" };
    applyFind(state, "");
    expect(state.find).toBe("");
    expect([...state.expanded].sort()).toEqual(["docs", "src", "src/lib"]);
    expect(state.expandedBeforeFind).toBeNull();
  });

  test("the same text changes nothing", () => {
    const state = stateWith(["docs"]);
    applyFind(state, "x");
    state.expanded.add("a");
    applyFind(state, "x");
    expect([...state.expanded]).toEqual(["a"]);
  });
});

describe("findCountText", () => {
  test.each([
    ["no find", "", "", 5, ""],
    ["an answer still to come", "abc", "ab", 5, "Finding…"],
    ["no count yet", "abc", "abc", null, "Finding…"],
    ["none", "abc", "abc", 0, "No matches"],
    ["one", "abc", "abc", 1, "1 match"],
    ["many", "abc", "abc", 12345, "12,345 matches"],
  ])("%s", (_name, find, pagesFind, count, text) => {
    const state = stateWith([]);
    state.find = find;
    state.pagesFind = pagesFind;
    state.findCount = count;
    expect(findCountText(state)).toBe(text);
  });
});

describe("startsFind", () => {
  const key = (k: string, mods: { ctrl?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
    key: k,
    ctrlKey: mods.ctrl === true,
    shiftKey: false,
    altKey: mods.alt === true,
    metaKey: mods.meta === true,
  });
  test.each([
    ["a letter", key("r"), true],
    ["a capital", key("R"), true],
    ["a wildcard", key("*"), true],
    ["an accented letter", key("é"), true],
    ["Space", key(" "), false],
    ["a named key", key("Tab"), false],
    ["with Ctrl", key("r", { ctrl: true }), false],
    ["with Alt", key("r", { alt: true }), false],
    ["with the logo key", key("r", { meta: true }), false],
  ])("%s", (_name, press, starts) => {
    expect(startsFind(press)).toBe(starts);
  });
});
