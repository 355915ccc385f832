// The page's texts that name things of the desktop (its file manager, its trash, a spreadsheet program),
// one table per platform. The page is built once for every platform, so the table is chosen when the
// page starts; every other text is the same everywhere. A text that names such a thing is taken from
// here and nowhere else, so that a new one cannot slip in with Windows's words on Linux.

export interface Words {
  /** The item menu's label for opening an item where the desktop shows files. */
  revealItem: string;
  /** The toolbar's Open button's title. */
  revealTitle: string;
  /** The toolbar's Delete button's title. */
  deleteTitle: string;
  /** The toolbar's Copy report button's title. */
  reportTitle: string;
  /** The question before a delete to the trash; `items` is already counted ("3 items"). */
  trashQuestion(items: string, side: string): string;
  /** The confirming button of that question. */
  trashConfirm: string;
  /** The question's note: where the items can be had back. */
  trashNote: string;
  /** The same note for a single item. */
  trashNoteOne: string;
  /** The toast after a delete to the trash. */
  trashDone(items: string, side: string): string;
  /** The note of the second, permanent question on a drive without a trash. */
  noTrashNote: string;
  /** The same note for a single item. */
  noTrashNoteOne: string;
  /** The copy question's note when the copy replaces items on the other side. */
  replaceNote(items: string, to: string): string;
  /** The same note when the copy replaces one item; `item` is "1 item". */
  replaceNoteOne(item: string, to: string): string;
  /** The toast after putting items on the clipboard to be moved; `what` is "3 items from the left". */
  cutDone(what: string): string;
  /** The toast after putting items on the clipboard to be copied. */
  copyDone(what: string): string;
  /** The toast when the user stopped a copy or delete part way. */
  actionStopped: string;
  /** The toast after the report went to the clipboard; `rows` is already counted. */
  reportDone(rows: string): string;
  /** The help's sentence on where the log file is. */
  logPlace: string;
  /** The desktop's name for its trash, as it reads after "the": "Trash". */
  trashName: string;
  /** The synchronization's note on where what it replaces or removes goes. */
  syncNote: string;
  /** The toast when a synchronization was refused because a drive it would replace or remove on has no trash. */
  syncNoTrash: string;
}

export const WINDOWS_WORDS: Readonly<Words> = {
  revealItem: "Open in Explorer",
  revealTitle: "Open in Explorer (Enter)",
  deleteTitle: "Move to Recycle Bin (Del) · Shift+Del deletes permanently",
  reportTitle: "Copy the list of differences as a table (paste into Excel)",
  trashQuestion: (items, side) => `Move ${items} on the ${side} to the Recycle Bin?`,
  trashConfirm: "Move to Recycle Bin",
  trashNote: "You can restore them from the Recycle Bin.",
  trashNoteOne: "You can restore it from the Recycle Bin.",
  trashDone: (items, side) => `${items} moved to the Recycle Bin on the ${side}.`,
  noTrashNote: "This drive has no Recycle Bin, so the items can only be deleted permanently. This cannot be undone.",
  noTrashNoteOne: "This drive has no Recycle Bin, so the item can only be deleted permanently. This cannot be undone.",
  replaceNote: (items, to) =>
    `${items} already exist on the ${to} and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z.`,
  replaceNoteOne: (item, to) =>
    `${item} already exists on the ${to} and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z.`,
  cutDone: (what) => `${what} cut — paste in Explorer to move, then press F5 here.`,
  copyDone: (what) => `${what} copied — paste in Explorer.`,
  actionStopped: "Cancelled in the Windows dialog — some items may already be done.",
  reportDone: (rows) => `Report with ${rows} rows copied — paste it into Excel or a ticket.`,
  logPlace:
    "Foldmatch writes what it did and what went wrong to foldmatch.log in the folder Foldmatch under " +
    "%LOCALAPPDATA%.",
  trashName: "Recycle Bin",
  syncNote: "Replaced and removed items go to the Recycle Bin.",
  syncNoTrash:
    "Nothing was synchronized: a drive it would replace or remove items on has no Recycle Bin to keep them in.",
};

export const LINUX_WORDS: Readonly<Words> = {
  revealItem: "Open in file manager",
  revealTitle: "Open in file manager (Enter)",
  deleteTitle: "Move to Trash (Del) · Shift+Del deletes permanently",
  reportTitle: "Copy the list of differences as a table (paste into a spreadsheet)",
  trashQuestion: (items, side) => `Move ${items} on the ${side} to the Trash?`,
  trashConfirm: "Move to Trash",
  trashNote: "You can restore them from the Trash.",
  trashNoteOne: "You can restore it from the Trash.",
  trashDone: (items, side) => `${items} moved to the Trash on the ${side}.`,
  noTrashNote: "This drive has no Trash, so the items can only be deleted permanently. This cannot be undone.",
  noTrashNoteOne: "This drive has no Trash, so the item can only be deleted permanently. This cannot be undone.",
  // Nothing undoes a copy here; what it replaces is kept in the trash instead.
  replaceNote: (items, to) =>
    `${items} already exist on the ${to} and will be replaced (folders are merged). ` +
    "Replaced files go to the Trash where the drive has one.",
  replaceNoteOne: (item, to) =>
    `${item} already exists on the ${to} and will be replaced (folders are merged). ` +
    "Replaced files go to the Trash where the drive has one.",
  cutDone: (what) => `${what} cut — paste in the file manager to move, then press F5 here.`,
  copyDone: (what) => `${what} copied — paste in the file manager.`,
  actionStopped: "Stopped — some items may already be done.",
  reportDone: (rows) => `Report with ${rows} rows copied — paste it into a spreadsheet or a ticket.`,
  logPlace:
    "Foldmatch writes what it did and what went wrong to foldmatch.log in the folder Foldmatch under " +
    "~/.local/state, or under $XDG_STATE_HOME when that is set.",
  trashName: "Trash",
  syncNote: "Replaced and removed items go to the Trash.",
  syncNoTrash: "Nothing was synchronized: a drive it would replace or remove items on has no Trash to keep them in.",
};

/** The table for the platform the webview reports in its user agent; Linux's for anything not Windows. */
export function wordsFor(userAgent: string): Readonly<Words> {
  return /\bWindows\b/.test(userAgent) ? WINDOWS_WORDS : LINUX_WORDS;
}

/** Every text of a table, its functions given sample values, for checks that span all of them. */
export function allTexts(words: Readonly<Words>): string[] {
  return Object.values(words).map((entry: string | ((...args: string[]) => string)) =>
    typeof entry === "function" ? entry("3 items", "left") : entry,
  );
}
