// The page's controller: the one state record, start-up, toasts, preferences and the views drawn so far.
// The only module that touches the document.

import "./styles.css";
import { api, errorMessage, onDragDrop, onProgress, type DragInfo } from "./api";
import { loadPrefs as readPrefs, savePrefs as writePrefs, type StorageLike } from "./prefs";
import type {
  ChildPage,
  CompareMode,
  DiffNode,
  FilterMask,
  LaunchPair,
  ProgressInfo,
  Side,
  Status,
  Summary,
} from "./types";
import {
  actionTargets,
  copyPlan,
  emptySelection,
  escapeHtml,
  FILTER_DIFFERENCES,
  formatBytes,
  formatCount,
  otherSide,
  summaryLine,
  type Selection,
  type TreeRow,
} from "./view";

export { PREFS_KEY } from "./prefs";

export const TOAST_MS = 6000;
export const CONFIRM_LIST_MAX = 6;
export const PAGE_JUMP = 15;

export const STATUS_MARKS: Readonly<Record<Status, string>> = {
  same: "=",
  different: "≠",
  onlyLeft: "◀",
  onlyRight: "▶",
  typeMismatch: "⚠",
};

export interface PageState {
  generation: number | null;
  root: DiffNode | null;
  leftRoot: string;
  rightRoot: string;
  /** Keyed by the folder's relPath; "" is the root's own page. */
  pages: Map<string, ChildPage>;
  expanded: Set<string>;
  selection: Selection;
  side: Side;
  filter: FilterMask;
  comparing: boolean;
  progress: ProgressInfo | null;
  working: boolean;
  rows: TreeRow[];
}

export const state: PageState = {
  generation: null,
  root: null,
  leftRoot: "",
  rightRoot: "",
  pages: new Map(),
  expanded: new Set(),
  selection: emptySelection(),
  side: "left",
  filter: FILTER_DIFFERENCES,
  comparing: false,
  progress: null,
  working: false,
  rows: [],
};

/** Separator inside relPaths, as the native side reports it; "/" until it has answered. */
export let pathSeparator = "/";

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`Foldmatch: the document index.html has no element with the id "${id}".`);
  return element as T;
}

// Looked up once, so a document that lacks one of them stops the page at load.
export const els = {
  compareForm: byId<HTMLFormElement>("compare-form"),
  leftInput: byId<HTMLInputElement>("left-input"),
  rightInput: byId<HTMLInputElement>("right-input"),
  leftBrowse: byId<HTMLButtonElement>("left-browse"),
  rightBrowse: byId<HTMLButtonElement>("right-browse"),
  swapBtn: byId<HTMLButtonElement>("swap-btn"),
  modeSelect: byId<HTMLSelectElement>("mode-select"),
  compareBtn: byId<HTMLButtonElement>("compare-btn"),
  ignoreInput: byId<HTMLInputElement>("ignore-input"),
  revealBtn: byId<HTMLButtonElement>("reveal-btn"),
  copyAcrossBtn: byId<HTMLButtonElement>("copy-across-btn"),
  deleteBtn: byId<HTMLButtonElement>("delete-btn"),
  reportBtn: byId<HTMLButtonElement>("report-btn"),
  main: byId("main"),
  status: byId("status"),
  about: byId("about"),
  confirmDialog: byId<HTMLDialogElement>("confirm-dialog"),
  confirmTitle: byId("confirm-title"),
  confirmText: byId("confirm-text"),
  confirmList: byId("confirm-list"),
  confirmNote: byId("confirm-note"),
  confirmOk: byId<HTMLButtonElement>("confirm-ok"),
  itemMenu: byId("item-menu"),
  toasts: byId("toasts"),
};

// ---------- derived values ----------

export function nodeRows(): Array<Extract<TreeRow, { kind: "node" }>> {
  return state.rows.filter((row): row is Extract<TreeRow, { kind: "node" }> => row.kind === "node");
}

export function selectedNodes(): DiffNode[] {
  return nodeRows()
    .filter((row) => state.selection.keys.has(row.node.relPath))
    .map((row) => row.node);
}

export function cursorIndex(): number {
  const cursor = state.selection.cursor;
  if (cursor === null) return -1;
  return state.rows.findIndex((row) => row.kind === "node" && row.node.relPath === cursor);
}

export function cursorNode(): DiffNode | null {
  const row = state.rows[cursorIndex()];
  return row && row.kind === "node" ? row.node : null;
}

export function isIdle(): boolean {
  return !state.comparing && !state.working;
}

// ---------- toasts ----------

export function showToast(text: string, kind: "ok" | "error" = "ok"): void {
  const toast = document.createElement("div");
  toast.className = `toast toast-${kind}`;
  toast.setAttribute("role", kind === "error" ? "alert" : "status");
  toast.textContent = text;
  els.toasts.append(toast);
  setTimeout(() => toast.remove(), TOAST_MS);
}

// ---------- preferences ----------

const pageStorage = (): StorageLike => window.localStorage;

function currentMode(): CompareMode {
  return els.modeSelect.value === "content" ? "content" : "quick";
}

export function loadPrefs(): void {
  const prefs = readPrefs(pageStorage);
  if (prefs.left !== undefined) els.leftInput.value = prefs.left;
  if (prefs.right !== undefined) els.rightInput.value = prefs.right;
  if (prefs.mode !== undefined) els.modeSelect.value = prefs.mode;
  if (prefs.ignore !== undefined) els.ignoreInput.value = prefs.ignore;
  if (prefs.filter !== undefined) state.filter = prefs.filter;
}

export function savePrefs(): void {
  writePrefs(pageStorage, {
    left: els.leftInput.value,
    right: els.rightInput.value,
    mode: currentMode(),
    ignore: els.ignoreInput.value,
    filter: state.filter,
  });
}

// ---------- controls and status line ----------

export function updateControls(): void {
  const selected = selectedNodes();
  const idle = isIdle();
  const side = state.side;

  els.revealBtn.disabled = cursorNode() === null || !idle;

  els.copyAcrossBtn.disabled = copyPlan(selected, side, pathSeparator).copy === 0 || !idle;
  els.copyAcrossBtn.textContent = side === "left" ? "Copy →" : "← Copy";
  els.copyAcrossBtn.title = `Copy the selection from the ${side} to the ${otherSide(side)} side (F6)`;

  els.deleteBtn.disabled = actionTargets(selected, side, pathSeparator).length === 0 || !idle;
  els.deleteBtn.textContent = `Delete ${side}`;

  els.reportBtn.disabled = state.generation === null || !idle;

  for (const control of [
    els.leftInput,
    els.rightInput,
    els.modeSelect,
    els.ignoreInput,
    els.leftBrowse,
    els.rightBrowse,
    els.swapBtn,
  ]) {
    control.disabled = state.comparing;
  }

  els.compareBtn.textContent = state.comparing
    ? "Stop"
    : state.generation !== null
      ? "Compare again"
      : "Compare";
  els.compareBtn.classList.toggle("btn-stop", state.comparing);

  for (const button of document.querySelectorAll<HTMLElement>(
    '[data-side][role="radio"], [data-side][role="menuitemradio"]',
  )) {
    button.setAttribute("aria-checked", String(button.dataset.side === side));
  }

  for (const chip of document.querySelectorAll<HTMLElement>(".chips [data-filter]")) {
    const bit = Number(chip.dataset.filter);
    chip.setAttribute("aria-pressed", String((state.filter & bit) !== 0));
    const count = chip.querySelector<HTMLElement>("[data-count]");
    if (count) {
      const field = count.dataset.count as keyof Summary;
      const value = state.root?.summary[field];
      count.textContent = typeof value === "number" ? formatCount(value) : "0";
    }
  }
}

function progressCounts(progress: ProgressInfo): string {
  return `${formatCount(progress.entries)} items · ${formatBytes(progress.bytesCompared)} read`;
}

export function updateStatus(): void {
  if (state.comparing) {
    els.status.textContent = state.progress
      ? `Comparing… ${progressCounts(state.progress)}`
      : "Comparing…";
    return;
  }
  if (!state.root) {
    els.status.textContent = "Pick two folders to compare.";
    return;
  }
  const selected = state.selection.keys.size;
  els.status.textContent =
    summaryLine(state.root.summary) + (selected > 1 ? ` · ${formatCount(selected)} selected` : "");
  els.status.title = `Left: ${state.leftRoot}\nRight: ${state.rightRoot}`;
}

// ---------- central views ----------

function startPane(side: Side): string {
  const field = side === "left" ? els.leftInput : els.rightInput;
  const path = field.value.trim();
  const title = side === "left" ? "Left folder" : "Right folder";
  return (
    `<button type="button" class="start-pane side-${side}" data-pick="${side}">` +
    `<strong>${title}</strong>` +
    `<span>${path ? "Click to change" : "Click to choose, or drop a folder here"}</span>` +
    (path ? `<small>${escapeHtml(path)}</small>` : "") +
    `</button>`
  );
}

export function renderStart(): void {
  els.main.innerHTML =
    `<section class="start" aria-labelledby="start-title"><div class="start-card">` +
    `<h2 id="start-title">Compare two folders</h2>` +
    `<p>Foldmatch lists every file and folder that is new, missing or changed — ` +
    `then copy, move or delete right from the list.</p>` +
    `<div class="start-panes">${startPane("left")}` +
    `<span class="start-swap" aria-hidden="true">⇄</span>${startPane("right")}</div>` +
    `<p class="tips">Drop two folders at once to compare them right away · ` +
    `<kbd>Size + date</kbd> is fast, <kbd>Content</kbd> checks every byte.</p>` +
    `</div></section>`;
}

export function renderProgress(): void {
  const progress = state.progress;
  const current = progress ? escapeHtml(progress.current) : "";
  els.main.innerHTML =
    `<section class="scanning" aria-live="polite">` +
    `<div class="spinner" aria-hidden="true"></div>` +
    `<h2>Comparing</h2>` +
    `<p class="counts">${progress ? escapeHtml(progressCounts(progress)) : "Starting…"}</p>` +
    `<p class="current" title="${current}">${current}</p>` +
    `</section>`;
}

/** Controls, status line, then the central view that fits the state. */
export function renderAll(): void {
  updateControls();
  updateStatus();
  if (state.comparing) renderProgress();
  else renderStart();
}

// ---------- flows ----------

/** Stand-in for the compare flow: the folders are already in their fields, so show them. */
export async function runCompare(): Promise<void> {
  renderAll();
}

// Placeholder until the drop flow exists: events arrive and are ignored.
function handleDragEvent(_info: DragInfo): void {}

export async function setupDragDrop(): Promise<void> {
  await onDragDrop(handleDragEvent);
}

function handleProgress(progress: ProgressInfo): void {
  state.progress = progress;
  if (state.comparing) {
    renderProgress();
    updateStatus();
  }
}

function launchEntry(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

async function takeLaunchPair(): Promise<LaunchPair> {
  try {
    const pair: unknown = await api.takeLaunchPair();
    if (Array.isArray(pair)) return [launchEntry(pair[0]), launchEntry(pair[1])];
  } catch {
    // No launch folders: the start view asks for them.
  }
  return [null, null];
}

export async function startUp(): Promise<void> {
  loadPrefs();

  try {
    const info = await api.appInfo();
    els.about.textContent = `${info.name} v${info.version} · ${info.copyright}`;
    document.title = `${info.name} ${info.version}`;
    if (typeof info.pathSeparator === "string" && info.pathSeparator.length === 1) {
      pathSeparator = info.pathSeparator;
    }
  } catch (error) {
    showToast(errorMessage(error), "error");
  }

  try {
    await onProgress(handleProgress);
  } catch (error) {
    console.warn("Foldmatch: progress reports unavailable", error);
  }

  try {
    await setupDragDrop();
  } catch (error) {
    console.warn("Foldmatch: drag and drop unavailable", error);
  }

  renderAll();

  const [left, right] = await takeLaunchPair();
  if (left !== null) els.leftInput.value = left;
  if (right !== null) els.rightInput.value = right;
  if (left !== null && right !== null) await runCompare();
  else renderAll();
}

// ---------- listeners ----------

els.compareForm.addEventListener("submit", (event) => {
  event.preventDefault();
  if (state.comparing) void api.cancelCompare().catch(() => undefined);
  else void runCompare();
});
els.modeSelect.addEventListener("change", () => savePrefs());
els.ignoreInput.addEventListener("change", () => savePrefs());

export const started: Promise<void> = startUp().catch((error: unknown) => {
  console.error("Foldmatch: start-up failed", error);
});
