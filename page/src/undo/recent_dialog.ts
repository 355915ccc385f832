// The recent actions: the journal's latest file actions, newest first, each with its Undo button or the
// reason it has none. Close holds the focus when the dialog opens, so Enter alone never undoes anything.

import { errorMessage } from "../refusals";
import type { ActionEntry } from "../types";
import type { Words } from "../words";
import { TEXTS } from "../texts";
import { entryLine, readHistory } from "./undo_texts";

export interface RecentActionsHooks {
  /** The native side's `history` answer. */
  history(): Promise<unknown>;
  /** The entries the dialog lists, as they arrive. */
  listed(entries: readonly ActionEntry[]): void;
  /** An Undo button was pressed; the dialog has closed by then. */
  undo(action: string): void;
}

/** The dialog's parts, found inside it. */
function parts(dialog: HTMLDialogElement) {
  const one = <T extends HTMLElement>(selector: string): T => {
    const element = dialog.querySelector<T>(selector);
    if (!element) throw new Error(`Foldmatch: the recent actions dialog has no element "${selector}".`);
    return element;
  };
  return {
    title: one("#history-title"),
    status: one("#history-status"),
    list: one("#history-list"),
    close: one<HTMLButtonElement>('button[value="close"]'),
  };
}

export class RecentActionsDialog {
  /** Where the focus was before the dialog took it, to give it back when the dialog closes. */
  private m_returnFocus: HTMLElement | null = null;
  /** Counts the openings, so that the answer of an earlier one is not drawn into a later one. */
  private m_opening = 0;

  constructor(
    private readonly m_dialog: HTMLDialogElement,
    private readonly m_words: Words,
    private readonly m_hooks: RecentActionsHooks,
  ) {}

  isOpen(): boolean {
    return this.m_dialog.open;
  }

  /** Opens the dialog at once, saying that the list is on its way; resolves when it is drawn. */
  async open(): Promise<void> {
    const dialog = this.m_dialog;
    if (dialog.open) return;
    const p = parts(dialog);
    const active = dialog.ownerDocument.activeElement;
    this.m_returnFocus = active instanceof HTMLElement ? active : null;
    p.title.textContent = TEXTS.historyTitle;
    p.status.textContent = TEXTS.historyLoading;
    p.status.setAttribute("aria-busy", "true");
    p.list.replaceChildren();
    dialog.returnValue = "";
    dialog.showModal();
    p.close.focus();
    const opening = ++this.m_opening;
    let entries: ActionEntry[];
    try {
      entries = readHistory(await this.m_hooks.history());
    } catch (error) {
      if (opening !== this.m_opening) return;
      p.status.textContent = TEXTS.historyFailed(errorMessage(error));
      p.status.removeAttribute("aria-busy");
      return;
    }
    if (opening !== this.m_opening) return;
    this.m_hooks.listed(entries);
    p.status.removeAttribute("aria-busy");
    p.status.textContent = entries.length === 0 ? TEXTS.historyEmpty : "";
    p.list.replaceChildren(...entries.map((entry) => this.row(entry)));
  }

  /** Wires the dialog's buttons and its closing; returns the function that removes them. */
  wire(): () => void {
    const abort = new AbortController();
    const signal = abort.signal;
    const dialog = this.m_dialog;
    dialog.addEventListener(
      "click",
      (event) => {
        const button = (event.target as Element | null)?.closest?.<HTMLButtonElement>("button");
        if (!button || !dialog.contains(button)) return;
        const action = button.dataset.undo;
        if (action !== undefined) {
          dialog.close("undo");
          this.m_hooks.undo(action);
        } else if (button.value === "close") {
          // Closed here rather than through the form, as the other dialogs' buttons do.
          event.preventDefault();
          dialog.close("close");
        }
      },
      { signal },
    );
    dialog.addEventListener(
      "close",
      () => {
        this.m_opening += 1;
        const back = this.m_returnFocus;
        this.m_returnFocus = null;
        if (back?.isConnected) back.focus({ preventScroll: true });
      },
      { signal },
    );
    return () => abort.abort();
  }

  private row(entry: ActionEntry): HTMLLIElement {
    const doc = this.m_dialog.ownerDocument;
    const line = entryLine(this.m_words, entry);
    const item = doc.createElement("li");
    item.className = "history-entry";
    item.dataset.id = entry.id;
    const part = (tag: string, className: string, text: string) => {
      const element = doc.createElement(tag);
      element.className = className;
      element.textContent = text;
      return element;
    };
    const time = part("time", "history-time", line.time);
    if (Number.isFinite(entry.time)) time.setAttribute("datetime", new Date(entry.time).toISOString());
    const text = doc.createElement("div");
    text.className = "history-text";
    text.append(time, part("b", "history-kind", line.kind), part("div", "history-roots", line.roots), part("div", "history-counts", line.counts));
    item.append(text);
    if (line.offer === "undo") {
      const button = part("button", "btn history-undo", TEXTS.undo) as HTMLButtonElement;
      button.type = "button";
      button.dataset.undo = entry.id;
      button.setAttribute("aria-label", line.undoLabel);
      item.append(button);
    } else {
      item.append(part("span", "history-state", line.offer === "undone" ? TEXTS.undone : TEXTS.cannotUndo));
    }
    return item;
  }
}
