// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { treeCommandTexts, DIFF_COMMAND_TEXTS, MENU_COMMAND_TEXTS } from "./help_texts";
import { DIFF_KEYMAP, keyLabel, MENU_KEYMAP, TREE_KEYMAP } from "../keymap";
import { $, press, start, stubCompare, tree, useModalDialogs, usePageHarness, type Main } from "../../test/page_harness";
import { LINUX_WORDS, WINDOWS_WORDS } from "../words";

usePageHarness();

useModalDialogs();

const dialog = () => $<HTMLDialogElement>("#help-dialog");
const isOpen = () => dialog().hasAttribute("open");

/** The help's key lines as "keys = text", the keys joined as the dialog shows them. */
const keyLines = () =>
  [...document.querySelectorAll<HTMLElement>("#help-body .help-keys tr")].map(
    (row) =>
      [...row.querySelectorAll("th kbd")].map((kbd) => kbd.textContent).join(" | ") +
      " = " +
      row.querySelector("td")?.textContent,
  );

describe("the help", () => {
  test.each<[string, (main: Main) => KeyboardEvent | void]>([
    ["F1 in the list", () => press(tree(), "F1")],
    ["? in the list", () => press(tree(), "?", { shift: true })],
    ["F1 in a folder field", (main) => press(main.els.leftInput, "F1")],
    ["F1 on a toolbar button", (main) => press(main.els.reportBtn, "F1")],
    ["? on a toolbar button", (main) => press(main.els.reportBtn, "?", { shift: true })],
    ["the toolbar's help button", (main) => main.els.helpBtn.click()],
  ])("%s opens it", async (_name, open) => {
    stubCompare();
    const main = await start();
    expect(isOpen()).toBe(false);
    const event = open(main);
    expect(isOpen()).toBe(true);
    if (event) expect(event.defaultPrevented).toBe(true);
  });

  test("opens also while a comparison runs, which the other keys outside the list wait for", async () => {
    stubCompare();
    const main = await start();
    stubCompare({ start_compare: () => new Promise(() => undefined) });
    void main.runCompare();
    expect(main.state.comparing).toBe(true);
    press(main.els.compareBtn, "F1");
    expect(isOpen()).toBe(true);
  });

  test("? typed into a text field stays the user's typing", async () => {
    stubCompare();
    const main = await start();
    const event = press(main.els.ignoreInput, "?", { shift: true });
    expect(event.defaultPrevented).toBe(false);
    expect(isOpen()).toBe(false);
  });

  test("lists every key of the list's and the menu's key maps, with what it does", async () => {
    stubCompare();
    await start();
    press(tree(), "F1");
    const lines = keyLines();
    const treeTexts = treeCommandTexts(LINUX_WORDS);
    const bindings = [
      ...TREE_KEYMAP.map((binding) => ({ key: keyLabel(binding), text: treeTexts[binding.command] })),
      ...MENU_KEYMAP.map((binding) => ({ key: keyLabel(binding), text: MENU_COMMAND_TEXTS[binding.command] })),
      ...DIFF_KEYMAP.map((binding) => ({ key: keyLabel(binding), text: DIFF_COMMAND_TEXTS[binding.command] })),
    ];
    // Each binding shows on its command's line; each command is one line; no key is shown twice.
    for (const { key, text } of bindings) {
      const line = lines.find((l) => l.endsWith(` = ${text}`));
      expect(line?.split(" = ")[0]?.split(" | "), `${key}: ${text}`).toContain(key);
    }
    expect(lines).toHaveLength(new Set(bindings.map((b) => b.text)).size);
    expect(document.querySelectorAll("#help-body .help-keys kbd")).toHaveLength(bindings.length);
    expect(lines).toContain("Ctrl+C = Copy the acting side's selected items to the clipboard");
    expect(lines).toContain("Menu key | Shift+F10 = Open the item menu at the cursor's row");
    expect(lines).toContain("F1 | ? = Show this help");
    expect(lines).toContain("Ctrl+Z = Undo the last copy, delete to the trash or synchronization");
    expect(lines).toContain("Enter = Open in file manager: the cursor's item");
  });

  test("the keys that work anywhere stand apart from the list's", async () => {
    stubCompare();
    await start();
    press(tree(), "F1");
    const sections = [...document.querySelectorAll<HTMLElement>("#help-body section")].map((section) => ({
      heading: section.querySelector("h3")?.textContent,
      keys: [...section.querySelectorAll("th")].map((th) => th.textContent),
    }));
    expect(sections.map((s) => s.heading)).toEqual([
      "In the list",
      "Anywhere in the window",
      "In the item menu",
      "In the file differences",
      "The acting side",
      "The two modes",
      "The log file",
    ]);
    expect(sections[1]!.keys).toEqual(["F5", "Ctrl+Z", "Ctrl+H", "Ctrl+F", "F1 or ?"]);
    expect(sections[0]!.keys).not.toContain("F5");
    expect(sections[0]!.keys).not.toContain("Ctrl+Z");
  });

  test.each([
    [LINUX_WORDS, "~/.local/state"],
    [WINDOWS_WORDS, "%LOCALAPPDATA%"],
  ])("says what the modes mean and where the log file is (%#)", async (words, place) => {
    stubCompare();
    await start({ words });
    press(tree(), "F1");
    const text = $("#help-body").textContent ?? "";
    expect(text).toContain("Size + date is fast");
    expect(text).toContain("Content reads every byte");
    expect(text).toContain(`foldmatch.log in the folder Foldmatch under ${place}`);
    expect(text).toContain("Ctrl+← and Ctrl+→");
  });

  test("closing it gives the focus back where it was", async () => {
    stubCompare();
    await start();
    tree().focus();
    press(tree(), "F1");
    dialog().close();
    expect(isOpen()).toBe(false);
    expect(document.activeElement).toBe(tree());
  });

  test("an open item menu closes for it", async () => {
    stubCompare();
    const main = await start();
    press(tree(), "ContextMenu");
    expect(main.els.itemMenu.hidden).toBe(false);
    press(main.els.itemMenu, "F1");
    expect(main.els.itemMenu.hidden).toBe(true);
    expect(isOpen()).toBe(true);
  });
});
