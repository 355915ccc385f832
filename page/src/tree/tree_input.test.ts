// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import {
  $,
  childCalls,
  comparedWithDocsOpen,
  item,
  PAGES,
  pointer,
  press,
  ROOT,
  rowKeysShown,
  rowOf,
  selectedKeys,
  start,
  stubCompare,
  toasts,
  tree,
  usePageHarness,
} from "../../test/page_harness";

usePageHarness();

describe("selection with the pointer", () => {
  test.each([
    ["plain click selects the row alone", [["b.txt", {}]], ["b.txt"], "b.txt"],
    ["Ctrl+click adds a row", [["b.txt", { ctrl: true }]], ["docs", "b.txt"], "b.txt"],
    ["Ctrl+click on the only selected row empties the selection", [["docs", { ctrl: true }]], [], "docs"],
    ["Shift+click selects the range in visible order", [["b.txt", { shift: true }]], ["docs", "docs/x.txt", "docs/y.txt", "a & <b>.txt", "b.txt"], "b.txt"],
    [
      "Ctrl+Shift+click adds a range",
      [
        ["a & <b>.txt", {}],
        ["b.txt", { ctrl: true }],
        ["docs/x.txt", { ctrl: true, shift: true }],
      ],
      ["a & <b>.txt", "b.txt", "docs/x.txt", "docs/y.txt"],
      "docs/x.txt",
    ],
  ])("%s", async (_name, clicks, keys, cursor) => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    for (const [key, mods] of clicks as Array<[string, { ctrl?: boolean; shift?: boolean }]>) {
      pointer("click", rowOf(key).querySelector(".label")!, mods);
    }
    expect(selectedKeys(main)).toEqual(keys);
    expect(main.state.selection.cursor).toBe(cursor);
    const marked = [...document.querySelectorAll<HTMLElement>("#main .row.selected")].map((r) => r.dataset.key);
    expect(new Set(marked)).toEqual(new Set(keys));
    expect($("#status").textContent?.endsWith(` · ${keys.length} selected`)).toBe(keys.length > 1);
    expect(document.activeElement).toBe(tree());
  });

  test("an empty selection disables Copy and Delete while Open stays enabled", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("docs"), { ctrl: true });
    expect([main.els.copyAcrossBtn.disabled, main.els.deleteBtn.disabled, main.els.revealBtn.disabled]).toEqual([
      true,
      true,
      false,
    ]);
  });

  test("a click into the right size column makes the right the acting side", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("a & <b>.txt").querySelector(".num.cell-right")!);
    expect(main.state.side).toBe("right");
    expect(selectedKeys(main)).toEqual(["a & <b>.txt"]);
    expect(main.els.deleteBtn.textContent).toBe("Delete right");
    expect(main.els.deleteBtn.disabled).toBe(false);
    expect(tree().className).toBe("tree side-right");
    // An empty cell on the left counts as well.
    pointer("click", rowOf("a & <b>.txt").querySelector(".missing.cell-left")!);
    expect(main.state.side).toBe("left");
    expect(main.els.deleteBtn.disabled).toBe(true);
  });

  test("a double click on a folder row opens it", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("docs"));
    pointer("dblclick", rowOf("docs"));
    await vi.waitFor(() => expect(rowKeysShown()).toContain("docs/x.txt"));
    expect(main.state.expanded.has("docs")).toBe(true);
  });
});

describe("the tree's key map", () => {
  // Rows: 0 docs, 1 docs/x.txt, 2 docs/y.txt, 3 paging row, 4 a & <b>.txt, 5 b.txt; behind the paging row
  // docs/z1.txt and docs/z2.txt, which a move into the paging row loads first.
  const pages: typeof PAGES = {
    ...PAGES,
    "1@2": { items: [item(6, "docs/z1.txt", "onlyLeft"), item(7, "docs/z2.txt", "onlyLeft")], moreCount: 0 },
  };
  test.each([
    ["↓ into the paging row loads what it holds and lands on its first item", "docs/y.txt", "ArrowDown", {}, "docs/z1.txt", ["docs/z1.txt"]],
    ["↑ steps back over it", "a & <b>.txt", "ArrowUp", {}, "docs/y.txt", ["docs/y.txt"]],
    ["↓ on the last row stays", "b.txt", "ArrowDown", {}, "b.txt", ["b.txt"]],
    ["Home goes to the first row", "b.txt", "Home", {}, "docs", ["docs"]],
    ["End goes to the last row", "docs", "End", {}, "b.txt", ["b.txt"]],
    ["PageDown loads what it passes and clamps to the last row", "docs", "PageDown", {}, "b.txt", ["b.txt"]],
    ["PageUp clamps to the first row", "b.txt", "PageUp", {}, "docs", ["docs"]],
    ["Shift+↓ extends the range", "docs/x.txt", "ArrowDown", { shift: true }, "docs/y.txt", ["docs/x.txt", "docs/y.txt"]],
    ["Ctrl+↓ moves only the cursor", "docs/y.txt", "ArrowDown", { ctrl: true }, "docs/z1.txt", ["docs/y.txt"]],
    ["← on a file inside a folder goes to the folder", "docs/y.txt", "ArrowLeft", {}, "docs", ["docs"]],
    ["→ on an open folder goes to its first child", "docs", "ArrowRight", {}, "docs/x.txt", ["docs/x.txt"]],
    ["← at the top level does nothing", "b.txt", "ArrowLeft", {}, "b.txt", ["b.txt"]],
  ])("%s", async (_name, from, key, mods, cursor, keys) => {
    stubCompare({}, pages);
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf(from));
    const event = press(tree(), key, mods);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(cursor));
    expect(selectedKeys(main)).toEqual(keys);
    expect(tree().getAttribute("aria-activedescendant")).toBe(`row-${main.cursorIndex()}`);
    expect(document.activeElement).toBe(tree());
  });

  test("a move whose page cannot be loaded says why and goes as far as the rows go", async () => {
    const pages = { 0: { items: [PAGES[0]!.items[1]!, PAGES[0]!.items[2]!], moreCount: 9 } };
    stubCompare({}, pages);
    const main = await start();
    press(tree(), "End");
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe("b.txt"));
    expect(toasts().map((t) => t.text)).toEqual(["no page 0@2"]);
    press(tree(), "ArrowDown");
    await vi.waitFor(() => expect(toasts()).toHaveLength(2));
    expect(main.state.selection.cursor).toBe("b.txt");
    expect(rowKeysShown()).toEqual(["a & <b>.txt", "b.txt", "(more)"]);
  });

  test("Ctrl+↓ then Space adds the new cursor row; Ctrl+A selects every row shown", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    press(tree(), "ArrowDown", { ctrl: true });
    press(tree(), " ");
    expect(selectedKeys(main)).toEqual(["docs", "docs/x.txt"]);
    press(tree(), "A", { ctrl: true });
    expect(selectedKeys(main)).toEqual(["docs", "docs/x.txt", "docs/y.txt", "a & <b>.txt", "b.txt"]);
    expect(main.state.selection.cursor).toBe("docs/x.txt");
    expect($("#status").textContent).toMatch(/ · 5 selected$/);
  });

  test("← closes an open folder, → opens it again from the loaded page without a command", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    childCalls.length = 0;
    press(tree(), "ArrowLeft");
    await vi.waitFor(() => expect(rowKeysShown()).toEqual(["docs", "a & <b>.txt", "b.txt"]));
    press(tree(), "ArrowRight");
    await vi.waitFor(() => expect(rowKeysShown()).toHaveLength(6));
    expect(childCalls).toEqual([]);
    expect(main.state.expanded.has("docs")).toBe(true);
  });

  test.each([
    ["ArrowRight", "right"],
    ["ArrowLeft", "left"],
  ])("Ctrl+%s sets the acting side", async (key, side) => {
    stubCompare();
    const main = await start();
    main.setSide(side === "left" ? "right" : "left");
    press(tree(), key, { ctrl: true, shift: true });
    expect(main.state.side).toBe(side);
    expect(tree().classList.contains(`side-${side}`)).toBe(true);
  });

  test("keys pass through when the tree is not their target, and unknown keys are not handled", async () => {
    stubCompare();
    const main = await start();
    const fromRow = press(rowOf("b.txt"), "ArrowDown");
    expect(fromRow.defaultPrevented).toBe(false);
    expect(main.state.selection.cursor).toBe("docs");
    expect(press(tree(), "F12").defaultPrevented).toBe(false);
    expect(press(tree(), "q", { alt: true }).defaultPrevented).toBe(false);
    // A printable key no command takes is typing: it goes to the find field.
    expect(press(tree(), "q").defaultPrevented).toBe(true);
    expect($<HTMLInputElement>("#find-input").value).toBe("q");
  });

  test("F5 in a text field compares again instead of reloading; in the tree it is the key map's", async () => {
    const compared: string[] = [];
    stubCompare({
      start_compare: async (args) => {
        compared.push(String(args.left));
        return JSON.stringify({ generation: compared.length, root: ROOT, leftRoot: args.left, rightRoot: args.right });
      },
    });
    const main = await start();
    main.els.leftInput.value = "/l-now";
    const fromField = press($("#ignore-input"), "F5");
    expect(fromField.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(compared.filter((l) => l === "/l-now")).toHaveLength(1));
    await vi.waitFor(() => expect(main.state.comparing).toBe(false));
    expect(press(tree(), "F5").defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(compared.filter((l) => l === "/l-now")).toHaveLength(2));
  });

});

describe("keys and ranges", () => {
  test("Ctrl+Shift+↓ makes the range the whole selection; Ctrl adds only with the pointer", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("b.txt"));
    pointer("click", rowOf("docs/x.txt"), { ctrl: true });
    press(tree(), "ArrowDown", { ctrl: true, shift: true });
    expect(selectedKeys(main)).toEqual(["docs/x.txt", "docs/y.txt"]);
    expect(main.state.selection.anchor).toBe("docs/x.txt");
  });
});

describe("collapsing the folder that holds the cursor", () => {
  test("by its twisty brings the cursor to the folder; the keys and the menu act from there", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("docs/x.txt"));
    pointer("click", rowOf("docs/y.txt"), { ctrl: true });
    pointer("click", rowOf("docs").querySelector("[data-toggle]")!);
    await vi.waitFor(() => expect(rowKeysShown()).toEqual(["docs", "a & <b>.txt", "b.txt"]));

    expect(main.state.selection.cursor).toBe("docs");
    expect(rowOf("docs").classList.contains("cursor")).toBe(true);
    expect(tree().getAttribute("aria-activedescendant")).toBe(rowOf("docs").id);
    // The hidden keys stay selected and counted.
    expect(selectedKeys(main)).toEqual(["docs/x.txt", "docs/y.txt"]);
    expect($("#status").textContent).toMatch(/ · 2 selected$/);
    expect(main.els.revealBtn.disabled).toBe(false);

    tree().focus();
    press(tree(), "ContextMenu");
    expect(main.els.itemMenu.hidden).toBe(false);
    press(main.els.itemMenu, "Escape");
    press(tree(), "ArrowDown");
    expect(main.state.selection.cursor).toBe("a & <b>.txt");
  });
});
