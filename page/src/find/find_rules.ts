// The rules of a find by name, without the document: how the open folders change as a find starts,
// changes and ends, what the count says, and which key presses in the tree start a find.

import { formatCount } from "../format";
import type { KeyPress } from "../keymap";
import { parentKey } from "../nodes";
import type { PageState } from "../state";

/** How long typing must pause before the tree is asked again, so that a word is one query, not one a letter. */
export const FIND_DEBOUNCE_MS = 150;

/**
 * Sets the find to `text`. The first find keeps the folders the user had open and starts from none (the
 * find opens its own); another text starts from none again; the end of a find brings back the user's
 * folders, with those leading to the cursor's row opened too, so the item found stays in sight.
 */
export function applyFind(state: PageState, text: string): void {
  if (text === state.find) return;
  if (text === "") {
    const restored = new Set(state.expandedBeforeFind ?? state.expanded);
    for (let key = cursorParent(state); key !== null; key = parentKey(key, state.separator)) restored.add(key);
    state.expanded = restored;
    state.expandedBeforeFind = null;
  } else {
    if (state.expandedBeforeFind === null) state.expandedBeforeFind = state.expanded;
    state.expanded = new Set();
  }
  state.find = text;
}

function cursorParent(state: PageState): string | null {
  const cursor = state.selection.cursor;
  return cursor === null ? null : parentKey(cursor, state.separator);
}

/** What the count beside the find field says: nothing without a find, else how many items it matched. */
export function findCountText(state: PageState): string {
  if (state.find === "" || state.generation === null) return "";
  if (state.pagesFind !== state.find || state.findCount === null) return "Finding…";
  if (state.findCount === 0) return "No matches";
  return `${formatCount(state.findCount)} ${state.findCount === 1 ? "match" : "matches"}`;
}

/** Whether a key press in the tree that no command took is typing that starts a find. */
export function startsFind(press: KeyPress & { metaKey?: boolean }): boolean {
  return press.key.length === 1 && press.key !== " " && !press.ctrlKey && !press.altKey && press.metaKey !== true;
}
