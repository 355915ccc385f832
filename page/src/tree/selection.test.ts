import { describe, expect, test } from "vitest";
import { emptySelection, pruneSelection, type Selection, selectKey } from "./selection";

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
