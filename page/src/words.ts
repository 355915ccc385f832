// The page's texts that name things of the desktop (its file manager, its trash, a spreadsheet program),
// one table per platform. The page is built once for every platform, so the table is chosen when the
// page starts; every other text is the same everywhere.

export interface Words {
  /** The item menu's label for opening an item where the desktop shows files. */
  revealItem: string;
  /** The toolbar's Open button's title. */
  revealTitle: string;
  /** The toolbar's Delete button's title. */
  deleteTitle: string;
  /** The toolbar's Copy report button's title. */
  reportTitle: string;
}

export const WINDOWS_WORDS: Readonly<Words> = {
  revealItem: "Open in Explorer",
  revealTitle: "Open in Explorer (Enter)",
  deleteTitle: "Move to Recycle Bin (Del) · Shift+Del deletes permanently",
  reportTitle: "Copy the list of differences as a table (paste into Excel)",
};

export const LINUX_WORDS: Readonly<Words> = {
  revealItem: "Open in file manager",
  revealTitle: "Open in file manager (Enter)",
  deleteTitle: "Move to Trash (Del) · Shift+Del deletes permanently",
  reportTitle: "Copy the list of differences as a table (paste into a spreadsheet)",
};

/** The table for the platform the webview reports in its user agent; Linux's for anything not Windows. */
export function wordsFor(userAgent: string): Readonly<Words> {
  return /\bWindows\b/.test(userAgent) ? WINDOWS_WORDS : LINUX_WORDS;
}
