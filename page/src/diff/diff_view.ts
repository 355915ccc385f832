// The file-differences view: two files side by side in place of the tree, of whose rows only a window
// near the viewport has elements, as in the tree. It owns #diff-view's content and its keys; the app
// decides when it shows and what Back returns to.

import {
  buildDiffRows,
  diffMessage,
  factsLine,
  foldText,
  nextChange,
  previousChange,
  type DiffCell,
  type DiffRow,
} from "./diff_rows";
import { escapeHtml } from "../format";
import { commandFor, DIFF_KEYMAP } from "../keymap";
import { viewport, windowAround, windowMustMove, type RowRange } from "../tree/rows_window";
import { TEXTS } from "../texts";
import type { FileDiff } from "../types";
import { eventElement } from "../ui/elements";

/** The row height the style sheet sets for the view, for a document that has no style sheet applied. */
export const DEFAULT_DIFF_ROW_HEIGHT = 20;
/** Rows left above a change the view jumps to, so its lead-in shows. */
const LEAD_ROWS = 3;

export interface DiffPaths {
  left: string;
  right: string;
}

export interface DiffViewHooks {
  /** Escape or Back: the tree takes the central area again. */
  back(): void;
  /**
   * The same item's answer with the whole files, for a fold whose lines the first answer left out;
   * null when it could not be had (the app has said why).
   */
  wholeFiles(): Promise<FileDiff | null>;
}

function cellHtml(cell: DiffCell | null, side: "left" | "right"): string {
  if (cell === null) {
    return `<span class="diff-ln" role="gridcell"></span><span class="diff-cell diff-empty" role="gridcell" data-side="${side}"></span>`;
  }
  const text = cell.spans
    .map((span) => (span.changed ? `<mark>${escapeHtml(span.text)}</mark>` : escapeHtml(span.text)))
    .join("");
  return (
    `<span class="diff-ln" role="gridcell">${cell.number}</span>` +
    `<span class="diff-cell" role="gridcell" data-side="${side}" data-kind="${cell.kind}">${text}</span>`
  );
}

export function diffRowHtml(row: DiffRow, index: number): string {
  const at = `role="row" aria-rowindex="${index + 1}" data-row="${index}"`;
  if (row.kind === "fold") {
    return (
      `<div class="diff-row diff-fold" ${at}><button type="button" class="diff-fold-btn" role="gridcell" ` +
      `data-fold="${row.key}" data-known="${row.known}" aria-colspan="4">${escapeHtml(foldText(row.count))}</button></div>`
    );
  }
  return `<div class="diff-row" ${at}>${cellHtml(row.left, "left")}${cellHtml(row.right, "right")}</div>`;
}

export class DiffView {
  private m_diff: FileDiff | null = null;
  private m_expanded = new Set<number>();
  private m_rows: DiffRow[] = [];
  private m_changes: number[] = [];
  private m_drawn: RowRange = [0, 0];
  /** The change row the keys last went to, or -1 before the first. */
  private m_at = -1;
  private m_rowHeight = 0;
  private m_loadingWhole = false;

  constructor(
    private readonly m_section: HTMLElement,
    private readonly m_window: Window & typeof globalThis,
    private readonly m_hooks: DiffViewHooks,
  ) {}

  isOpen(): boolean {
    return !this.m_section.hidden;
  }

  rowHeight(): number {
    if (this.m_rowHeight === 0) {
      const value = parseFloat(
        this.m_window.getComputedStyle(this.m_section.ownerDocument.documentElement).getPropertyValue("--diff-row-height"),
      );
      this.m_rowHeight = value > 0 ? value : DEFAULT_DIFF_ROW_HEIGHT;
    }
    return this.m_rowHeight;
  }

  body(): HTMLElement | null {
    return this.m_section.querySelector<HTMLElement>(".diff-body");
  }

  /** Shows an answer: the header, any sentence about it, and its first rows; focuses the lines. */
  show(paths: DiffPaths, diff: FileDiff): void {
    this.m_diff = diff;
    this.m_expanded = new Set();
    this.m_at = -1;
    const message = diffMessage(diff);
    const side = (which: "left" | "right") =>
      `<div class="diff-file" data-side="${which}"><span class="diff-path" title="${escapeHtml(paths[which])}">` +
      `${escapeHtml(paths[which])}</span><span class="diff-facts">${escapeHtml(factsLine(diff[which]))}</span></div>`;
    this.m_section.innerHTML =
      `<header class="diff-head">` +
      `<button type="button" class="btn btn-ghost diff-back" title="${TEXTS.diffBack}">← Back</button>` +
      `${side("left")}${side("right")}` +
      `<button type="button" class="btn btn-icon diff-prev" title="${TEXTS.diffPreviousTitle}" aria-label="${TEXTS.diffPrevious}">↑</button>` +
      `<button type="button" class="btn btn-icon diff-next" title="${TEXTS.diffNextTitle}" aria-label="${TEXTS.diffNext}">↓</button>` +
      `</header>` +
      (message === null ? "" : `<p class="diff-message" role="status">${escapeHtml(message)}</p>`) +
      `<div class="diff-body" role="grid" tabindex="0" aria-label="${TEXTS.diffLinesLabel}" aria-colcount="4">` +
      `<div class="diff-rows"><div class="diff-block"></div></div></div>`;
    this.m_section.hidden = false;
    this.rebuild();
    this.body()?.focus({ preventScroll: true });
  }

  hide(): void {
    this.m_section.hidden = true;
    this.m_section.innerHTML = "";
    this.m_diff = null;
    this.m_rows = [];
    this.m_changes = [];
    this.m_drawn = [0, 0];
  }

  /** Wires the view's clicks, keys and scrolling; returns the function that removes them. */
  wire(): () => void {
    const abort = new AbortController();
    const signal = abort.signal;
    this.m_section.addEventListener(
      "click",
      (event) => {
        const target = eventElement(event);
        if (target?.closest(".diff-back")) this.m_hooks.back();
        else if (target?.closest(".diff-next")) this.step(1);
        else if (target?.closest(".diff-prev")) this.step(-1);
        else {
          const fold = target?.closest<HTMLElement>("[data-fold]");
          if (fold) void this.unfold(Number(fold.dataset.fold), fold.dataset.known === "true");
        }
      },
      { signal },
    );
    this.m_section.addEventListener(
      "keydown",
      (event) => {
        const command = commandFor(DIFF_KEYMAP, event);
        if (command === null) return;
        event.preventDefault();
        event.stopPropagation();
        if (command === "back") this.m_hooks.back();
        else this.step(command === "nextChange" ? 1 : -1);
      },
      { signal },
    );
    // Scroll events do not bubble; capturing sees the body's, whichever answer drew it.
    this.m_section.addEventListener("scroll", () => this.follow(), { signal, capture: true });
    return () => abort.abort();
  }

  /** The rows of the current answer, for the journeys and tests that read what is drawn. */
  rowCount(): number {
    return this.m_rows.length;
  }

  /** Moves to the next (1) or previous (-1) run of changes, showing it near the top. */
  step(direction: 1 | -1): void {
    const to = direction === 1 ? nextChange(this.m_changes, this.m_at) : previousChange(this.m_changes, this.m_at);
    if (to === null) return;
    this.m_at = to;
    const body = this.body();
    if (body) body.scrollTop = Math.max(0, (to - LEAD_ROWS) * this.rowHeight());
    this.draw(true);
  }

  private async unfold(key: number, known: boolean): Promise<void> {
    if (!known) {
      if (this.m_loadingWhole) return;
      this.m_loadingWhole = true;
      try {
        const whole = await this.m_hooks.wholeFiles();
        if (whole === null || this.m_diff === null) return;
        this.m_diff = whole;
      } finally {
        this.m_loadingWhole = false;
      }
    }
    this.m_expanded.add(key);
    this.rebuild();
  }

  private rebuild(): void {
    if (this.m_diff === null) return;
    const built = buildDiffRows(this.m_diff, this.m_expanded);
    this.m_rows = built.rows;
    this.m_changes = built.changeStarts;
    const body = this.body();
    body?.setAttribute("aria-rowcount", String(this.m_rows.length));
    const rows = body?.querySelector<HTMLElement>(".diff-rows");
    if (rows) rows.style.height = `${this.m_rows.length * this.rowHeight()}px`;
    this.draw(true);
  }

  /** Moves the drawn window when the viewport came near its edge. */
  follow(): void {
    this.draw(false);
  }

  private draw(always: boolean): void {
    const body = this.body();
    const block = body?.querySelector<HTMLElement>(".diff-block");
    if (!body || !block) return;
    const height = this.rowHeight();
    const count = this.m_rows.length;
    const view = viewport(body.clientHeight, body.scrollTop, count, height);
    if (!always && !windowMustMove(this.m_drawn, view, count, height)) return;
    const [first, last] = windowAround(view, count, height);
    this.m_drawn = [first, last];
    let html = "";
    for (let index = first; index < last; index += 1) html += diffRowHtml(this.m_rows[index]!, index);
    block.style.transform = `translateY(${first * height}px)`;
    block.innerHTML = html;
    if (this.m_at >= first && this.m_at < last) {
      block.children[this.m_at - first]?.setAttribute("aria-current", "true");
    }
  }
}
