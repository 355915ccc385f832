// What the help dialog says: every key of the tree and of the item menu, read from the key maps so that
// a key added there shows here, what the two modes mean, and where the log file is. Plain data and
// functions of the platform's words; the dialog draws it (ui/help_dialog.ts).

import {
  DIFF_KEYMAP,
  keysFor,
  MENU_KEYMAP,
  PAGE_JUMP,
  TREE_KEYMAP,
  type Binding,
  type DiffCommand,
  type MenuCommand,
  type TreeCommand,
} from "../keymap";
import type { Words } from "../words";

export const HELP_TITLE = "Keys and help";

/** What each command of the tree does, in a few words; a new command without a text does not compile. */
export function treeCommandTexts(words: Readonly<Words>): Readonly<Record<TreeCommand, string>> {
  return {
    copy: "Copy the acting side's selected items to the clipboard",
    cut: "Cut the acting side's selected items to the clipboard",
    selectAll: "Select every shown row",
    sideLeft: "Make the left the acting side",
    sideRight: "Make the right the acting side",
    properties: "Properties of the cursor's item",
    menu: "Open the item menu at the cursor's row",
    down: "Move the cursor down one row",
    up: "Move the cursor up one row",
    home: "Move the cursor to the first row",
    end: "Move the cursor to the last item",
    pageDown: `Move the cursor ${PAGE_JUMP} rows down`,
    pageUp: `Move the cursor ${PAGE_JUMP} rows up`,
    toggleSelected: "Add the cursor's row to the selection or take it out",
    openOrDown: "Open the cursor's folder; on an open folder, move into it",
    closeOrParent: "Close the cursor's folder; elsewhere, move to its parent folder",
    reveal: `${words.revealItem}: the cursor's item`,
    delete: `${words.trashConfirm}: the acting side's selected items`,
    deletePermanent: "Delete the acting side's selected items permanently",
    compare: "Compare again",
    copyAcross: "Copy the selection to the other side",
    sync: "Synchronize: make one side match the other in the selection, or in both folders when nothing is selected",
    diff: "Show differences: the cursor's two files side by side",
    report: "Copy the list of differences as a table",
    saveReport: "Save the list of differences as a web page or a table file",
    recent: "Show the recent comparisons, to compare one again",
    undo: "Undo the last copy, delete to the trash or synchronization",
    history: "Show the recent file actions, to undo one of them",
    stopCheck: "Stop checking the contents of the files that look the same, else end the find",
    help: "Show this help",
    find: "Find by name: only the items whose name holds the text (or matches *, ? and [a-z]), in every folder",
  };
}

export const MENU_COMMAND_TEXTS: Readonly<Record<MenuCommand, string>> = {
  next: "Next item",
  previous: "Previous item",
  sideLeft: "Switch the acting side to the left, the menu staying open",
  sideRight: "Switch the acting side to the right, the menu staying open",
  first: "First item",
  last: "Last item",
  close: "Close the menu, back to the list",
};

export const DIFF_COMMAND_TEXTS: Readonly<Record<DiffCommand, string>> = {
  nextChange: "Next change",
  previousChange: "Previous change",
  back: "Back to the list, the cursor where it was",
};

/** One line of a list of keys: the keys as the user presses them, any of which runs the command. */
export interface HelpKeys {
  keys: string[];
  text: string;
}

export interface HelpSection {
  heading: string;
  keys: HelpKeys[];
  notes: string[];
}

/** A key map's commands in the order they first appear in it, each with all its keys. */
function keyLines<C extends string>(
  keymap: readonly Binding<C>[],
  texts: Readonly<Record<C, string>>,
  include: (command: C) => boolean = () => true,
): HelpKeys[] {
  const seen = new Set<C>();
  const lines: HelpKeys[] = [];
  for (const binding of keymap) {
    if (seen.has(binding.command) || !include(binding.command)) continue;
    seen.add(binding.command);
    lines.push({ keys: keysFor(keymap, binding.command), text: texts[binding.command] });
  }
  return lines;
}

/**
 * The help's sections. `pageWide` tells the commands that also run outside the list: they are listed
 * apart, as keys of the whole window.
 */
export function helpSections(words: Readonly<Words>, pageWide: (command: TreeCommand) => boolean): HelpSection[] {
  const texts = treeCommandTexts(words);
  const key = (command: TreeCommand) => keysFor(TREE_KEYMAP, command)[0] ?? "";
  return [
    {
      heading: "In the list",
      keys: keyLines(TREE_KEYMAP, texts, (command) => !pageWide(command)),
      notes: [
        "With Shift, the moving keys select the range from the anchor; with Ctrl, they move only the cursor.",
        "A row that says how many more items are not shown loads them when clicked, or when a key moves past it.",
      ],
    },
    {
      heading: "Anywhere in the window",
      keys: keyLines(TREE_KEYMAP, texts, pageWide),
      notes: [
        `${key("compare")} and ${key("undo")} run only while nothing else runs; ` +
          `?, ${key("undo")} and ${key("history")} do not count while you type in a field.`,
        "Typing a letter in the list starts a find by name; Enter goes back to the list, Escape ends the find.",
        "A permanent delete cannot be undone. An undo leaves an item that changed since the action as it is.",
      ],
    },
    {
      heading: "In the item menu",
      keys: keyLines(MENU_KEYMAP, MENU_COMMAND_TEXTS),
      notes: ["Enter or a click runs the item the menu marks."],
    },
    {
      heading: "In the file differences",
      keys: keyLines(DIFF_KEYMAP, DIFF_COMMAND_TEXTS),
      notes: ['A row that says how many unchanged lines are folded shows them when clicked.'],
    },
    {
      heading: "The acting side",
      keys: [],
      notes: [
        "Copy, Delete and the clipboard act on the selected items of one side, left or right. " +
          `Switch it with the toolbar, the item menu, ${key("sideLeft")} and ${key("sideRight")}, ` +
          "or by clicking into that side's size or date column.",
      ],
    },
    {
      heading: "The two modes",
      keys: [],
      notes: [
        "Size + date is fast: two files count as the same when their sizes and modification times match.",
        "Content reads every byte of the files on both sides: slower, and dates do not count.",
      ],
    },
    { heading: "The log file", keys: [], notes: [words.logPlace] },
  ];
}
