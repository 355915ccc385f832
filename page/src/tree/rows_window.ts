// Which rows of the tree have elements, and the scroll arithmetic behind it. Every row is one height,
// so positions are products; all lengths here are CSS pixels.

import type { TreeRow } from "./tree_rows";

/**
 * Rows beyond the viewport kept in the document on either side, so ordinary scrolling finds them drawn
 * before the scroll event lets the window move.
 */
export const OVERSCAN_ROWS = 40;
/** How close the viewport may come to an edge of the drawn window before the window moves. */
export const WINDOW_SLACK_ROWS = 10;
/** Rows taken as visible when the tree body has no layout to measure (hidden, or a test document). */
export const UNMEASURED_VISIBLE_ROWS = 30;
/** The row height the style sheet sets, for a document that has no style sheet applied. */
export const DEFAULT_ROW_HEIGHT = 28;

export interface Viewport {
  top: number;
  height: number;
}

/** First and one-past-last row index. */
export type RowRange = readonly [number, number];

/**
 * The part of the row list the user sees. Without layout (`measuredHeight` 0) a fixed number of rows
 * stands in for the height, so the window stays bounded. The offset is clamped because a list that
 * shrank leaves the old offset past its end until the engine clamps it on its own, and rows must be
 * drawn for the place the user will actually see.
 */
export function viewport(measuredHeight: number, top: number, count: number, rowHeight: number): Viewport {
  const height = measuredHeight > 0 ? measuredHeight : UNMEASURED_VISIBLE_ROWS * rowHeight;
  return { top: Math.max(0, Math.min(top, count * rowHeight - height)), height };
}

/** The rows the viewport touches; at least one while there are rows. */
export function visibleRange(view: Viewport, count: number, rowHeight: number): RowRange {
  const first = Math.min(count, Math.floor(view.top / rowHeight));
  return [first, Math.min(count, Math.max(first + 1, Math.ceil((view.top + view.height) / rowHeight)))];
}

/** The rows to draw for a viewport: the visible ones and an overscan on either side. */
export function windowAround(view: Viewport, count: number, rowHeight: number): RowRange {
  const [first, last] = visibleRange(view, count, rowHeight);
  return [Math.max(0, first - OVERSCAN_ROWS), Math.min(count, last + OVERSCAN_ROWS)];
}

/** Whether the drawn window must move: the viewport came within the slack of an edge that is not the list's. */
export function windowMustMove(drawn: RowRange, view: Viewport, count: number, rowHeight: number): boolean {
  const [first, last] = visibleRange(view, count, rowHeight);
  const roomAbove = drawn[0] === 0 || first - WINDOW_SLACK_ROWS >= drawn[0];
  const roomBelow = drawn[1] === count || last + WINDOW_SLACK_ROWS <= drawn[1];
  return !(roomAbove && roomBelow);
}

/** The scroll offset that shows row `index` whole by the least movement. */
export function scrollTopFor(index: number, view: Viewport, rowHeight: number): number {
  const rowTop = index * rowHeight;
  if (rowTop < view.top) return rowTop;
  if (rowTop + rowHeight > view.top + view.height) return rowTop + rowHeight - view.height;
  return view.top;
}

/** Rows that differ only in selection and cursor marks can keep their elements. */
export function sameShape(a: readonly TreeRow[], b: readonly TreeRow[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.kind === "node") {
      if (
        y.kind !== "node" ||
        x.node !== y.node ||
        x.expanded !== y.expanded ||
        x.loading !== y.loading ||
        x.depth !== y.depth
      ) {
        return false;
      }
    } else if (y.kind !== "more" || x.count !== y.count || x.depth !== y.depth) {
      return false;
    }
  }
  return true;
}
