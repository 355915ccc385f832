// The modal question before a copy or delete. Cancel holds the focus, so Enter alone never confirms.

import type { Confirmation } from "../actions/action_texts";
import type { Elements } from "../ui/elements";

/** Shows the question; resolves true only when the OK button closed the dialog. */
export function confirmAction(els: Elements, question: Confirmation): Promise<boolean> {
  const dialog = els.confirmDialog;
  // One question at a time: a second one while the first is open is declined, not stacked.
  if (dialog.open) return Promise.resolve(false);
  const doc = dialog.ownerDocument;
  els.confirmTitle.textContent = question.title;
  els.confirmText.textContent = question.text;
  els.confirmList.replaceChildren(
    ...question.list.map((line) => {
      const item = doc.createElement("li");
      item.textContent = line;
      return item;
    }),
  );
  els.confirmNote.textContent = question.note;
  els.confirmOk.textContent = question.okLabel;
  els.confirmOk.className = question.danger ? "btn btn-danger" : "btn btn-primary";
  const cancel = dialog.querySelector<HTMLButtonElement>('button[value="cancel"]');

  return new Promise((resolve) => {
    const abort = new AbortController();
    // The buttons close the dialog themselves rather than through the form, so the answer never
    // depends on how the form's dialog method is handled.
    dialog.addEventListener(
      "click",
      (event) => {
        const button = (event.target as Element | null)?.closest?.<HTMLButtonElement>("button[value]");
        if (!button || !dialog.contains(button)) return;
        event.preventDefault();
        dialog.close(button.value);
      },
      { signal: abort.signal },
    );
    dialog.addEventListener(
      "close",
      () => {
        abort.abort();
        resolve(dialog.returnValue === "ok");
      },
      { signal: abort.signal },
    );
    dialog.returnValue = "";
    dialog.showModal();
    cancel?.focus();
  });
}
