// Rules for the whole document and window: the webview's own context menu stays away outside text
// fields, the page-wide keys run wherever the focus is, and a resize lets the views follow.

import { commandFor, TREE_KEYMAP, type TreeCommand } from "../keymap";

export interface PageRulesHooks {
  /** Whether an event's target is the tree, whose own key listener runs the tree's commands. */
  isTree(target: EventTarget | null): boolean;
  /** Whether a command also runs with the focus outside the tree. */
  isPageWide(command: TreeCommand): boolean;
  /** Runs a page-wide command pressed outside the tree. */
  runPageWide(command: TreeCommand): void;
  resized(): void;
}

function isTextField(target: EventTarget | null): boolean {
  return (
    (target instanceof HTMLInputElement && (target.type === "text" || target.type === "search")) ||
    target instanceof HTMLTextAreaElement
  );
}

/** Wires the document's and the window's listeners; returns the function that removes them. */
export function setupPageRules(doc: Document, win: Window, hooks: PageRulesHooks): () => void {
  const abort = new AbortController();
  const signal = abort.signal;

  doc.addEventListener(
    "contextmenu",
    (event) => {
      if (!isTextField(event.target)) event.preventDefault();
    },
    { signal },
  );
  doc.addEventListener(
    "keydown",
    (event) => {
      if (hooks.isTree(event.target)) return;
      // A printable key in a text field is the user's typing, not a command.
      if (isTextField(event.target) && event.key.length === 1) return;
      const command = commandFor(TREE_KEYMAP, event);
      if (command === null || !hooks.isPageWide(command)) return;
      event.preventDefault();
      hooks.runPageWide(command);
    },
    { signal },
  );
  win.addEventListener("resize", () => hooks.resized(), { signal });

  return () => abort.abort();
}
