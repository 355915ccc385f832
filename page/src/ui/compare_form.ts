// The folder form and the ignore field: what typing, choosing and submitting there asks of the page.

import type { Side } from "../types";

export interface CompareFormElements {
  compareForm: HTMLFormElement;
  leftInput: HTMLInputElement;
  rightInput: HTMLInputElement;
  leftBrowse: HTMLButtonElement;
  rightBrowse: HTMLButtonElement;
  swapBtn: HTMLButtonElement;
  modeSelect: HTMLSelectElement;
  ignoreInput: HTMLInputElement;
}

export interface CompareFormHooks {
  /** The form's button: compares, or stops what runs. */
  submit(): void;
  /** As F5 outside the tree: compares when the page is idle. */
  compareWhenIdle(): void;
  savePrefs(): void;
  /** The user changed a field of the folder form: the status line and the tree's dimming follow. */
  fieldsChanged(): void;
  /** The path fields' texts or widths changed, or one lost the focus: each shows its path's end. */
  showPathEnds(): void;
  pickFolder(side: Side): void;
  swap(): void;
}

/** Wires the form's listeners; returns the function that removes them. */
export function setupCompareForm(els: CompareFormElements, hooks: CompareFormHooks): () => void {
  const abort = new AbortController();
  const signal = abort.signal;

  els.compareForm.addEventListener(
    "submit",
    (event) => {
      event.preventDefault();
      hooks.submit();
    },
    { signal },
  );
  els.modeSelect.addEventListener(
    "change",
    () => {
      hooks.savePrefs();
      hooks.fieldsChanged();
    },
    { signal },
  );
  els.ignoreInput.addEventListener("change", () => hooks.savePrefs(), { signal });
  for (const field of [els.leftInput, els.rightInput, els.ignoreInput]) {
    field.addEventListener("input", () => hooks.fieldsChanged(), { signal });
  }
  for (const field of [els.leftInput, els.rightInput]) {
    field.addEventListener("blur", () => hooks.showPathEnds(), { signal });
  }
  // The ignore field sits outside the folder form, so Enter there would not submit it by itself.
  els.ignoreInput.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Enter" || event.isComposing || event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      hooks.compareWhenIdle();
    },
    { signal },
  );
  els.leftBrowse.addEventListener("click", () => hooks.pickFolder("left"), { signal });
  els.rightBrowse.addEventListener("click", () => hooks.pickFolder("right"), { signal });
  els.swapBtn.addEventListener("click", () => hooks.swap(), { signal });

  return () => abort.abort();
}
