// Find by name put together: the field, and the change of find that reloads the tree with it. While a
// comparison or a file action runs, the new find is only recorded; the load that runs notices it.

import { isIdle, type PageStore } from "../state";
import type { DiffNode } from "../types";
import { mountFindField, type FindField } from "./find_field";
import { applyFind } from "./find_rules";

export interface FindHooks {
  /** Loads the tree again under the state's find; false when a newer load took over. */
  loadTree(root: DiffNode): Promise<boolean>;
  focusTree(): void;
  /** The rows came back in another shape: the cursor's row is shown again. */
  showCursor(): void;
}

export function setupFind(input: HTMLInputElement, count: HTMLElement, store: PageStore, hooks: FindHooks): FindField {
  const state = store.get();

  async function change(text: string): Promise<void> {
    if (text === state.find) return;
    store.update((s) => applyFind(s, text));
    if (!state.root || !isIdle(state)) return;
    if (!(await hooks.loadTree(state.root))) return;
    store.update(() => undefined);
    hooks.showCursor();
  }

  return mountFindField(input, count, store, { change: (text) => void change(text), focusTree: hooks.focusTree });
}
