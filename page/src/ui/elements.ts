// The fixed elements of index.html, looked up once, so a document that lacks one of them stops the page
// when it starts rather than at the first click.

import type { Side } from "../types";

export function byId<T extends HTMLElement = HTMLElement>(doc: Document, id: string): T {
  const element = doc.getElementById(id);
  if (!element) throw new Error(`Foldmatch: the document index.html has no element with the id "${id}".`);
  return element as T;
}

function bySelector<T extends HTMLElement = HTMLElement>(doc: Document, selector: string): T {
  const element = doc.querySelector<T>(selector);
  if (!element) throw new Error(`Foldmatch: the document index.html has no element "${selector}".`);
  return element;
}

export function findElements(doc: Document) {
  return {
    compareForm: byId<HTMLFormElement>(doc, "compare-form"),
    leftInput: byId<HTMLInputElement>(doc, "left-input"),
    rightInput: byId<HTMLInputElement>(doc, "right-input"),
    leftBrowse: byId<HTMLButtonElement>(doc, "left-browse"),
    rightBrowse: byId<HTMLButtonElement>(doc, "right-browse"),
    swapBtn: byId<HTMLButtonElement>(doc, "swap-btn"),
    modeSelect: byId<HTMLSelectElement>(doc, "mode-select"),
    compareBtn: byId<HTMLButtonElement>(doc, "compare-btn"),
    ignoreInput: byId<HTMLInputElement>(doc, "ignore-input"),
    findInput: byId<HTMLInputElement>(doc, "find-input"),
    findCount: byId(doc, "find-count"),
    toolbar: bySelector(doc, ".toolbar"),
    revealBtn: byId<HTMLButtonElement>(doc, "reveal-btn"),
    diffBtn: byId<HTMLButtonElement>(doc, "diff-btn"),
    copyAcrossBtn: byId<HTMLButtonElement>(doc, "copy-across-btn"),
    deleteBtn: byId<HTMLButtonElement>(doc, "delete-btn"),
    syncBtn: byId<HTMLButtonElement>(doc, "sync-btn"),
    reportBtn: byId<HTMLButtonElement>(doc, "report-btn"),
    recentBtn: byId<HTMLButtonElement>(doc, "recent-btn"),
    recentMenu: byId(doc, "recent-menu"),
    helpBtn: byId<HTMLButtonElement>(doc, "help-btn"),
    main: byId(doc, "main"),
    diffView: byId(doc, "diff-view"),
    status: byId(doc, "status"),
    about: byId(doc, "about"),
    confirmDialog: byId<HTMLDialogElement>(doc, "confirm-dialog"),
    confirmTitle: byId(doc, "confirm-title"),
    confirmText: byId(doc, "confirm-text"),
    confirmList: byId(doc, "confirm-list"),
    confirmNote: byId(doc, "confirm-note"),
    confirmOk: byId<HTMLButtonElement>(doc, "confirm-ok"),
    syncDialog: byId<HTMLDialogElement>(doc, "sync-dialog"),
    helpDialog: byId<HTMLDialogElement>(doc, "help-dialog"),
    helpBody: byId(doc, "help-body"),
    historyDialog: byId<HTMLDialogElement>(doc, "history-dialog"),
    itemMenu: byId(doc, "item-menu"),
    toasts: byId(doc, "toasts"),
  };
}

export type Elements = ReturnType<typeof findElements>;

export function eventElement(event: Event): Element | null {
  return event.target instanceof Element ? event.target : null;
}

/** The side a click on a side button chose, or null when the click was elsewhere. */
export function clickedSide(event: Event): Side | null {
  const side = eventElement(event)?.closest<HTMLElement>("[data-side]")?.dataset.side;
  return side === "left" || side === "right" ? side : null;
}

/** Writes an element's text only when it differs. */
export function setText(element: HTMLElement, text: string): void {
  if (element.textContent !== text) element.textContent = text;
}
