import { describe, expect, test } from "vitest";
import {
  bothFolders,
  differenceCount,
  FILTER_DIFFERENCES,
  FILTER_DIFFERENT,
  FILTER_ONLY_LEFT,
  FILTER_ONLY_RIGHT,
  isFolderItem,
  metaOn,
  otherSide,
  parentKey,
} from "./nodes";
import { DIR, FILE, file as node } from "../test/test_support";

describe("constants", () => {
  test("filter bits", () => {
    expect([FILTER_DIFFERENT, FILTER_ONLY_LEFT, FILTER_ONLY_RIGHT, FILTER_DIFFERENCES]).toEqual([2, 4, 8, 14]);
  });
});

describe("small node helpers", () => {
  test("differenceCount adds different, only left and only right but not same", () => {
    expect(differenceCount({ same: 100, different: 1, onlyLeft: 20, onlyRight: 300 })).toBe(321);
  });

  test.each([
    ["left", "right"],
    ["right", "left"],
  ] as const)("otherSide(%s) is %s", (side, other) => {
    expect(otherSide(side)).toBe(other);
  });

  test("metaOn picks the side's entry, null when absent", () => {
    const n = node("a", { left: FILE, right: null });
    expect(metaOn(n, "left")).toBe(FILE);
    expect(metaOn(n, "right")).toBeNull();
  });

  test.each([
    ["folder on both", DIR, DIR, true, true],
    ["folder left only", DIR, null, true, false],
    ["folder right only", null, DIR, true, false],
    ["left file wins over right folder", FILE, DIR, false, false],
    ["left folder wins over right file", DIR, FILE, true, false],
    ["file on both", FILE, FILE, false, false],
    ["neither side", null, null, false, false],
  ])("%s", (_name, left, right, folderItem, both) => {
    const n = node("x", { left, right });
    expect(isFolderItem(n)).toBe(folderItem);
    expect(bothFolders(n)).toBe(both);
  });
});

describe("parentKey", () => {
  test.each([
    ["a/b/c.txt", "/", "a/b"],
    ["a.txt", "/", null],
    ["a\\b", "\\", "a"],
    ["a\\b", "/", null],
  ])("%s with %j", (relPath, separator, expected) => {
    expect(parentKey(relPath, separator)).toBe(expected);
  });
});
