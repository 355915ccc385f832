// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { MENU_ACTION_COMMANDS, type MenuAction } from "../actions/enabling";
import { commandFor, TREE_KEYMAP } from "../keymap";
import {
  $,
  item,
  pointer,
  press,
  rowOf,
  selectedKeys,
  start,
  stubCompare,
  tree,
  usePageHarness,
} from "../../test/page_harness";

usePageHarness();

describe("the item menu", () => {
  function setViewport(width: number, height: number) {
    Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
  }

  const enabled = () =>
    [...document.querySelectorAll<HTMLButtonElement>("#item-menu [role=menuitem]")]
      .filter((b) => !b.disabled)
      .map((b) => b.dataset.action);

  test("a right-click near the corner opens it up and to the left, inside the margins", async () => {
    stubCompare();
    const main = await start();
    setViewport(1200, 800);
    vi.spyOn(main.els.itemMenu, "getBoundingClientRect").mockReturnValue({ width: 230, height: 300 } as DOMRect);
    const event = pointer("contextmenu", rowOf("b.txt"), { x: 1000, y: 700 });
    expect(event.defaultPrevented).toBe(true);
    expect(main.els.itemMenu.hidden).toBe(false);
    expect([main.els.itemMenu.style.left, main.els.itemMenu.style.top]).toEqual(["770px", "400px"]);
    expect(selectedKeys(main)).toEqual(["b.txt"]);
    expect(document.activeElement).toBe($("#item-menu [data-action=reveal]"));
  });

  test("a right-click on a row of a multiple selection keeps the selection and moves the cursor", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("b.txt"), { shift: true });
    pointer("contextmenu", rowOf("a & <b>.txt"));
    expect(selectedKeys(main)).toEqual(["docs", "a & <b>.txt", "b.txt"]);
    expect(main.state.selection.cursor).toBe("a & <b>.txt");
  });

  test("its items follow the selection and the acting side, and its side row switches the side", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("a & <b>.txt"));
    // Only on the right: nothing to act on on the left.
    expect(enabled()).toEqual(["reveal", "sync", "undo", "history", "select-all", "refresh", "properties"]);
    $("#item-menu .menu-side [data-side=right]").click();
    expect(main.state.side).toBe("right");
    expect(enabled()).toEqual([
      "reveal",
      "copy-across",
      "sync",
      "cut",
      "copy",
      "delete",
      "delete-permanent",
      "undo",
      "history",
      "select-all",
      "refresh",
      "properties",
    ]);
    expect($("#item-menu [data-action=copy-across]").firstChild?.textContent).toBe("Copy to left");
    expect($("#item-menu [data-action=copy-across] kbd").textContent).toBe("F6");
    expect($("#item-menu .menu-side [data-side=right]").getAttribute("aria-checked")).toBe("true");
    expect(main.els.itemMenu.hidden).toBe(false);
  });

  test("its key map wraps, switches sides in place and closes back to the tree", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("a & <b>.txt"));
    const menu = main.els.itemMenu;
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.action;
    press(menu, "ArrowUp");
    expect(focused()).toBe("properties");
    press(menu, "ArrowDown");
    expect(focused()).toBe("reveal");
    press(menu, "End");
    expect(focused()).toBe("properties");
    press(menu, "ArrowRight");
    expect(main.state.side).toBe("right");
    expect(enabled()).toContain("delete");
    // From a side button, above the items, ↓ goes to the first item and ↑ wraps to the last.
    $("#item-menu .menu-side [data-side=left]").focus();
    press(menu, "ArrowDown");
    expect(focused()).toBe("reveal");
    $("#item-menu .menu-side [data-side=left]").focus();
    press(menu, "ArrowUp");
    expect(focused()).toBe("properties");
    press(menu, "Escape");
    expect(menu.hidden).toBe(true);
    expect(document.activeElement).toBe(tree());
  });

  test("the item the keys are on carries a mark of its own, exactly one at a time, gone when it closes", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("a & <b>.txt"));
    const menu = main.els.itemMenu;
    const marked = () =>
      [...menu.querySelectorAll<HTMLElement>("[role=menuitem].current")].map((element) => element.dataset.action);
    expect(marked()).toEqual(["reveal"]);
    press(menu, "ArrowDown");
    expect(marked()).toEqual([(document.activeElement as HTMLElement).dataset.action]);
    expect(marked()).not.toEqual(["reveal"]);
    press(menu, "End");
    expect(marked()).toEqual(["properties"]);
    // Focus moved by other means than the menu's keys, as by Tab within it, moves the mark too.
    menu.querySelector<HTMLElement>("[data-action=select-all]")!.focus();
    expect(marked()).toEqual(["select-all"]);
    $("#item-menu .menu-side [data-side=left]").focus();
    expect(marked()).toEqual([]);
    press(menu, "Escape");
    expect(marked()).toEqual([]);
  });

  test("the style sheet marks the current item as the hovered one, also in forced colours", async () => {
    // Read from the file: the test runner hands style sheets to modules empty.
    const fsModule = "node:fs";
    const fs = (await import(/* @vite-ignore */ fsModule)) as { readFileSync(path: string, encoding: "utf8"): string };
    // The tests run from the page's folder.
    const css = fs.readFileSync("src/styles.css", "utf8");
    const squeeze = (text: string) => text.replace(/\s+/g, " ");
    const rule = (selector: string, from = 0) => {
      const at = squeeze(css).indexOf(selector, from);
      return at < 0 ? "" : squeeze(css).slice(at, squeeze(css).indexOf("}", at));
    };
    const hovered = '.menu [role="menuitem"]:hover:not(:disabled),';
    expect(rule(hovered)).toContain('.menu [role="menuitem"].current {');
    expect(rule(hovered)).toContain("background: var(--select)");
    const forced = squeeze(css).indexOf("@media (forced-colors: active)");
    expect(forced).toBeGreaterThan(0);
    const inForced = rule(hovered, forced);
    expect(inForced).toContain('.menu [role="menuitem"].current {');
    expect(inForced).toContain("background: Highlight");
  });

  test.each([
    ["the context-menu key", "ContextMenu", {}],
    ["Shift+F10", "F10", { shift: true }],
  ])("%s opens it at the cursor row", async (_name, key, mods) => {
    stubCompare();
    const main = await start();
    expect(press(tree(), key, mods).defaultPrevented).toBe(true);
    expect(main.els.itemMenu.hidden).toBe(false);
  });

  test("choosing Select all closes it and runs the action; a pointer press outside closes it", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("docs"));
    $("#item-menu [data-action=select-all]").click();
    expect(main.els.itemMenu.hidden).toBe(true);
    expect(selectedKeys(main)).toEqual(["docs", "a & <b>.txt", "b.txt"]);
    expect(document.activeElement).toBe(tree());

    pointer("contextmenu", rowOf("docs"));
    main.els.itemMenu.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(main.els.itemMenu.hidden).toBe(false);
    $("#status").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(main.els.itemMenu.hidden).toBe(true);
  });

  test("the webview's own menu is left only to the text fields", async () => {
    stubCompare();
    await start();
    expect(pointer("contextmenu", $("#ignore-input")).defaultPrevented).toBe(false);
    expect(pointer("contextmenu", $("#status")).defaultPrevented).toBe(true);
    expect(pointer("contextmenu", $("#main .row.head")).defaultPrevented).toBe(true);
  });
});

describe("the item menu for assistive technology", () => {
  /** The name a screen reader reads: the item's text without what is hidden from it. */
  function accessibleName(element: Element): string {
    return [...element.childNodes]
      .map((child) =>
        child.nodeType === Node.TEXT_NODE
          ? child.textContent
          : child instanceof Element && child.getAttribute("aria-hidden") !== "true"
            ? accessibleName(child)
            : "",
      )
      .join("");
  }

  test("each item is named by its label alone and announces the shortcut that the tree runs it by", () => {
    const items = [...document.querySelectorAll<HTMLElement>("#item-menu [role=menuitem]")];
    expect(items.map((item) => [item.dataset.action, accessibleName(item)])).toEqual([
      ["reveal", "Open in file manager"],
      ["diff", "Show differences"],
      ["copy-across", "Copy to right"],
      ["sync", "Synchronize…"],
      ["cut", "Cut"],
      ["copy", "Copy"],
      ["delete", "Delete"],
      ["delete-permanent", "Delete permanently"],
      ["undo", "Undo last action"],
      ["history", "Recent actions…"],
      ["select-all", "Select all"],
      ["refresh", "Refresh"],
      ["properties", "Properties"],
    ]);
    for (const item of items) {
      const parts = item.getAttribute("aria-keyshortcuts")?.split("+") ?? [];
      const key = parts.at(-1)!;
      const shortcut = {
        key: key.length === 1 ? key.toLowerCase() : key,
        ctrlKey: parts.includes("Control"),
        shiftKey: parts.includes("Shift"),
        altKey: parts.includes("Alt"),
      };
      expect(commandFor(TREE_KEYMAP, shortcut), item.dataset.action).toBe(MENU_ACTION_COMMANDS[item.dataset.action as MenuAction]);
    }
  });
});
