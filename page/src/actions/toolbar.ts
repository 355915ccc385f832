// The toolbar: the filter chips, the side buttons and the action buttons. Each action button names the
// command it runs (`data-command`, and `data-shift-command` for a Shift+click), and its enabling, text
// and title follow the state by its rule in TOOLBAR_BUTTONS; the toolbar owns their listeners.

import type { TreeCommand } from "../keymap";
import type { PageState, PageStore } from "../state";
import type { Side } from "../types";
import { isTreeCommand } from "../tree/tree_commands";
import { clickedSide, eventElement, setText } from "../ui/elements";
import type { Words } from "../words";
import { TOOLBAR_BUTTONS, toolbarState } from "./enabling";

export interface ToolbarHooks {
  changeFilter(bit: number): void;
  chooseSide(side: Side): void;
  /** An enabled action button was clicked. */
  run(command: TreeCommand): void;
}

function actionButtons(toolbar: HTMLElement): HTMLButtonElement[] {
  return [...toolbar.querySelectorAll<HTMLButtonElement>("button[data-command]")];
}

/** Draws the action buttons at each change and wires the toolbar's listeners; returns its disposer. */
export function mountToolbar(toolbar: HTMLElement, store: PageStore, words: Readonly<Words>, hooks: ToolbarHooks): () => void {
  const abort = new AbortController();
  const signal = abort.signal;

  const draw = (state: PageState) => {
    const shared = toolbarState(state);
    for (const button of actionButtons(toolbar)) {
      const command = button.dataset.command;
      const rule = isTreeCommand(command) ? TOOLBAR_BUTTONS[command] : undefined;
      if (!rule) continue;
      const shown = rule(state, shared, words);
      button.disabled = shown.disabled;
      if (shown.text !== undefined) setText(button, shown.text);
      if (shown.title !== undefined && button.title !== shown.title) button.title = shown.title;
    }
  };

  toolbar.addEventListener(
    "click",
    (event) => {
      const target = eventElement(event);
      const chip = target?.closest<HTMLElement>(".chips [data-filter]");
      if (chip) {
        const bit = Number(chip.dataset.filter);
        if (Number.isInteger(bit) && bit > 0) hooks.changeFilter(bit);
        return;
      }
      if (target?.closest(".segmented")) {
        const side = clickedSide(event);
        if (side) hooks.chooseSide(side);
        return;
      }
      const button = target?.closest<HTMLButtonElement>("button[data-command]");
      if (!button || button.disabled) return;
      const shift = event instanceof MouseEvent && event.shiftKey;
      const command = (shift ? button.dataset.shiftCommand : undefined) ?? button.dataset.command;
      if (isTreeCommand(command)) hooks.run(command);
    },
    { signal },
  );

  draw(store.get());
  const unsubscribe = store.subscribe(draw);
  return () => {
    unsubscribe();
    abort.abort();
  };
}
