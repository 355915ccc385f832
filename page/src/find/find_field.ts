// The find field and its count: typing asks the tree again once the typing pauses, Enter at once and
// back to the tree, Escape ends the find and goes back to the tree. The count follows the store.

import type { PageState, PageStore } from "../state";
import { setText } from "../ui/elements";
import { FIND_DEBOUNCE_MS, findCountText } from "./find_rules";

export interface FindFieldHooks {
  /** Applies the find `text` ("" ends it). */
  change(text: string): void;
  focusTree(): void;
}

export interface FindField {
  /** Gives the field the focus with its text selected, as Ctrl+F does. */
  focus(): void;
  /** Starts a find with the text typed in the tree. */
  typed(text: string): void;
  /** Ends the find, as Escape in the field does, leaving the focus where it is; false when none was on. */
  clear(): boolean;
  dispose(): void;
}

export function mountFindField(
  input: HTMLInputElement,
  count: HTMLElement,
  store: PageStore,
  hooks: FindFieldHooks,
  timers: Pick<Window, "setTimeout" | "clearTimeout"> = window,
): FindField {
  const abort = new AbortController();
  const signal = abort.signal;
  let pending: number | null = null;

  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  const apply = () => {
    cancel();
    hooks.change(input.value);
  };
  const later = () => {
    cancel();
    pending = timers.setTimeout(apply, FIND_DEBOUNCE_MS);
  };

  input.addEventListener("input", later, { signal });
  input.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Escape") {
        event.preventDefault();
        input.value = "";
        apply();
        hooks.focusTree();
      } else if (event.key === "Enter") {
        event.preventDefault();
        apply();
        hooks.focusTree();
      }
    },
    { signal },
  );

  const draw = (s: PageState) => {
    setText(count, findCountText(s));
    count.classList.toggle("none", s.find !== "" && s.findCount === 0 && s.pagesFind === s.find);
  };
  draw(store.get());
  const unsubscribe = store.subscribe(draw);

  return {
    focus() {
      input.focus();
      input.select();
    },
    typed(text) {
      input.value = text;
      input.focus();
      later();
    },
    clear() {
      if (input.value === "" && store.get().find === "") return false;
      input.value = "";
      apply();
      return true;
    },
    dispose() {
      cancel();
      abort.abort();
      unsubscribe();
    },
  };
}
