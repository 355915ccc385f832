// The help dialog: the keys, the modes and the log file, opened by F1, ? or the toolbar's help button.

import { helpView } from "../tree/markup";
import type { HelpSection } from "./help_texts";

export interface HelpElements {
  helpBtn: HTMLButtonElement;
  helpDialog: HTMLDialogElement;
  helpBody: HTMLElement;
}

export class HelpDialog {
  /** Where the focus was before the dialog took it, to give it back when the dialog closes. */
  private m_returnFocus: HTMLElement | null = null;

  constructor(
    private readonly m_els: HelpElements,
    private readonly m_sections: () => readonly HelpSection[],
  ) {}

  isOpen(): boolean {
    return this.m_els.helpDialog.open;
  }

  open(): void {
    const dialog = this.m_els.helpDialog;
    if (dialog.open) return;
    const active = dialog.ownerDocument.activeElement;
    this.m_returnFocus = active instanceof HTMLElement ? active : null;
    this.m_els.helpBody.innerHTML = helpView(this.m_sections());
    dialog.showModal();
  }

  /** Wires the help button and the dialog's closing; returns the function that removes them. */
  wire(): () => void {
    const abort = new AbortController();
    const signal = abort.signal;
    this.m_els.helpBtn.addEventListener("click", () => this.open(), { signal });
    this.m_els.helpDialog.addEventListener(
      "close",
      () => {
        const back = this.m_returnFocus;
        this.m_returnFocus = null;
        if (back?.isConnected) back.focus({ preventScroll: true });
      },
      { signal },
    );
    return () => abort.abort();
  }
}
