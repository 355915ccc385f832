import { describe, expect, test } from "vitest";
import { actionTargets, copyPlan, dropNested } from "./targets";
import { DIR, FILE, file as node } from "../../test/test_support";
import type { DiffNode } from "../types";

describe("dropNested", () => {
  test.each<[string, string, string[], string[]]>([
    ["a folder and items inside it give the folder once", "/", ["Docs", "Docs/a.txt", "Other/b.txt"], ["Docs", "Other/b.txt"]],
    ["the same with backslashes", "\\", ["Docs", "Docs\\a.txt", "Other\\b.txt"], ["Docs", "Other\\b.txt"]],
    ["an ancestor further up still counts", "/", ["a/b/c/d.txt", "x", "a"], ["x", "a"]],
    ["the order of the kept nodes stays", "/", ["z", "m/n", "a", "m"], ["z", "a", "m"]],
    ["a name that merely starts like a folder is not inside it", "/", ["a", "ab/x", "a.txt"], ["a", "ab/x", "a.txt"]],
    // On Linux a folder can hold "a" and "A" side by side; one is not inside the other.
    ["ancestry matches letter case exactly", "/", ["a", "A/b", "Docs", "docs/a.txt"], ["a", "A/b", "Docs", "docs/a.txt"]],
    ["a backslash is part of a Linux name", "/", ["a", "a\\b"], ["a", "a\\b"]],
    ["nothing given, nothing kept", "/", [], []],
  ])("%s", (_name, separator, paths, kept) => {
    expect(dropNested(paths.map((p) => node(p)), separator).map((n) => n.relPath)).toEqual(kept);
  });
});

describe("copyPlan and actionTargets", () => {
  const onlyLeft = node("new.txt", { status: "onlyLeft", right: null });
  const onlyRight = node("theirs.txt", { status: "onlyRight", left: null });
  const changed = node("changed.txt", { status: "different" });
  const mismatch = node("clash", { status: "typeMismatch", left: FILE, right: DIR });
  const leftFolder = node("tree", { status: "onlyLeft", left: DIR, right: null, hasChildren: true });
  const insideFolder = node("tree/leaf.txt", { status: "onlyLeft", right: null });
  const mergedFolder = node("docs", {
    status: "different",
    left: DIR,
    right: DIR,
    hasChildren: true,
    summary: { same: 40, different: 3, onlyLeft: 2, onlyRight: 1 },
  });
  const newOnlyFolder = node("fresh", {
    status: "different",
    left: DIR,
    right: DIR,
    hasChildren: true,
    summary: { same: 7, different: 0, onlyLeft: 5, onlyRight: 0 },
  });
  const sameFile = node("same.txt", { status: "same" });
  const leftFolderCounted = node("lone", {
    status: "onlyLeft",
    left: DIR,
    right: null,
    hasChildren: true,
    summary: { same: 0, different: 0, onlyLeft: 1, onlyRight: 0 },
  });

  test.each<[string, DiffNode[], "left" | "right", { copy: number; overwrite: number; skipped: number; otherKind?: number }]>([
    ["an item only on the target side is skipped", [onlyRight], "left", { copy: 0, overwrite: 0, skipped: 1 }],
    // The other kind goes to the trash whole: a replacement of its own, not counted among the files.
    ["a file facing a folder replaces it", [mismatch, onlyRight], "left", { copy: 1, overwrite: 0, skipped: 1, otherKind: 1 }],
    ["a folder facing a file replaces it", [mismatch, changed], "right", { copy: 2, overwrite: 1, skipped: 0, otherKind: 1 }],
    ["an item only on the source side is copied without overwriting", [onlyLeft], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["an item on both sides is copied and overwrites", [changed], "left", { copy: 1, overwrite: 1, skipped: 0 }],
    ["from the right the roles turn", [onlyLeft, onlyRight, changed], "right", { copy: 2, overwrite: 1, skipped: 1 }],
    ["a folder and an item inside it count once", [leftFolder, insideFolder], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["nothing selected, nothing planned", [], "left", { copy: 0, overwrite: 0, skipped: 0 }],
    // A merge leaves identical files alone: only what the comparison found different is replaced.
    ["a folder on both sides replaces only its different files", [mergedFolder], "left", { copy: 1, overwrite: 3, skipped: 0 }],
    ["from the right the folder replaces as many", [mergedFolder], "right", { copy: 1, overwrite: 3, skipped: 0 }],
    ["a folder on both sides holding only new and identical files replaces nothing", [newOnlyFolder], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["a file found the same replaces nothing", [sameFile], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["the replaced files of a selection add up", [mergedFolder, sameFile, changed, onlyLeft], "left", { copy: 4, overwrite: 4, skipped: 0 }],
    ["a folder only on the source side replaces nothing, whatever its summary", [leftFolderCounted], "left", { copy: 1, overwrite: 0, skipped: 0 }],
  ])("%s", (_name, nodes, from, expected) => {
    expect(copyPlan(nodes, from, "/")).toEqual({ otherKind: 0, ...expected });
  });

  test.each<[string, DiffNode[], "left" | "right", string[]]>([
    ["items missing on the side are left out", [onlyLeft, onlyRight, changed], "left", ["new.txt", "changed.txt"]],
    ["the other side likewise", [onlyLeft, onlyRight, changed], "right", ["theirs.txt", "changed.txt"]],
    ["nested items are dropped before the side test", [insideFolder, leftFolder], "left", ["tree"]],
    ["a type mismatch exists on both sides", [mismatch], "right", ["clash"]],
  ])("actionTargets: %s", (_name, nodes, side, expected) => {
    expect(actionTargets(nodes, side, "/").map((n) => n.relPath)).toEqual(expected);
  });
});
