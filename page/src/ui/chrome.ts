// The controls around the central area: the form's enabling, the side buttons, the chips, the status
// line and the toasts. The toolbar's action buttons are the toolbar's own (actions/toolbar.ts).

import { actionStatus } from "../actions/action_texts";
import { compareLabel, otherSideHint, toolbarState } from "../actions/enabling";
import { progressCounts } from "../tree/markup";
import { fieldsDiffer, type CompareFields, type PageState, type PageStore } from "../state";
import type { Summary } from "../types";
import { formatCount, resolvedFolder, summaryLine } from "../format";
import type { Words } from "../words";
import { setText, type Elements } from "./elements";
import { sharedTimeHint, verifyStatus } from "../verify/verify";
import { TEXTS } from "../texts";

export const TOAST_MS = 6000;
/** A toast with a button stays this long, counted again each time the pointer or the focus leaves it. */
export const OFFER_TOAST_MS = 20000;

/** A button a toast offers, such as the undo of the action it reports. */
export interface ToastOffer {
  label: string;
  /** The button's tooltip and accessible description. */
  title: string;
  run(): void;
}

export function updateControls(doc: Document, els: Elements, state: PageState): void {
  const toolbar = toolbarState(state);
  for (const control of [
    els.leftInput,
    els.rightInput,
    els.modeSelect,
    els.ignoreInput,
    els.leftBrowse,
    els.rightBrowse,
    els.swapBtn,
  ]) {
    control.disabled = toolbar.fieldsDisabled;
  }
  // Progress reports redraw the controls many times a second: only what changed is written, so the
  // button under a pointer that is about to click keeps its text node.
  setText(els.compareBtn, toolbar.compareText);
  els.compareBtn.classList.toggle("btn-stop", toolbar.compareStops);

  for (const button of doc.querySelectorAll<HTMLElement>(
    '[data-side][role="radio"], [data-side][role="menuitemradio"]',
  )) {
    button.setAttribute("aria-checked", String(button.dataset.side === state.side));
  }

  for (const chip of doc.querySelectorAll<HTMLElement>(".chips [data-filter]")) {
    const bit = Number(chip.dataset.filter);
    chip.setAttribute("aria-pressed", String((state.filter & bit) !== 0));
    const count = chip.querySelector<HTMLElement>("[data-count]");
    if (count) {
      const field = count.dataset.count as keyof Summary;
      const value = state.root?.summary[field];
      // A running comparison makes the shown counts history; none is better than a wrong one.
      setText(count, state.comparing ? "" : typeof value === "number" ? formatCount(value) : "0");
    }
  }
}

/** The form's controls, the side buttons and the chips, redrawn at each change. */
export function mountControls(doc: Document, els: Elements, store: PageStore): () => void {
  const draw = (s: PageState) => updateControls(doc, els, s);
  draw(store.get());
  return store.subscribe(draw);
}

/**
 * The status line and the tree's dimming. The form's fields are not state: typing there redraws the
 * line through `redraw`, which the returned object also offers.
 */
export function mountStatusLine(els: Elements, store: PageStore, fields: () => CompareFields) {
  const draw = (s: PageState) => updateStatus(els, s, fieldsDiffer(s, fields()));
  draw(store.get());
  const unsubscribe = store.subscribe(draw);
  return { redraw: () => draw(store.get()), dispose: unsubscribe };
}

/**
 * Said first in the status line while the form's fields differ from those of the comparison shown; it
 * names the Compare button by the label it has in that state.
 */
export function earlierFolders(state: PageState): string {
  return TEXTS.earlierFolders(compareLabel(state));
}

/**
 * The status line, and the dimming of the tree or empty view; `stale` says that the form's fields
 * differ from the comparison shown.
 */
export function updateStatus(els: Elements, state: PageState, stale = false): void {
  els.main.classList.toggle("stale", stale);
  // The line changes with every progress report; the progress view announces the counts at a
  // bearable pace, so this live region holds its peace until the comparison ends.
  if (state.comparing || state.working) els.status.setAttribute("aria-busy", "true");
  else els.status.removeAttribute("aria-busy");
  if (state.comparing || state.working) els.status.classList.remove("status-error");
  if (state.comparing) {
    els.status.textContent = state.progress ? TEXTS.comparingWith(progressCounts(state.progress)) : TEXTS.comparing;
    return;
  }
  if (state.working && state.activity) {
    els.status.textContent = actionStatus(state.activity.text, state.activity.progress);
    return;
  }
  const error = state.compareError;
  els.status.classList.toggle("status-error", error !== null);
  if (!state.root) {
    els.status.textContent = error ?? TEXTS.pickFolders;
    return;
  }
  const selected = state.selection.keys.size;
  const hint = otherSideHint(state);
  const check = verifyStatus(state.verify);
  const shared = sharedTimeHint(state.verify);
  els.status.textContent =
    (error !== null ? `${error} · ` : "") +
    (stale ? `${earlierFolders(state)} · ` : "") +
    (hint !== null ? `${hint} · ` : "") +
    summaryLine(state.root.summary) +
    (check !== null ? ` · ${check}` : "") +
    (shared !== null ? ` · ${shared}` : "") +
    (selected > 1 ? ` · ${TEXTS.selectedCount(formatCount(selected))}` : "");
  els.status.title = TEXTS.rootsTitle(
    resolvedFolder(state.leftRoot, state.separator),
    resolvedFolder(state.rightRoot, state.separator),
  );
}

/**
 * Each path field's tooltip holds its whole path, and a field without the focus shows the end of its
 * path: that is where two folders of one project usually differ.
 */
export function showPathEnds(doc: Document, els: Elements): void {
  for (const input of [els.leftInput, els.rightInput]) {
    // While the pointer rests on the field its title is held back for the page's own tooltip.
    if (input.dataset.tip !== undefined) input.dataset.tip = input.value;
    else if (input.title !== input.value) input.title = input.value;
    if (doc.activeElement !== input) input.scrollLeft = input.scrollWidth;
  }
}

export function showToast(doc: Document, els: Elements, text: string, kind: "ok" | "error" = "ok", offer?: ToastOffer): void {
  const toast = doc.createElement("div");
  toast.className = `toast toast-${kind}`;
  toast.setAttribute("role", kind === "error" ? "alert" : "status");
  if (!offer) {
    toast.textContent = text;
    els.toasts.append(toast);
    setTimeout(() => toast.remove(), TOAST_MS);
    return;
  }
  toast.classList.add("toast-offer");
  const message = doc.createElement("span");
  message.className = "toast-text";
  message.textContent = text;
  const button = doc.createElement("button");
  button.type = "button";
  button.className = "btn toast-btn";
  button.textContent = offer.label;
  button.title = offer.title;
  toast.append(message, button);
  els.toasts.append(toast);
  holdWhileUsed(toast, () => toast.remove());
  button.addEventListener("click", () => {
    toast.remove();
    offer.run();
  });
}

/**
 * Runs `leave` OFFER_TOAST_MS after the toast appeared, except while the pointer rests on it or the focus
 * is inside it: a user on the way to its button never sees it go. Each leaving starts the count again.
 */
function holdWhileUsed(toast: HTMLElement, leave: () => void): void {
  let hovered = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hold = () => clearTimeout(timer);
  const count = () => {
    clearTimeout(timer);
    if (!hovered && !toast.contains(toast.ownerDocument.activeElement)) timer = setTimeout(leave, OFFER_TOAST_MS);
  };
  toast.addEventListener("pointerenter", () => ((hovered = true), hold()));
  toast.addEventListener("pointerleave", () => ((hovered = false), count()));
  toast.addEventListener("focusin", hold);
  // The focus has not yet moved on while focusout runs; the next turn sees where it went.
  toast.addEventListener("focusout", () => void setTimeout(count, 0));
  count();
}

/** Puts the platform's words into the fixed texts of the document that name desktop things. */
export function applyWords(els: Elements, words: Words): void {
  const reveal = els.itemMenu.querySelector('[data-action="reveal"]')?.firstChild;
  // The label is the text before the key hint; the hint stays as it is.
  if (reveal?.nodeType === Node.TEXT_NODE) reveal.textContent = words.revealItem;
}

/**
 * Puts text on the system clipboard. The native side takes it first, when given: it serves another
 * program's paste of any size while the window goes on (the web view's clipboard hangs the window once
 * another program pastes a large text from it). Where the native side refuses or is missing, the
 * asynchronous clipboard, which the shell lets this page use without a prompt, and then the copy
 * command of the document are tried; when all refuse, the first failure is passed on.
 */
export async function writeClipboard(
  doc: Document,
  text: string,
  native?: (text: string) => Promise<unknown>,
): Promise<void> {
  let failure: unknown = null;
  if (native) {
    try {
      await native(text);
      return;
    } catch (error) {
      failure = error;
    }
  }
  const clipboard = doc.defaultView?.navigator.clipboard;
  if (clipboard && typeof clipboard.writeText === "function") {
    try {
      await clipboard.writeText(text);
      return;
    } catch (error) {
      failure ??= error;
    }
  }
  const holder = doc.createElement("textarea");
  holder.value = text;
  holder.setAttribute("readonly", "");
  holder.style.position = "fixed";
  holder.style.opacity = "0";
  doc.body.append(holder);
  const focused = doc.activeElement;
  try {
    holder.focus();
    holder.select();
    if (typeof doc.execCommand === "function" && doc.execCommand("copy")) return;
  } finally {
    holder.remove();
    if (focused instanceof HTMLElement) focused.focus();
  }
  throw failure ?? new Error(TEXTS.clipboardMissing);
}
