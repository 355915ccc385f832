import { describe, expect, test } from "vitest";
import {
  commandFor,
  keyLabel,
  keysFor,
  MENU_KEYMAP,
  menuFocusIndex,
  moveAim,
  moveAimAmong,
  moveSelection,
  moveTarget,
  PAGE_JUMP,
  pagingRowInWay,
  TREE_KEYMAP,
  type KeyPress,
  type MoveCommand,
} from "./keymap";
import { comparedState, selection } from "../test/test_support";

function press(key: string, mods: string): KeyPress {
  return { key, ctrlKey: mods.includes("c"), shiftKey: mods.includes("s"), altKey: mods.includes("a") };
}

describe("the tree's key map", () => {
  // Modifiers: c Ctrl, s Shift, a Alt.
  test.each([
    ["c", "c", "copy"],
    ["C", "c", "copy"],
    ["x", "c", "cut"],
    ["A", "c", "selectAll"],
    ["c", "cs", null],
    ["c", "ca", null],
    ["c", "", null],
    ["ArrowLeft", "c", "sideLeft"],
    ["ArrowLeft", "cs", "sideLeft"],
    ["ArrowRight", "c", "sideRight"],
    ["ArrowRight", "ca", "openOrDown"],
    ["ArrowRight", "", "openOrDown"],
    ["ArrowLeft", "s", "closeOrParent"],
    ["Enter", "a", "properties"],
    ["Enter", "", "reveal"],
    ["ContextMenu", "s", "menu"],
    ["F10", "s", "menu"],
    ["F10", "", null],
    ["ArrowDown", "cs", "down"],
    ["ArrowUp", "", "up"],
    ["Home", "s", "home"],
    ["End", "", "end"],
    ["PageDown", "", "pageDown"],
    ["PageUp", "c", "pageUp"],
    [" ", "", "toggleSelected"],
    ["Delete", "", "delete"],
    ["Delete", "s", "deletePermanent"],
    ["F5", "", "compare"],
    ["F6", "", "copyAcross"],
    ["s", "c", "sync"],
    ["S", "c", "sync"],
    ["s", "cs", null],
    ["s", "ca", null],
    ["s", "", null],
    ["z", "c", "undo"],
    ["Z", "c", "undo"],
    ["z", "cs", null],
    ["z", "ca", null],
    ["z", "", null],
    ["h", "c", "history"],
    ["h", "", null],
    ["F1", "", "help"],
    ["?", "s", "help"],
    ["?", "", "help"],
    ["?", "c", null],
    ["q", "", null],
  ])("%j with modifiers %j is %s", (key, mods, command) => {
    expect(commandFor(TREE_KEYMAP, press(key, mods))).toBe(command);
  });
});

describe("keys as the user reads them", () => {
  test.each([
    [{ key: "ArrowRight", ctrl: true }, "Ctrl+→"],
    [{ key: "Delete", shift: true }, "Shift+Del"],
    [{ key: "Delete", shift: false }, "Del"],
    [{ key: "Enter", alt: true }, "Alt+Enter"],
    [{ key: "c", ctrl: true, shift: false }, "Ctrl+C"],
    [{ key: " " }, "Space"],
    [{ key: "F10", shift: true }, "Shift+F10"],
    [{ key: "?", ctrl: false }, "?"],
  ])("%j reads %s", (binding, label) => {
    expect(keyLabel(binding)).toBe(label);
  });

  test("a command's keys come from the key map, in its order", () => {
    expect(keysFor(TREE_KEYMAP, "menu")).toEqual(["Menu key", "Shift+F10"]);
    expect(keysFor(TREE_KEYMAP, "help")).toEqual(["F1", "?"]);
    expect(keysFor(MENU_KEYMAP, "close")).toEqual(["Esc", "Tab"]);
  });
});

describe("moving the cursor", () => {
  test.each<[MoveCommand, number, number]>([
    ["down", 2, 3],
    ["up", 2, 1],
    ["down", -1, 0],
    ["home", 4, 0],
    ["end", 0, 9],
    ["pageDown", 2, 2 + PAGE_JUMP],
    ["pageUp", 2, 2 - PAGE_JUMP],
  ])("%s from %i among 10 rows aims at %i", (command, at, aim) => {
    expect(moveAim(command, at, 10)).toBe(aim);
  });

  // Rows: 0 docs, 1 docs/x.txt, 2 docs/y.txt, 3 paging row, 4 a.txt, 5 b.txt.
  test.each([
    ["down onto the paging row steps over it", 2, 3, 4],
    ["up onto the paging row steps back over it", 4, 3, 2],
    ["past the end clamps to the last row", 0, 20, 5],
    ["before the start clamps to the first row", 5, -20, 0],
  ])("%s", (_name, at, aim, target) => {
    expect(moveTarget(comparedState().rows, at, aim)).toBe(target);
  });

  test.each<[string, MoveCommand, number, number]>([
    ["End aims at the last item, not at the paging row after it", "end", 0, 2],
    ["the other moves count rows as always", "pageDown", 0, PAGE_JUMP],
    ["↓ from the last item aims at the paging row", "down", 2, 3],
  ])("%s", (_name, command, at, aim) => {
    const rows = comparedState().rows.slice(0, 4); // docs, its two items and its paging row last
    expect(moveAimAmong(command, rows, at)).toBe(aim);
  });

  // Rows: 0 docs, 1 docs/x.txt, 2 docs/y.txt, 3 paging row, 4 a.txt, 5 b.txt.
  test.each<[string, MoveCommand, number, number | null, number | null]>([
    ["↓ onto a paging row waits for it", "down", 2, 3, 3],
    ["↓ between items does not", "down", 0, null, null],
    ["PageDown passing one waits for it", "pageDown", 0, 3, 3],
    ["End waits only for a paging row at the very end", "end", 0, null, 3],
    ["moves up never wait", "up", 4, null, null],
    ["PageUp neither", "pageUp", 5, null, null],
  ])("%s", (_name, command, at, inFullRows, inCutRows) => {
    const rows = comparedState().rows;
    expect(pagingRowInWay(command, rows, at)).toBe(inFullRows);
    expect(pagingRowInWay(command, rows.slice(0, 4), Math.min(at, 3))).toBe(inCutRows);
  });

  test("a move that can only land on a paging row goes nowhere", () => {
    const state = comparedState();
    const rows = state.rows.slice(0, 4); // docs, its two items and its paging row last
    expect(moveTarget(rows, 2, 3)).toBeNull();
    expect(moveTarget([], -1, 0)).toBeNull();
  });

  const rows = comparedState().rows;
  test.each([
    ["plain selects the row alone", "", selection(["a.txt"], "a.txt", "a.txt")],
    ["Ctrl moves only the cursor", "c", selection(["docs", "b.txt"], "docs", "a.txt")],
    ["Shift makes the range from the anchor the selection", "s", selection(["docs", "docs/x.txt", "docs/y.txt", "a.txt"], "docs", "a.txt")],
    // Ctrl adds nothing to a range moved by keys: the other selected key is dropped.
    ["Ctrl+Shift makes the range the selection too", "cs", selection(["docs", "docs/x.txt", "docs/y.txt", "a.txt"], "docs", "a.txt")],
  ])("%s", (_name, mods, expected) => {
    const before = selection(["docs", "b.txt"], "docs", "docs");
    expect(moveSelection(before, rows, "a.txt", press("ArrowDown", mods))).toEqual(expected);
  });
});

describe("the menu's key map", () => {
  test.each([
    ["ArrowDown", "next"],
    ["ArrowUp", "previous"],
    ["ArrowLeft", "sideLeft"],
    ["ArrowRight", "sideRight"],
    ["Home", "first"],
    ["End", "last"],
    ["Escape", "close"],
    ["Tab", "close"],
    ["Enter", null],
  ])("%s is %s", (key, command) => {
    expect(commandFor(MENU_KEYMAP, press(key, ""))).toBe(command);
  });

  test.each([
    ["next", 0, 1],
    ["next", 3, 0],
    ["next", -1, 0],
    ["previous", 0, 3],
    ["previous", 2, 1],
    ["previous", -1, 3],
    ["first", 2, 0],
    ["last", 0, 3],
    ["close", 1, null],
  ] as const)("%s from item %i of 4 focuses %s", (command, at, next) => {
    expect(menuFocusIndex(command, at, 4)).toBe(next);
  });

  test("no enabled item, nothing to focus", () => {
    expect(menuFocusIndex("next", -1, 0)).toBeNull();
  });
});
