import { afterEach, describe, expect, test, vi } from "vitest";
import type { ChildPage, DiffNode, EntryMeta, Summary } from "./types";
import {
  actionTargets,
  bothFolders,
  buildRows,
  copyPlan,
  differenceCount,
  dropNested,
  emptySelection,
  escapeHtml,
  FILTER_DIFFERENCES,
  FILTER_DIFFERENT,
  FILTER_ONLY_LEFT,
  FILTER_ONLY_RIGHT,
  formatBytes,
  formatCount,
  formatDate,
  isFolderItem,
  metaOn,
  otherSide,
  parentKey,
  placeMenu,
  placeTooltip,
  pruneSelection,
  rowKeys,
  selectKey,
  splitName,
  SIZE_UNITS,
  statusLabel,
  summaryLine,
  type Selection,
  type TreeRow,
} from "./view";

const FILE: EntryMeta = { isDir: false, size: 10, modified: 0 };
const DIR: EntryMeta = { isDir: true, size: 0, modified: null };
const NO_COUNTS: Summary = { same: 0, different: 0, onlyLeft: 0, onlyRight: 0 };

function node(relPath: string, extra: Partial<DiffNode> = {}): DiffNode {
  return {
    id: 1,
    name: relPath.split("/").pop() ?? relPath,
    relPath,
    left: FILE,
    right: FILE,
    status: "different",
    newer: null,
    error: false,
    summary: NO_COUNTS,
    hasChildren: false,
    ...extra,
  };
}

const folder = (relPath: string, extra: Partial<DiffNode> = {}) =>
  node(relPath, { left: DIR, right: DIR, hasChildren: true, ...extra });

describe("constants", () => {
  test("filter bits and units", () => {
    expect([FILTER_DIFFERENT, FILTER_ONLY_LEFT, FILTER_ONLY_RIGHT, FILTER_DIFFERENCES]).toEqual([2, 4, 8, 14]);
    expect(SIZE_UNITS).toEqual(["B", "KB", "MB", "GB", "TB", "PB"]);
  });
});

describe("escapeHtml", () => {
  test.each([
    ["plain name.txt", "plain name.txt"],
    [`<img src="x" onerror='y'>`, "&lt;img src=&quot;x&quot; onerror=&#39;y&#39;&gt;"],
    ["Tom & Jerry", "Tom &amp; Jerry"],
    // The ampersand goes first, so an existing entity is escaped once, not left as markup.
    ["&lt;b&gt;", "&amp;lt;b&amp;gt;"],
    ["", ""],
  ])("%j", (text, expected) => {
    expect(escapeHtml(text)).toBe(expected);
  });
});

describe("formatBytes", () => {
  test.each([
    [null, "—"],
    [undefined, "—"],
    [-1, "—"],
    [Infinity, "—"],
    [NaN, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [10240, "10.0 KB"],
    [102400, "100 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.00 MB"],
    [1.5 * 1024 ** 4, "1.50 TB"],
    [1024 ** 5, "1.00 PB"],
    [1024 ** 6, "1024 PB"],
  ])("%s bytes -> %s", (value, expected) => {
    expect(formatBytes(value)).toBe(expected);
  });
});

describe("formatCount", () => {
  test.each([
    [2.5, "3"],
    [2.4, "2"],
    [-7, "0"],
    [-0.4, "0"],
    [0, "0"],
    [999, "999"],
    [1000, "1,000"],
    [1234567, "1,234,567"],
    [NaN, "0"],
  ])("%s -> %s", (value, expected) => {
    expect(formatCount(value)).toBe(expected);
  });
});

describe("formatDate", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  test.each([
    ["UTC", 0, "1970-01-01 00:00"],
    ["America/New_York", 0, "1969-12-31 19:00"],
    ["Asia/Kolkata", 0, "1970-01-01 05:30"],
    // Leading zeros everywhere, seconds dropped rather than rounded.
    ["UTC", Date.UTC(2026, 0, 5, 3, 7, 59), "2026-01-05 03:07"],
    ["Europe/Berlin", Date.UTC(2026, 6, 31, 22, 45), "2026-08-01 00:45"],
  ])("in %s, %s ms is %s local time", (tz, ms, expected) => {
    vi.stubEnv("TZ", tz);
    expect(formatDate(ms)).toBe(expected);
  });

  test.each([null, undefined, NaN, Infinity, -Infinity])("%s gives the empty text", (value) => {
    expect(formatDate(value)).toBe("");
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

describe("statusLabel", () => {
  test.each<[string, Partial<DiffNode>, string]>([
    ["same", { status: "same" }, "Same"],
    ["only left", { status: "onlyLeft", right: null }, "Only left"],
    ["only right", { status: "onlyRight", left: null }, "Only right"],
    ["type mismatch", { status: "typeMismatch", left: FILE, right: DIR }, "File vs folder"],
    ["different file, no newer side", { status: "different" }, "Different"],
    ["different file, right newer", { status: "different", newer: "right" }, "Different · right newer"],
    ["different file, left newer", { status: "different", newer: "left" }, "Different · left newer"],
    [
      "different folder with one difference",
      { status: "different", left: DIR, right: DIR, summary: { ...NO_COUNTS, onlyRight: 1, same: 5 } },
      "1 difference",
    ],
    [
      "different folder with many differences",
      { status: "different", left: DIR, right: DIR, summary: { same: 9, different: 2, onlyLeft: 1000, onlyRight: 1 } },
      "1,003 differences",
    ],
    [
      "different one-sided folder is not a folder pair",
      { status: "different", left: DIR, right: null, summary: { ...NO_COUNTS, different: 3 } },
      "Different",
    ],
    ["unreadable, whatever the status (different)", { status: "different", error: true, newer: "left" }, "Unreadable"],
    ["unreadable, whatever the status (only left)", { status: "onlyLeft", error: true }, "Unreadable"],
    ["unreadable, whatever the status (same)", { status: "same", error: true }, "Unreadable"],
  ])("%s", (_name, extra, expected) => {
    expect(statusLabel(node("x", extra))).toBe(expected);
  });
});

function describeRows(rows: TreeRow[]): string[] {
  return rows.map((row) =>
    row.kind === "node"
      ? `${row.node.relPath}@${row.depth}${row.expanded ? " open" : ""}${row.loading ? " loading" : ""}`
      : `more(${row.count}) of "${row.parentPath}"@${row.depth}`,
  );
}

const page = (items: DiffNode[], moreCount = 0): ChildPage => ({ items, moreCount });

describe("buildRows", () => {
  const rootPage = page([node("a"), folder("b"), node("c")], 5);

  test.each<[string, Array<[string, ChildPage]>, string[], string[]]>([
    ["no root page gives no rows", [], [], []],
    [
      "a root page of 3 items with 5 more gives 4 rows, the last a paging row at depth 0",
      [["", rootPage]],
      [],
      ["a@0", "b@0", "c@0", 'more(5) of ""@0'],
    ],
    [
      "an expanded folder without its page is loading with nothing under it",
      [["", rootPage]],
      ["b"],
      ["a@0", "b@0 open loading", "c@0", 'more(5) of ""@0'],
    ],
    [
      "an expanded folder's rows come right after it, one level deeper, with their own paging row",
      [
        ["", rootPage],
        ["b", page([node("b/x"), folder("b/y")], 2)],
      ],
      ["b"],
      ["a@0", "b@0 open", "b/x@1", "b/y@1", 'more(2) of "b"@1', "c@0", 'more(5) of ""@0'],
    ],
    [
      "a folder expanded inside a collapsed folder shows nothing",
      [
        ["", page([folder("b")])],
        ["b", page([folder("b/y")])],
        ["b/y", page([node("b/y/z")])],
      ],
      ["b/y"],
      ["b@0"],
    ],
    [
      "nested expansion goes depth first",
      [
        ["", page([folder("b"), node("c")])],
        ["b", page([folder("b/y"), node("b/z")])],
        ["b/y", page([node("b/y/q")])],
      ],
      ["b", "b/y"],
      ["b@0 open", "b/y@1 open", "b/y/q@2", "b/z@1", "c@0"],
    ],
    [
      "an item without children under the filter is never open, even when expanded and loaded",
      [
        ["", page([folder("b", { hasChildren: false })])],
        ["b", page([node("b/x")])],
      ],
      ["b"],
      ["b@0"],
    ],
    [
      "a page that lists its own folder does not loop",
      [
        ["", page([folder("b")])],
        ["b", page([folder("b")])],
      ],
      ["b"],
      ["b@0 open", "b@1 open"],
    ],
  ])("%s", (_name, pages, expanded, expected) => {
    const rows = buildRows(new Map(pages), new Set(expanded));
    expect(describeRows(rows)).toEqual(expected);
  });

  test("node rows carry the node itself and paging rows their folder's count", () => {
    const b = folder("b");
    const rows = buildRows(new Map([["", page([b], 7)]]), new Set());
    expect(rows[0]).toEqual({ kind: "node", node: b, depth: 0, expanded: false, loading: false });
    expect(rows[1]).toEqual({ kind: "more", depth: 0, parentPath: "", count: 7 });
    expect(rowKeys(rows)).toEqual(["b"]);
  });
});

function sel(keys: string[], anchor: string | null, cursor: string | null): Selection {
  return { keys: new Set(keys), anchor, cursor };
}

const plain = { shift: false, ctrl: false };
const ctrl = { shift: false, ctrl: true };
const shift = { shift: true, ctrl: false };
const ctrlShift = { shift: true, ctrl: true };

describe("selectKey", () => {
  const visible = ["a", "b", "c", "d", "e"];

  test.each<[string, Selection, string, typeof plain, [string[], string | null, string | null]]>([
    ["a plain click selects the row alone", sel(["a", "c"], "a", "c"), "d", plain, [["d"], "d", "d"]],
    ["ctrl adds an unselected key", sel(["a"], "a", "a"), "c", ctrl, [["a", "c"], "c", "c"]],
    ["ctrl removes a selected key and still moves anchor and cursor", sel(["a", "c"], "a", "a"), "c", ctrl, [["a"], "c", "c"]],
    ["ctrl on the only selected key empties the set", sel(["b"], "b", "b"), "b", ctrl, [[], "b", "b"]],
    ["shift selects the range forwards; the anchor stays", sel(["b"], "b", "b"), "d", shift, [["b", "c", "d"], "b", "d"]],
    ["shift selects the range backwards in list order", sel(["d"], "d", "d"), "b", shift, [["b", "c", "d"], "d", "b"]],
    ["shift replaces the old selection", sel(["a", "e"], "c", "e"), "d", shift, [["c", "d"], "c", "d"]],
    ["ctrl+shift adds the range to the old keys", sel(["e"], "b", "e"), "d", ctrlShift, [["e", "b", "c", "d"], "b", "d"]],
    ["shift with a null anchor selects only the key and anchors it", sel([], null, null), "c", shift, [["c"], "c", "c"]],
    ["shift with a hidden anchor falls back to a single selection", sel(["x"], "x", "x"), "c", shift, [["c"], "c", "c"]],
    ["ctrl+shift with a null anchor falls back to a toggle", sel(["a"], null, "a"), "c", ctrlShift, [["a", "c"], "c", "c"]],
    ["shift on the anchor itself selects just it", sel(["a", "b"], "b", "a"), "b", shift, [["b"], "b", "b"]],
  ])("%s", (_name, before, key, modifiers, [keys, anchor, cursor]) => {
    const snapshot = [...before.keys];
    const after = selectKey(before, visible, key, modifiers);
    expect([...after.keys]).toEqual(keys);
    expect(after.anchor).toBe(anchor);
    expect(after.cursor).toBe(cursor);
    expect([...before.keys]).toEqual(snapshot);
  });
});

describe("pruneSelection", () => {
  test.each<[string, Selection, string[], [string[], string | null, string | null]]>([
    ["everything still shown stays as it was", sel(["c", "a"], "a", "c"), ["a", "b", "c"], [["c", "a"], "a", "c"]],
    ["hidden keys go, the order of the rest stays", sel(["d", "b", "a"], "b", "b"), ["a", "b", "c"], [["b", "a"], "b", "b"]],
    ["a vanished cursor becomes the first remaining key", sel(["x", "c", "a"], "a", "x"), ["a", "c"], [["c", "a"], "a", "c"]],
    ["a vanished cursor with nothing left becomes null", sel(["x"], "x", "x"), ["a"], [[], null, null]],
    ["a vanished anchor becomes null while the cursor stays", sel(["b"], "x", "b"), ["b"], [["b"], null, "b"]],
    ["a cursor that is shown but not selected stays", sel([], "a", "a"), ["a"], [[], "a", "a"]],
  ])("%s", (_name, before, shown, [keys, anchor, cursor]) => {
    const after = pruneSelection(before, shown);
    expect([...after.keys]).toEqual(keys);
    expect(after.anchor).toBe(anchor);
    expect(after.cursor).toBe(cursor);
  });

  test("emptySelection has no keys, anchor or cursor", () => {
    const empty = emptySelection();
    expect(empty.keys.size).toBe(0);
    expect(empty.anchor).toBeNull();
    expect(empty.cursor).toBeNull();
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

  test.each<[string, DiffNode[], "left" | "right", { copy: number; overwrite: number; skipped: number }]>([
    ["a type mismatch and an item only on the target side: all skipped", [mismatch, onlyRight], "left", { copy: 0, overwrite: 0, skipped: 2 }],
    ["an item only on the source side is copied without overwriting", [onlyLeft], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["an item on both sides is copied and overwrites", [changed], "left", { copy: 1, overwrite: 1, skipped: 0 }],
    ["from the right the roles turn", [onlyLeft, onlyRight, changed], "right", { copy: 2, overwrite: 1, skipped: 1 }],
    ["a folder and an item inside it count once", [leftFolder, insideFolder], "left", { copy: 1, overwrite: 0, skipped: 0 }],
    ["nothing selected, nothing planned", [], "left", { copy: 0, overwrite: 0, skipped: 0 }],
  ])("%s", (_name, nodes, from, expected) => {
    expect(copyPlan(nodes, from, "/")).toEqual(expected);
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

describe("summaryLine", () => {
  test.each<[Summary, string]>([
    [{ same: 1234, different: 0, onlyLeft: 0, onlyRight: 0 }, "No differences · 1,234 identical"],
    [{ same: 0, different: 0, onlyLeft: 0, onlyRight: 0 }, "No differences · 0 identical"],
    [{ same: 1, different: 2, onlyLeft: 3, onlyRight: 4 }, "2 different · 3 only left · 4 only right · 1 same"],
    [{ same: 0, different: 0, onlyLeft: 0, onlyRight: 1500 }, "0 different · 0 only left · 1,500 only right · 0 same"],
  ])("%j", (summary, expected) => {
    expect(summaryLine(summary)).toBe(expected);
  });
});

describe("placeMenu", () => {
  test.each([
    ["opens leftwards and upwards near the bottom right corner", [1000, 700, 230, 300, 1200, 800], { left: 770, top: 400 }],
    ["in a viewport 100 pixels high the top is clamped to the margin", [1000, 700, 230, 300, 1200, 100], { left: 770, top: 4 }],
    ["opens at the point when it fits", [10, 20, 230, 300, 1200, 800], { left: 10, top: 20 }],
    ["ending exactly at the margin still fits", [966, 496, 230, 300, 1200, 800], { left: 966, top: 496 }],
    ["one pixel further opens the other way", [967, 497, 230, 300, 1200, 800], { left: 737, top: 197 }],
    ["flipped past the left edge it is clamped to the margin", [200, 40, 230, 300, 300, 350], { left: 4, top: 40 }],
    ["a menu wider than the viewport keeps its start visible", [50, 50, 500, 100, 400, 800], { left: 4, top: 50 }],
  ] as const)("%s", (_name, [x, y, w, h, vw, vh], expected) => {
    expect(placeMenu(x, y, w, h, vw, vh)).toEqual(expected);
  });
});

describe("cutting a long name in the middle", () => {
  test.each([
    ["a-really-long-file-name-final-version.docx", "a-really-long-file-name-final-ver", "sion.docx"],
    ["archive-2024-12-01.tar.gz", "archive-2024-12-01", ".tar.gz"],
    ["report.pdf", "re", "port.pdf"],
    // No extension: the last characters stay.
    ["a-folder-with-a-long-name", "a-folder-with-a-l", "ong-name"],
    ["version.1.2.3-with-a-long-suffix-and-no-extension", "version.1.2.3-with-a-long-suffix-and-no-e", "xtension"],
    // A leading dot marks a hidden name, not an extension.
    [".config-of-the-long-running-service", ".config-of-the-long-running", "-service"],
    // Short names stay whole.
    ["Makefile", "Makefile", ""],
    [".bashrc", ".bashrc", ""],
    ["a.b", "a.b", ""],
    ["", "", ""],
    // The cut never falls next to white space: it would vanish at the edge of either part.
    ["notes from the meeting.txt", "notes from the mee", "ting.txt"],
    ["the minutes of the meeting  2024.md", "the minutes of the meetin", "g  2024.md"],
    ["minutes of the meeting final.odt", "minutes of the meeting f", "inal.odt"],
    ["a-long-name-with-a-space-bef ore.txt", "a-long-name-with-a-space-be", "f ore.txt"],
  ])("%j", (name, head, tail) => {
    expect(splitName(name)).toEqual([head, tail]);
  });

  test.each([
    // Characters beyond one UTF-16 unit, and letters with combining marks, are never split apart.
    ["holiday-photos-😀😀😀😀😀😀.jpeg"],
    ["re\u0301sume\u0301-of-the-candidate-e\u0301e\u0301e\u0301e\u0301e\u0301.txt"],
    ["flags-🇩🇪🇫🇷🇮🇹🇪🇸🇵🇹🇳🇱🇧🇪🇦🇹"],
  ])("%j keeps every character whole", (name) => {
    const [head, tail] = splitName(name);
    expect(head + tail).toBe(name);
    expect(tail).not.toBe("");
    // A part that starts with a low surrogate or a combining mark has cut a character apart.
    expect(tail).not.toMatch(/^[\uDC00-\uDFFF\u0300-\u036F]/u);
    expect(tail).not.toMatch(/^\p{Regional_Indicator}(?!\p{Regional_Indicator})/u);
    expect(head).not.toMatch(/[\uD800-\uDBFF]$/u);
    const flags = (text: string) => [...text].filter((c) => /\p{Regional_Indicator}/u.test(c)).length;
    expect(flags(tail) % 2).toBe(0);
  });
});

describe("placing a tooltip", () => {
  // A 200 x 40 tooltip in an 800 x 500 window.
  test.each([
    ["below and right of the pointer", 100, 100, { left: 100, top: 120 }],
    ["above the pointer when there is no room below", 100, 460, { left: 100, top: 412 }],
    ["pulled in from the right edge", 700, 100, { left: 596, top: 120 }],
    ["pulled in from the left edge", -10, 100, { left: 4, top: 120 }],
    ["at the bottom right corner", 799, 499, { left: 596, top: 451 }],
  ])("%s", (_name, x, y, place) => {
    expect(placeTooltip(x, y, 200, 40, 800, 500)).toEqual(place);
  });

  test("one larger than the window starts at its top left margin", () => {
    expect(placeTooltip(300, 300, 900, 600, 800, 500)).toEqual({ left: 4, top: 4 });
  });
});
