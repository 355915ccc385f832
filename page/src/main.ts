// The page's controller: the one state record, start-up, toasts, preferences, the compare flow, the
// difference tree, selection, keys and the item menu. The only module that touches the document.

import "./styles.css";
import { api, BUSY, CANCELLED, errorMessage, onDragDrop, onProgress, STALE, type DragInfo } from "./api";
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
  buildRows,
  copyPlan,
  differenceCount,
  emptySelection,
  escapeHtml,
  FILTER_DIFFERENCES,
  formatBytes,
  formatCount,
  formatDate,
  isFolderItem,
  metaOn,
  otherSide,
  parentKey,
  placeMenu,
  pruneSelection,
  rowKeys,
  selectKey,
  statusLabel,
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
  forgetTree();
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
  forgetTree();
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

export function renderEmpty(): void {
  const root = state.root;
  if (!root) return;
  forgetTree();
  const summary = root.summary;
  const differences = differenceCount(summary);
  els.main.innerHTML =
    differences === 0
      ? `<section class="empty"><div class="big" aria-hidden="true">✓</div>` +
        `<h2>The folders match</h2>` +
        `<p>${escapeHtml(`${formatCount(summary.same)} identical items · ${formatBytes(root.left?.size)}`)}</p>` +
        `</section>`
      : `<section class="empty"><h2>Nothing matches the filter</h2>` +
        `<p>${escapeHtml(`Turn on more of the filters above to see the ${formatCount(differences)} differences.`)}</p>` +
        `</section>`;
}

// ---------- the difference tree ----------

/**
 * Rows beyond the viewport kept in the document on either side, so ordinary scrolling finds them drawn
 * before the scroll event lets the window move.
 */
export const OVERSCAN_ROWS = 40;
/** How close the viewport may come to an edge of the drawn window before the window moves. */
const WINDOW_SLACK_ROWS = 10;
/** Rows taken as visible when the tree body has no layout to measure (hidden, or a test document). */
export const UNMEASURED_VISIBLE_ROWS = 30;
/** The row height the style sheet sets, for a document that has no style sheet applied. */
const DEFAULT_ROW_HEIGHT = 28;

/**
 * The full row list behind the tree now in the document; only the rows windowFirst to windowLast
 * (exclusive) have elements, and windowClasses holds their class lists, so a render that changes only
 * marks can patch them.
 */
let renderedRows: TreeRow[] = [];
let windowFirst = 0;
let windowLast = 0;
let windowClasses: string[] = [];
let cachedRowHeight = 0;
/**
 * The tree body's scroll offset, kept while another view stands in for the tree, so comparing the same
 * pair again comes back where the user was.
 */
let treeScrollTop = 0;
/** An offset the page set itself: its scroll event is not the user's and must not close the menu. */
let ownScrollTop = -1;
/** When the last `children` answer arrived (performance.now()), until the render that shows it. */
let pageArrivedAt: number | null = null;

function forgetTree(): void {
  renderedRows = [];
  windowFirst = 0;
  windowLast = 0;
  windowClasses = [];
}

/**
 * Every row is one height, so positions are arithmetic; the style sheet owns the value and it is read
 * once, since reading computed style per row or per scroll would force style work.
 */
export function rowHeight(): number {
  if (cachedRowHeight === 0) {
    const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--row-height"));
    cachedRowHeight = value > 0 ? value : DEFAULT_ROW_HEIGHT;
  }
  return cachedRowHeight;
}

function currentTree(): HTMLElement | null {
  const tree = els.main.firstElementChild;
  return tree instanceof HTMLElement && tree.classList.contains("tree") ? tree : null;
}

function treeBody(tree: HTMLElement | null): HTMLElement | null {
  return tree?.querySelector<HTMLElement>(".tree-body") ?? null;
}

function rowBlock(body: HTMLElement | null): HTMLElement | null {
  const block = body?.firstElementChild;
  return block instanceof HTMLElement ? block : null;
}

interface Viewport {
  top: number;
  height: number;
}

/**
 * The part of the row list the user sees, in pixels. Without layout the offset the page last knew
 * stands in for the element's, and a fixed number of rows for its height, so the window stays bounded.
 * The offset is clamped because a list that shrank leaves the old offset past its end until the engine
 * clamps it on its own, and rows must be drawn for the place the user will actually see.
 */
function viewport(body: HTMLElement, top: number, count: number): Viewport {
  const measured = body.clientHeight;
  const height = measured > 0 ? measured : UNMEASURED_VISIBLE_ROWS * rowHeight();
  return { top: Math.max(0, Math.min(top, count * rowHeight() - height)), height };
}

function scrollOffset(body: HTMLElement | null): number {
  return body && body.clientHeight > 0 ? body.scrollTop : treeScrollTop;
}

function bodyViewport(body: HTMLElement, count: number): Viewport {
  return viewport(body, scrollOffset(body), count);
}

/** First and one-past-last row index that the viewport touches. */
function visibleRange(view: Viewport, count: number): [number, number] {
  const height = rowHeight();
  const first = Math.min(count, Math.floor(view.top / height));
  return [first, Math.min(count, Math.max(first + 1, Math.ceil((view.top + view.height) / height)))];
}

function rowClass(row: Extract<TreeRow, { kind: "node" }>): string {
  const node = row.node;
  const selection = state.selection;
  let classes = `row st-${node.status}`;
  if (selection.keys.has(node.relPath)) classes += " selected";
  if (selection.cursor === node.relPath) classes += " cursor";
  if (row.loading) classes += " loading";
  if (node.error) classes += " st-error";
  return classes;
}

function sizeCell(node: DiffNode, side: Side): string {
  const meta = metaOn(node, side);
  return meta
    ? `<div role="gridcell" class="num cell-${side}" data-cell="${side}">${escapeHtml(formatBytes(meta.size))}</div>`
    : `<div role="gridcell" class="num missing cell-${side}" data-cell="${side}">—</div>`;
}

function dateCell(node: DiffNode, side: Side): string {
  const meta = metaOn(node, side);
  if (!meta) return `<div role="gridcell" class="num missing cell-${side}" data-cell="${side}"></div>`;
  const newer = node.newer === side ? " newer" : "";
  return (
    `<div role="gridcell" class="num date cell-${side}${newer}" data-cell="${side}">` +
    `${escapeHtml(formatDate(meta.modified))}</div>`
  );
}

export function renderRow(row: TreeRow, index: number, classes?: string): string {
  if (row.kind === "more") {
    return (
      `<div role="row" class="row row-more" aria-rowindex="${index + 2}" aria-level="${row.depth + 1}">` +
      `<div role="gridcell" class="name" style="--depth:${row.depth}">` +
      `<span class="twisty" aria-hidden="true"></span>` +
      `<span class="label">${escapeHtml(`${formatCount(row.count)} more items not shown`)}</span></div></div>`
    );
  }
  const node = row.node;
  const key = escapeHtml(node.relPath);
  const selected = state.selection.keys.has(node.relPath);
  const expanded = node.hasChildren ? ` aria-expanded="${row.expanded}"` : "";
  const twisty = node.hasChildren
    ? `<span class="twisty" aria-hidden="true" data-toggle>${row.expanded ? "▾" : "▸"}</span>`
    : `<span class="twisty" aria-hidden="true"></span>`;
  return (
    `<div role="row" id="row-${index}" class="${classes ?? rowClass(row)}" data-index="${index}" ` +
    `data-key="${key}" aria-rowindex="${index + 2}" aria-level="${row.depth + 1}" ` +
    `aria-selected="${selected}"${expanded} title="${key}">` +
    `<div role="gridcell" class="name" style="--depth:${row.depth}">${twisty}` +
    `<span class="ico ${isFolderItem(node) ? "ico-dir" : "ico-file"}" aria-hidden="true"></span>` +
    `<span class="label">${escapeHtml(node.name)}</span></div>` +
    sizeCell(node, "left") +
    dateCell(node, "left") +
    `<div role="gridcell" class="status-pill"><span class="mark" aria-hidden="true">` +
    `${escapeHtml(STATUS_MARKS[node.status] ?? "")}</span>${escapeHtml(statusLabel(node))}</div>` +
    sizeCell(node, "right") +
    dateCell(node, "right") +
    `</div>`
  );
}

// Row indexes count from the header row, which is row 1 for assistive technology.
const TREE_HEAD =
  `<div class="row head" role="row" aria-rowindex="1">` +
  `<div role="columnheader">Name</div>` +
  `<div role="columnheader" class="num col-left">Left size</div>` +
  `<div role="columnheader" class="num col-left">Left modified</div>` +
  `<div role="columnheader" class="status-pill">Status</div>` +
  `<div role="columnheader" class="num col-right">Right size</div>` +
  `<div role="columnheader" class="num col-right">Right modified</div>` +
  `</div>`;

/** Rows that differ only in selection and cursor marks can keep their elements. */
function sameShape(a: readonly TreeRow[], b: readonly TreeRow[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.kind === "node") {
      if (y.kind !== "node" || x.node !== y.node || x.expanded !== y.expanded || x.loading !== y.loading) {
        return false;
      }
      if (x.depth !== y.depth) return false;
    } else if (y.kind !== "more" || x.count !== y.count || x.depth !== y.depth) {
      return false;
    }
  }
  return true;
}

/** The cursor row's id while it has an element; a reference to a missing element would mislead. */
function activeDescendant(): string {
  const index = cursorIndex();
  return index < windowFirst || index >= windowLast ? "" : `row-${index}`;
}

/** Draws the rows first to last (exclusive) of the rendered list into the row block. */
function fillWindow(tree: HTMLElement, block: HTMLElement, first: number, last: number): void {
  const rows = renderedRows;
  const classes: string[] = new Array<string>(last - first);
  const parts: string[] = new Array<string>(last - first);
  for (let i = first; i < last; i += 1) {
    const row = rows[i]!;
    if (row.kind === "node") classes[i - first] = rowClass(row);
    parts[i - first] = renderRow(row, i, classes[i - first]);
  }
  block.style.paddingTop = `${first * rowHeight()}px`;
  block.innerHTML = parts.join("");
  windowFirst = first;
  windowLast = last;
  windowClasses = classes;
  tree.setAttribute("aria-activedescendant", activeDescendant());
}

function windowAround(view: Viewport, count: number): [number, number] {
  const [first, last] = visibleRange(view, count);
  return [Math.max(0, first - OVERSCAN_ROWS), Math.min(count, last + OVERSCAN_ROWS)];
}

/** Moves the drawn window when the viewport has come near or past one of its edges. */
function followViewport(): void {
  const tree = currentTree();
  const body = treeBody(tree);
  const block = rowBlock(body);
  if (!tree || !body || !block) return;
  const count = renderedRows.length;
  const view = bodyViewport(body, count);
  const [first, last] = visibleRange(view, count);
  const roomAbove = windowFirst === 0 || first - WINDOW_SLACK_ROWS >= windowFirst;
  const roomBelow = windowLast === count || last + WINDOW_SLACK_ROWS <= windowLast;
  if (roomAbove && roomBelow) return;
  fillWindow(tree, block, ...windowAround(view, count));
}

function recordRenderTime(): void {
  if (pageArrivedAt === null) return;
  const arrived = pageArrivedAt;
  pageArrivedAt = null;
  const inDocument = performance.now() - arrived;
  // Read by the end-to-end journeys; not enumerable, so it stays out of the way of anything that lists
  // the window's properties.
  Object.defineProperty(window, "__foldmatchLastRenderMs", {
    value: inDocument,
    writable: true,
    configurable: true,
    enumerable: false,
  });
  requestAnimationFrame(() =>
    setTimeout(() => {
      Object.defineProperty(window, "__foldmatchLastPaintMs", {
        value: performance.now() - arrived,
        writable: true,
        configurable: true,
        enumerable: false,
      });
    }, 0),
  );
}

export function renderTree(): void {
  // The progress view owns the central area while a comparison runs; a page arriving late must not
  // replace it.
  if (!state.root || state.comparing) return;
  state.rows = buildRows(state.pages, state.expanded);
  const rows = state.rows;
  if (!rows.some((row) => row.kind === "node") && state.pages.has("")) {
    renderEmpty();
    recordRenderTime();
    return;
  }

  const oldTree = currentTree();
  const oldBody = treeBody(oldTree);
  const hadFocus = oldTree !== null && document.activeElement === oldTree;
  const sideClass = `tree side-${state.side}`;

  if (oldTree && oldBody && sameShape(renderedRows, rows)) {
    // Selection, cursor and side changes touch a few rows: patch the drawn ones instead of rebuilding.
    const elements = rowBlock(oldBody)?.children;
    for (let i = windowFirst; i < windowLast; i += 1) {
      const row = rows[i]!;
      if (row.kind !== "node") continue;
      const classes = rowClass(row);
      if (classes === windowClasses[i - windowFirst]) continue;
      const element = elements?.[i - windowFirst];
      if (!element) continue;
      element.className = classes;
      element.setAttribute("aria-selected", String(state.selection.keys.has(row.node.relPath)));
      windowClasses[i - windowFirst] = classes;
    }
    renderedRows = rows;
    oldTree.className = sideClass;
    oldTree.setAttribute("aria-activedescendant", activeDescendant());
    recordRenderTime();
    return;
  }

  const previousTop = scrollOffset(oldBody);
  renderedRows = rows;
  els.main.innerHTML =
    `<div class="${sideClass}" role="treegrid" aria-label="Folder differences" aria-multiselectable="true" ` +
    `aria-rowcount="${rows.length + 1}" tabindex="0">${TREE_HEAD}` +
    `<div class="tree-body"><div class="tree-rows" role="rowgroup" ` +
    `style="height:${rows.length * rowHeight()}px"></div></div></div>`;

  const tree = currentTree()!;
  const body = treeBody(tree)!;
  // Measuring the new, still empty body costs little and is exact, unlike guessing from the old one.
  const view = viewport(body, previousTop, rows.length);
  const scrollTop = view.top;
  fillWindow(tree, rowBlock(body)!, ...windowAround(view, rows.length));
  treeScrollTop = scrollTop;
  if (scrollTop > 0) {
    ownScrollTop = scrollTop;
    body.scrollTop = scrollTop;
  }
  if (hadFocus) tree.focus({ preventScroll: true });
  recordRenderTime();
}

export function focusTree(): void {
  currentTree()?.focus({ preventScroll: true });
}

/** Scrolls the cursor's row into view by the least movement and makes sure it is drawn. */
export function scrollToCursor(): void {
  const index = cursorIndex();
  const body = treeBody(currentTree());
  if (index < 0 || !body) return;
  const height = rowHeight();
  const view = bodyViewport(body, renderedRows.length);
  const rowTop = index * height;
  let top = view.top;
  if (rowTop < top) top = rowTop;
  else if (rowTop + height > top + view.height) top = rowTop + height - view.height;
  if (top !== view.top) {
    treeScrollTop = top;
    // The page moved it, not the user: an open menu anchored at the cursor stays.
    ownScrollTop = top;
    body.scrollTop = top;
  }
  followViewport();
}

/** Controls, status line, then the central view that fits the state. */
export function renderAll(): void {
  updateControls();
  updateStatus();
  if (state.comparing) renderProgress();
  else if (state.root) renderTree();
  else renderStart();
}

export function setSide(side: Side): void {
  if (side === state.side) return;
  state.side = side;
  renderTree();
  updateControls();
}

// ---------- loading pages ----------

/** Loads one folder's page into `pages`, which a newer `loadTree` may have replaced meanwhile. */
async function loadPageInto(pages: Map<string, ChildPage>, id: number, relPath: string): Promise<void> {
  const generation = state.generation;
  if (generation === null || pages.has(relPath)) return;
  try {
    const page = await api.children(generation, id, state.filter);
    pageArrivedAt = performance.now();
    if (state.pages === pages && state.generation === generation) pages.set(relPath, page);
  } catch (error) {
    if (state.pages !== pages) return;
    state.expanded.delete(relPath);
    const message = errorMessage(error);
    if (message !== STALE) showToast(message, "error");
  }
}

export function loadPage(id: number, relPath: string): Promise<void> {
  return loadPageInto(state.pages, id, relPath);
}

export async function loadTree(root: DiffNode): Promise<void> {
  state.root = root;
  const pages = new Map<string, ChildPage>();
  state.pages = pages;
  await loadPageInto(pages, root.id, "");
  // One page at a time, parents before children, so the rows are complete when this returns.
  const queue = [""];
  for (let next = 0; next < queue.length; next += 1) {
    const page = pages.get(queue[next]!);
    if (!page) continue;
    for (const node of page.items) {
      if (state.pages !== pages) return;
      if (!node.hasChildren || !state.expanded.has(node.relPath)) continue;
      await loadPageInto(pages, node.id, node.relPath);
      queue.push(node.relPath);
    }
  }
  if (state.pages !== pages) return;
  state.rows = buildRows(pages, state.expanded);
  state.selection = pruneSelection(state.selection, rowKeys(state.rows));
}

export async function toggleExpand(node: DiffNode, open?: boolean): Promise<void> {
  const opening = open ?? !state.expanded.has(node.relPath);
  if (opening) {
    if (!node.hasChildren) return;
    state.expanded.add(node.relPath);
    renderTree();
    await loadPage(node.id, node.relPath);
  } else {
    state.expanded.delete(node.relPath);
  }
  renderTree();
  updateControls();
}

// ---------- compare flow ----------

export async function runCompare(): Promise<void> {
  if (state.comparing) return;
  const left = els.leftInput.value.trim();
  const right = els.rightInput.value.trim();
  if (left === "" || right === "") {
    showToast("Choose a left and a right folder first.", "error");
    (left === "" ? els.leftInput : els.rightInput).focus();
    return;
  }
  closeMenu(false);
  state.comparing = true;
  state.progress = null;
  savePrefs();
  renderAll();
  try {
    const result = await api.startCompare(left, right, currentMode(), els.ignoreInput.value);
    const samePair = result.leftRoot === state.leftRoot && result.rightRoot === state.rightRoot;
    state.generation = result.generation;
    state.leftRoot = result.leftRoot;
    state.rightRoot = result.rightRoot;
    if (!samePair) {
      state.expanded = new Set();
      state.selection = emptySelection();
      treeScrollTop = 0;
    }
    await loadTree(result.root);
    if (state.selection.cursor === null) {
      const first = nodeRows()[0];
      const key = first?.node.relPath;
      state.selection = key === undefined ? emptySelection() : { keys: new Set([key]), anchor: key, cursor: key };
    }
  } catch (error) {
    const message = errorMessage(error);
    if (message === CANCELLED) showToast("Comparison stopped.");
    else if (message === BUSY) showToast("Foldmatch is still busy with another task.", "error");
    else showToast(message, "error");
  } finally {
    state.comparing = false;
    renderAll();
    focusTree();
  }
}

export async function changeFilter(bit: number): Promise<void> {
  const next = state.filter ^ bit;
  if (next === 0) return;
  state.filter = next;
  savePrefs();
  if (state.root && isIdle()) await loadTree(state.root);
  renderAll();
}

// ---------- file-action flows ----------
// Entry points for the file actions that the toolbar, the item menu and the keys start. They do
// nothing until the actions themselves exist.

export async function revealCursor(): Promise<void> {}
export async function copySelection(): Promise<void> {}
export async function clipboardSelection(_cut: boolean): Promise<void> {}
export async function deleteSelection(_permanent: boolean): Promise<void> {}
export async function showProperties(): Promise<void> {}
export async function copyReport(): Promise<void> {}
export async function browseFolder(_side: Side): Promise<void> {}
export async function swapFolders(): Promise<void> {}

// ---------- selection ----------

function eventElement(event: Event): Element | null {
  return event.target instanceof Element ? event.target : null;
}

function nodeRowElement(event: Event): HTMLElement | null {
  return eventElement(event)?.closest<HTMLElement>(".tree-body .row[data-key]") ?? null;
}

/** Applies a pointer event on a node row to the selection; false when the row is no longer shown. */
export function selectFromPointer(event: MouseEvent, rightClick: boolean): boolean {
  const element = nodeRowElement(event);
  const key = element?.dataset.key;
  if (key === undefined) return false;
  const row = state.rows[Number(element?.dataset.index)];
  if (!row || row.kind !== "node" || row.node.relPath !== key) return false;

  const cell = eventElement(event)?.closest<HTMLElement>("[data-cell]");
  const cellSide = cell?.dataset.cell;
  if (cellSide === "left" || cellSide === "right") state.side = cellSide;

  if (rightClick && state.selection.keys.has(key)) {
    state.selection = { ...state.selection, cursor: key };
  } else {
    state.selection = selectKey(state.selection, rowKeys(state.rows), key, {
      shift: event.shiftKey,
      ctrl: event.ctrlKey,
    });
  }
  return true;
}

export function selectAll(): void {
  const keys = rowKeys(state.rows);
  state.selection = {
    keys: new Set(keys),
    anchor: keys[0] ?? null,
    cursor: state.selection.cursor ?? keys[0] ?? null,
  };
  renderTree();
  updateControls();
  updateStatus();
}

/** Moves the cursor for the key map, stepping over paging rows in the direction of travel. */
function moveTo(target: number, event: KeyboardEvent): void {
  const rows = state.rows;
  if (rows.length === 0) return;
  const step = target < cursorIndex() ? -1 : 1;
  let at = Math.max(0, Math.min(target, rows.length - 1));
  while (rows[at]?.kind === "more") at += step;
  const row = rows[at];
  if (!row || row.kind !== "node") return;
  const key = row.node.relPath;
  if (event.ctrlKey && !event.shiftKey) {
    state.selection = { ...state.selection, cursor: key };
  } else {
    state.selection = selectKey(state.selection, rowKeys(rows), key, { shift: event.shiftKey, ctrl: false });
  }
  renderTree();
  updateControls();
  updateStatus();
  focusTree();
  scrollToCursor();
}

function isTreeElement(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target === currentTree();
}

export function treeKeyDown(event: KeyboardEvent): void {
  if (!state.root || !isTreeElement(event.target)) return;
  const ctrl = event.ctrlKey && !event.altKey;
  const shift = event.shiftKey;
  const key = event.key;
  const letter = key.length === 1 ? key.toLowerCase() : "";
  const at = cursorIndex();
  const cursor = cursorNode();

  if (ctrl && !shift && letter === "c") void clipboardSelection(false);
  else if (ctrl && !shift && letter === "x") void clipboardSelection(true);
  else if (ctrl && !shift && letter === "a") selectAll();
  else if (ctrl && key === "ArrowLeft") setSide("left");
  else if (ctrl && key === "ArrowRight") setSide("right");
  else if (event.altKey && key === "Enter") void showProperties();
  else if (key === "ContextMenu" || (shift && key === "F10")) openMenuAtCursor();
  else if (key === "ArrowDown") moveTo(at + 1, event);
  else if (key === "ArrowUp") moveTo(at - 1, event);
  else if (key === "Home") moveTo(0, event);
  else if (key === "End") moveTo(state.rows.length - 1, event);
  else if (key === "PageDown") moveTo(at + PAGE_JUMP, event);
  else if (key === "PageUp") moveTo(at - PAGE_JUMP, event);
  else if (key === " ") {
    if (cursor) {
      state.selection = selectKey(state.selection, rowKeys(state.rows), cursor.relPath, {
        shift: false,
        ctrl: true,
      });
      renderTree();
      updateControls();
      updateStatus();
      focusTree();
    }
  } else if (key === "ArrowRight") {
    if (cursor?.hasChildren) {
      if (!state.expanded.has(cursor.relPath)) void toggleExpand(cursor, true);
      else moveTo(at + 1, event);
    }
  } else if (key === "ArrowLeft") {
    if (cursor) {
      if (cursor.hasChildren && state.expanded.has(cursor.relPath)) void toggleExpand(cursor, false);
      else {
        const parent = parentKey(cursor.relPath, pathSeparator);
        const index =
          parent === null
            ? -1
            : state.rows.findIndex((row) => row.kind === "node" && row.node.relPath === parent);
        if (index >= 0) moveTo(index, event);
      }
    }
  } else if (key === "Enter") void revealCursor();
  else if (key === "Delete") void deleteSelection(shift);
  else if (key === "F5") void runCompare();
  else if (key === "F6") void copySelection();
  else return;
  event.preventDefault();
}

// ---------- item menu ----------

function menuItems(): HTMLButtonElement[] {
  return [...els.itemMenu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
}

function enabledMenuItems(): HTMLButtonElement[] {
  return menuItems().filter((item) => !item.disabled);
}

export function isMenuOpen(): boolean {
  return !els.itemMenu.hidden;
}

export function updateMenu(): void {
  const selected = selectedNodes();
  const side = state.side;
  const targets = actionTargets(selected, side, pathSeparator).length > 0;
  const idle = isIdle();
  const cursor = cursorNode() !== null;
  const enabled: Record<string, boolean> = {
    reveal: cursor,
    "copy-across": copyPlan(selected, side, pathSeparator).copy > 0 && idle,
    cut: targets && idle,
    copy: targets,
    delete: targets && idle,
    "delete-permanent": targets && idle,
    "select-all": state.rows.length > 0,
    refresh: idle,
    properties: cursor,
  };
  for (const item of menuItems()) {
    item.disabled = !enabled[item.dataset.action ?? ""];
    if (item.dataset.action === "copy-across" && item.firstChild?.nodeType === Node.TEXT_NODE) {
      item.firstChild.textContent = `Copy to ${otherSide(side)}`;
    }
  }
  updateControls();
}

/** Opens the item menu at a point in CSS pixels of the window. */
export function openMenu(x: number, y: number): void {
  if (!cursorNode()) return;
  updateMenu();
  const menu = els.itemMenu;
  menu.hidden = false;
  const size = menu.getBoundingClientRect();
  const place = placeMenu(x, y, size.width, size.height, window.innerWidth, window.innerHeight);
  menu.style.left = `${place.left}px`;
  menu.style.top = `${place.top}px`;
  enabledMenuItems()[0]?.focus();
}

export function openMenuAtCursor(): void {
  const index = cursorIndex();
  // The cursor may have been scrolled out of the drawn window; bring it back before anchoring at it.
  scrollToCursor();
  const row = index < 0 ? null : document.getElementById(`row-${index}`);
  if (!row) return;
  const rect = row.getBoundingClientRect();
  openMenu(rect.left + 40, rect.bottom);
}

export function closeMenu(focus: boolean): void {
  if (els.itemMenu.hidden) return;
  els.itemMenu.hidden = true;
  if (focus) focusTree();
}

export function runMenuAction(action: string): void {
  switch (action) {
    case "reveal":
      void revealCursor();
      break;
    case "copy-across":
      void copySelection();
      break;
    case "cut":
      void clipboardSelection(true);
      break;
    case "copy":
      void clipboardSelection(false);
      break;
    case "delete":
      void deleteSelection(false);
      break;
    case "delete-permanent":
      void deleteSelection(true);
      break;
    case "select-all":
      selectAll();
      break;
    case "refresh":
      void runCompare();
      break;
    case "properties":
      void showProperties();
      break;
  }
}

export function menuKeyDown(event: KeyboardEvent): void {
  const items = enabledMenuItems();
  const n = items.length;
  const p = items.indexOf(document.activeElement as HTMLButtonElement);
  switch (event.key) {
    case "ArrowDown":
      if (n > 0) items[(p + 1 + n) % n]?.focus();
      break;
    case "ArrowUp":
      // From outside the items (a side button sits above them) ↑ wraps to the last item.
      if (n > 0) items[p < 0 ? n - 1 : (p - 1 + n) % n]?.focus();
      break;
    case "ArrowLeft":
      setSide("left");
      updateMenu();
      break;
    case "ArrowRight":
      setSide("right");
      updateMenu();
      break;
    case "Home":
      items[0]?.focus();
      break;
    case "End":
      items[n - 1]?.focus();
      break;
    case "Escape":
    case "Tab":
      closeMenu(true);
      break;
    default:
      return;
  }
  event.preventDefault();
}

// ---------- pointer handling in the central area ----------

function centralClick(event: MouseEvent): void {
  const target = eventElement(event);
  if (!target) return;
  const pane = target.closest<HTMLElement>("[data-pick]");
  if (pane) {
    const side = pane.dataset.pick;
    if (side === "left" || side === "right") void browseFolder(side);
    return;
  }
  const rowElement = nodeRowElement(event);
  if (!rowElement) return;
  if (target.closest("[data-toggle]")) {
    const row = state.rows[Number(rowElement.dataset.index)];
    if (row?.kind === "node" && row.node.relPath === rowElement.dataset.key) void toggleExpand(row.node);
    return;
  }
  if (!selectFromPointer(event, false)) return;
  renderTree();
  updateControls();
  updateStatus();
  focusTree();
}

function centralContextMenu(event: MouseEvent): void {
  if (!nodeRowElement(event)) return;
  event.preventDefault();
  if (!selectFromPointer(event, true)) return;
  renderTree();
  updateStatus();
  openMenu(event.clientX, event.clientY);
}

function centralDoubleClick(event: MouseEvent): void {
  const target = eventElement(event);
  if (!nodeRowElement(event) || target?.closest("[data-toggle]")) return;
  const cursor = cursorNode();
  if (!cursor) return;
  if (cursor.hasChildren) void toggleExpand(cursor);
  else void revealCursor();
}

function centralScroll(event: Event): void {
  const target = event.target;
  if (target instanceof HTMLElement && target.classList.contains("tree-body")) {
    treeScrollTop = target.scrollTop;
    followViewport();
    if (target.scrollTop === ownScrollTop) {
      ownScrollTop = -1;
      return;
    }
  }
  closeMenu(false);
}

function sideButtonClick(event: MouseEvent): void {
  const side = eventElement(event)?.closest<HTMLElement>("[data-side]")?.dataset.side;
  if (side !== "left" && side !== "right") return;
  setSide(side);
  if (isMenuOpen()) updateMenu();
}

function isTextField(target: EventTarget | null): boolean {
  return (
    (target instanceof HTMLInputElement && (target.type === "text" || target.type === "search")) ||
    target instanceof HTMLTextAreaElement
  );
}

// ---------- drag and drop ----------

// Placeholder until the drop flow exists: events arrive and are ignored.
function handleDragEvent(_info: DragInfo): void {}

export async function setupDragDrop(): Promise<void> {
  await onDragDrop(handleDragEvent);
}

// ---------- start-up ----------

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

document.querySelector<HTMLElement>(".toolbar .chips")?.addEventListener("click", (event) => {
  const bit = Number(eventElement(event)?.closest<HTMLElement>("[data-filter]")?.dataset.filter);
  if (Number.isInteger(bit) && bit > 0) void changeFilter(bit);
});
document.querySelector<HTMLElement>(".toolbar .segmented")?.addEventListener("click", sideButtonClick);

els.revealBtn.addEventListener("click", () => void revealCursor());
els.copyAcrossBtn.addEventListener("click", () => void copySelection());
els.deleteBtn.addEventListener("click", (event) => void deleteSelection(event.shiftKey));
els.reportBtn.addEventListener("click", () => void copyReport());
els.leftBrowse.addEventListener("click", () => void browseFolder("left"));
els.rightBrowse.addEventListener("click", () => void browseFolder("right"));
els.swapBtn.addEventListener("click", () => void swapFolders());

els.main.addEventListener("click", centralClick);
els.main.addEventListener("contextmenu", centralContextMenu);
els.main.addEventListener("dblclick", centralDoubleClick);
els.main.addEventListener("keydown", treeKeyDown);
// Scroll events do not bubble; catching them on the way down also sees the tree body's own scrolling.
els.main.addEventListener("scroll", centralScroll, { capture: true });

els.itemMenu.addEventListener("click", (event) => {
  const target = eventElement(event);
  if (target?.closest(".menu-side")) {
    sideButtonClick(event);
    return;
  }
  const item = target?.closest<HTMLButtonElement>('[role="menuitem"]');
  if (!item || item.disabled) return;
  closeMenu(true);
  runMenuAction(item.dataset.action ?? "");
});
els.itemMenu.addEventListener("keydown", menuKeyDown);

document.addEventListener("contextmenu", (event) => {
  if (!isTextField(event.target)) event.preventDefault();
});
document.addEventListener("pointerdown", (event) => {
  if (isMenuOpen() && !(event.target instanceof Node && els.itemMenu.contains(event.target))) closeMenu(false);
});
document.addEventListener("keydown", (event) => {
  if (event.key !== "F5" || isTreeElement(event.target)) return;
  event.preventDefault();
  if (isIdle()) void runCompare();
});
window.addEventListener("blur", () => closeMenu(false));
window.addEventListener("resize", () => {
  closeMenu(false);
  followViewport();
});

export const started: Promise<void> = startUp().catch((error: unknown) => {
  console.error("Foldmatch: start-up failed", error);
});
