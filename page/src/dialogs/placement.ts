// Where the item menu and the tooltips go inside the window. Pure.

/** Pixels the item menu keeps from every edge of the window. */
export const MENU_MARGIN = 4;

function placeOnAxis(point: number, size: number, viewport: number): number {
  const start = point + size > viewport - MENU_MARGIN ? point - size : point;
  // The lower bound wins when the menu is larger than the viewport: its start stays reachable.
  return Math.max(MENU_MARGIN, Math.min(start, viewport - size - MENU_MARGIN));
}

export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  return { left: placeOnAxis(x, width, viewportWidth), top: placeOnAxis(y, height, viewportHeight) };
}

/** How far below the pointer a tooltip starts, clear of the pointer's own image. */
export const TOOLTIP_BELOW = 20;
/** How far above the pointer a tooltip ends when there is no room below. */
export const TOOLTIP_ABOVE = 8;

/**
 * Where a tooltip of the given size goes for a pointer at (x, y): below and to the right of it, above
 * it when there is no room below, and always inside the window, `MENU_MARGIN` from its edges.
 */
export function placeTooltip(
  x: number,
  y: number,
  width: number,
  height: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  const below = y + TOOLTIP_BELOW;
  const top = below + height <= viewportHeight - MENU_MARGIN ? below : y - TOOLTIP_ABOVE - height;
  const clamp = (start: number, size: number, viewport: number) =>
    Math.max(MENU_MARGIN, Math.min(start, viewport - size - MENU_MARGIN));
  return { left: clamp(x, width, viewportWidth), top: clamp(top, height, viewportHeight) };
}
