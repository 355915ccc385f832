import { describe, expect, test } from "vitest";
import {
  canShowDiff,
  copyAcrossMenuLabel,
  isFilePair,
  isMenuAction,
  MENU_ACTIONS,
  menuEnabled,
  otherSideHint,
  toolbarState,
} from "./enabling";
import { createState, type PageState } from "../state";
import { comparedState, DIR, file, folder, selection } from "../../test/test_support";
import type { DiffNode } from "../types";

const enabledActions = (state: PageState) =>
  MENU_ACTIONS.filter((action) => menuEnabled(state)[action]);

describe("a selection only on the other side", () => {
  // Rows: docs (both sides), docs/x.txt (left only), docs/y.txt (both), a.txt (right only), b.txt (both).
  test.each([
    ["a right-only file while the left acts", "left", ["a.txt"], "Nothing selected exists on the left — Ctrl+→ acts on the right"],
    ["a left-only file while the right acts", "right", ["docs/x.txt"], "Nothing selected exists on the right — Ctrl+← acts on the left"],
    ["a right-only file while the right acts", "right", ["a.txt"], null],
    ["with one item on the acting side", "left", ["a.txt", "b.txt"], null],
    ["nothing selected", "left", [], null],
  ] as const)("%s", (_name, side, keys, hint) => {
    const state = comparedState({ side, selection: selection([...keys], keys[0] ?? null, keys[0] ?? null) });
    expect(otherSideHint(state)).toBe(hint);
    const toolbar = toolbarState(state);
    expect(toolbar.deleteTitle).toBe(hint);
    if (hint !== null) expect(toolbar.copyAcrossTitle).toBe(hint);
    else expect(toolbar.copyAcrossTitle).toMatch(/^Copy the selection from the /);
  });
});

describe("the toolbar", () => {
  test("before any comparison only Compare is offered", () => {
    expect(toolbarState(createState())).toEqual({
      revealDisabled: true,
      diffDisabled: true,
      copyAcrossDisabled: true,
      copyAcrossText: "Copy →",
      copyAcrossTitle: "Copy the selection from the left to the right side (F6)",
      deleteTitle: null,
      deleteDisabled: true,
      deleteText: "Delete left",
      syncDisabled: true,
      reportDisabled: true,
      fieldsDisabled: false,
      compareText: "Compare",
      compareStops: false,
    });
  });

  // b.txt exists on both sides, a.txt only on the right.
  test.each([
    ["idle, b.txt on the left", {}, "left", ["b.txt"], [false, false, false, false]],
    ["idle, a.txt on the left: nothing there to copy or delete", {}, "left", ["a.txt"], [false, true, true, false]],
    ["idle, a.txt on the right", {}, "right", ["a.txt"], [false, false, false, false]],
    ["working", { working: true }, "left", ["b.txt"], [true, true, true, true]],
    ["comparing", { comparing: true }, "left", ["b.txt"], [true, true, true, true]],
  ] as const)("%s: Open, Copy, Delete, Report disabled %j", (_name, flags, side, keys, disabled) => {
    const state = comparedState({ ...flags, side, selection: selection([...keys], keys[0]!, keys[0]!) });
    const toolbar = toolbarState(state);
    expect([toolbar.revealDisabled, toolbar.copyAcrossDisabled, toolbar.deleteDisabled, toolbar.reportDisabled]).toEqual(
      disabled,
    );
  });

  // Synchronize… acts on the selection or, without one, on the whole comparison: it needs no selection.
  test.each<[string, Partial<PageState>, string[], boolean]>([
    ["a comparison shown, nothing selected", {}, [], false],
    ["a comparison shown, an item only on the other side selected", { side: "left" }, ["a.txt"], false],
    ["no comparison", { generation: null, root: null }, [], true],
    ["a comparison running", { comparing: true }, ["b.txt"], true],
    ["an action running", { working: true }, ["b.txt"], true],
  ])("Synchronize… with %s: disabled %s", (_name, flags, keys, disabled) => {
    const state = comparedState({ ...flags, selection: selection(keys, keys[0] ?? null, keys[0] ?? null) });
    expect(toolbarState(state).syncDisabled).toBe(disabled);
    expect(menuEnabled(state).sync).toBe(!disabled);
  });

  test("follows the side and the running comparison", () => {
    const toolbar = toolbarState(comparedState({ side: "right", comparing: true }));
    expect(toolbar).toMatchObject({
      copyAcrossText: "← Copy",
      copyAcrossTitle: "Copy the selection from the right to the left side (F6)",
      deleteText: "Delete right",
      fieldsDisabled: true,
      compareText: "Stop",
      compareStops: true,
    });
    // A running copy or delete leaves the fields alone; the Compare button stops it.
    expect(toolbarState(comparedState({ working: true }))).toMatchObject({
      fieldsDisabled: false,
      compareText: "Stop",
      compareStops: true,
    });
    expect(toolbarState(comparedState())).toMatchObject({ compareText: "Compare again", compareStops: false });
  });
});

describe("the item menu", () => {
  test.each([
    ["idle with a file on both sides", {}, ["b.txt"], "b.txt", [...MENU_ACTIONS]],
    [
      "while an action runs only what changes no file",
      { working: true },
      ["b.txt"],
      "b.txt",
      ["reveal", "diff", "copy", "history", "select-all", "properties"],
    ],
    [
      "while comparing Refresh is off",
      { comparing: true },
      ["b.txt"],
      "b.txt",
      ["reveal", "copy", "history", "select-all", "properties"],
    ],
    [
      "an item only on the other side offers nothing to act on",
      {},
      ["a.txt"],
      "a.txt",
      ["reveal", "sync", "undo", "history", "select-all", "refresh", "properties"],
    ],
    [
      "an empty selection with a cursor: Synchronize… takes the whole comparison",
      {},
      [],
      "b.txt",
      ["reveal", "diff", "sync", "undo", "history", "select-all", "refresh", "properties"],
    ],
    [
      "a cursor on no shown row offers neither Open nor Properties",
      {},
      ["b.txt"],
      "docs/sub/z.txt",
      ["copy-across", "sync", "cut", "copy", "delete", "delete-permanent", "undo", "history", "select-all", "refresh"],
    ],
  ])("%s", (_name, flags, keys, cursor, expected) => {
    const state = comparedState({ ...flags, selection: selection(keys, keys[0] ?? null, cursor) });
    expect(enabledActions(state)).toEqual(expected);
  });

  test("without rows even Select all is off", () => {
    expect(enabledActions(createState())).toEqual(["undo", "history", "refresh"]);
  });

  test("the copy item names the side the copy goes to; only known actions count", () => {
    expect([copyAcrossMenuLabel("left"), copyAcrossMenuLabel("right")]).toEqual(["Copy to right", "Copy to left"]);
    expect([isMenuAction("refresh"), isMenuAction("reload"), isMenuAction(undefined)]).toEqual([true, false, false]);
  });
});

describe("Show differences", () => {
  test.each<[string, DiffNode | null, boolean]>([
    ["a file on both sides", file("a.txt"), true],
    ["a folder on both sides", folder("docs"), false],
    ["a file on the left, a folder on the right", file("x", { right: DIR, status: "typeMismatch" }), false],
    ["a folder on the left, a file on the right", file("x", { left: DIR, status: "typeMismatch" }), false],
    ["a file only on the left", file("x", { right: null, status: "onlyLeft" }), false],
    ["a file only on the right", file("x", { left: null, status: "onlyRight" }), false],
    ["no item", null, false],
  ])("%s: %s", (_name, node, expected) => {
    expect(isFilePair(node)).toBe(expected);
  });

  test("needs the cursor on a file pair of a finished comparison", () => {
    const at = (cursor: string, extra = {}) => comparedState({ selection: selection([], null, cursor), ...extra });
    expect(canShowDiff(at("b.txt"))).toBe(true);
    expect(toolbarState(at("b.txt")).diffDisabled).toBe(false);
    expect(canShowDiff(at("a.txt"))).toBe(false);
    expect(canShowDiff(at("docs"))).toBe(false);
    expect(canShowDiff(at("b.txt", { comparing: true }))).toBe(false);
    expect(canShowDiff(at("b.txt", { generation: null }))).toBe(false);
    expect(toolbarState(at("a.txt")).diffDisabled).toBe(true);
  });
});
