// The central area: the start, progress and empty views, and the difference tree, of whose rows only a
// window near the viewport has elements. The one owner of #main's content and of the tree's scrolling.

import {
  ariaSort,
  emptyView,
  PROGRESS_FRAME,
  progressCounts,
  renderRow,
  rowClass,
  startView,
  treeClass,
  treeFrame,
} from "./markup";
import {
  DEFAULT_ROW_HEIGHT,
  sameShape,
  scrollTopFor,
  viewport,
  windowAround,
  windowMustMove,
  type RowRange,
  type Viewport,
} from "./rows_window";
import { cursorIndex, type PageState } from "../state";
import type { ProgressInfo, RecentPair, SortKey, SortOrder } from "../types";
import type { TreeRow } from "./tree_rows";
import { TEXTS } from "../texts";

/** The least time between two progress announcements, so a screen reader can finish each one. */
export const PROGRESS_ANNOUNCE_MS = 2000;
/** The spinner's positions in one turn. */
export const SPINNER_STEPS = 12;

export interface TreeViewOptions {
  /** Publish render times on the window for the end-to-end journeys (automation sessions only). */
  timing: boolean;
  now: () => number;
  /**
   * A paging row came into the drawn window because the user scrolled or moved the cursor near it: its
   * folder's next page is wanted. A redraw of the rows where they were asks nothing, so a load never
   * chains into the next by itself.
   */
  moreDrawn?: (parentPath: string) => void;
}

/** Shows `sort` on the drawn header, which a patched redraw keeps. */
function markSort(tree: HTMLElement, sort: SortOrder | null): void {
  for (const button of tree.querySelectorAll<HTMLElement>(".row.head [data-sort]")) {
    const header = button.parentElement;
    const order = ariaSort(sort, button.dataset.sort as SortKey);
    if (!header) continue;
    if (order) header.setAttribute("aria-sort", order);
    else header.removeAttribute("aria-sort");
  }
}

export class TreeView {
  /**
   * The full row list behind the tree now in the document; only the rows of `m_drawn` have elements,
   * and `m_classes` holds their class lists, so a render that changes only marks can patch them.
   */
  private m_rows: TreeRow[] = [];
  private m_drawn: RowRange = [0, 0];
  private m_classes: string[] = [];
  private m_rowHeight = 0;
  /**
   * The tree body's scroll offset, kept while another view stands in for the tree, so comparing the
   * same pair again comes back where the user was.
   */
  private m_scrollTop = 0;
  /** An offset the page set itself: its scroll event is not the user's and must not close the menu. */
  private m_ownScrollTop = -1;
  /** When the last `children` answer arrived, until the render that shows it (timing only). */
  private m_pageArrivedAt: number | null = null;
  private m_lastAnnounce = Number.NEGATIVE_INFINITY;
  private m_spinnerStep = 0;

  constructor(
    private readonly m_main: HTMLElement,
    private readonly m_window: Window & typeof globalThis,
    private readonly m_options: TreeViewOptions,
  ) {}

  /**
   * Every row is one height, so positions are arithmetic; the style sheet owns the value and it is read
   * once, since reading computed style per row or per scroll would force style work.
   */
  rowHeight(): number {
    if (this.m_rowHeight === 0) {
      const root = this.m_main.ownerDocument.documentElement;
      const value = parseFloat(this.m_window.getComputedStyle(root).getPropertyValue("--row-height"));
      this.m_rowHeight = value > 0 ? value : DEFAULT_ROW_HEIGHT;
    }
    return this.m_rowHeight;
  }

  tree(): HTMLElement | null {
    const tree = this.m_main.firstElementChild;
    return tree instanceof HTMLElement && tree.classList.contains("tree") ? tree : null;
  }

  isTree(target: EventTarget | null): boolean {
    return target instanceof HTMLElement && target === this.tree();
  }

  focus(): void {
    this.tree()?.focus({ preventScroll: true });
  }

  /** The element of row `index` while it is drawn. */
  rowElement(index: number): HTMLElement | null {
    if (index < this.m_drawn[0] || index >= this.m_drawn[1]) return null;
    const element = this.rowBlock(this.body(this.tree()))?.children[index - this.m_drawn[0]];
    return element instanceof HTMLElement ? element : null;
  }

  showStart(left: string, right: string, recent: readonly RecentPair[] = []): void {
    this.forgetTree();
    this.m_main.innerHTML = startView(left, right, recent);
  }

  /** Draws the progress frame once, then only rewrites its texts. */
  showProgress(progress: ProgressInfo | null): void {
    let section = this.m_main.firstElementChild;
    if (!(section instanceof HTMLElement) || !section.classList.contains("scanning")) {
      this.forgetTree();
      this.m_main.innerHTML = PROGRESS_FRAME;
      section = this.m_main.firstElementChild!;
      this.m_lastAnnounce = Number.NEGATIVE_INFINITY;
    }
    const counts = progressCounts(progress);
    const current = progress?.current ?? "";
    const countsLine = section.querySelector<HTMLElement>(".counts")!;
    const currentLine = section.querySelector<HTMLElement>(".current")!;
    if (countsLine.textContent !== counts) {
      countsLine.textContent = counts;
      // The spinner turns one step per report that moved the counts, not on a timer: an endless
      // animation repaints the window 60 times a second, a core taken from the walkers where there is
      // no GPU, and a comparison that stalls should look stalled.
      this.m_spinnerStep = (this.m_spinnerStep + 1) % SPINNER_STEPS;
      section.querySelector<HTMLElement>(".spinner")!.style.transform = `rotate(${(this.m_spinnerStep * 360) / SPINNER_STEPS}deg)`;
    }
    if (currentLine.textContent !== current) {
      currentLine.textContent = current;
      currentLine.title = current;
    }
    const now = this.m_options.now();
    if (now - this.m_lastAnnounce >= PROGRESS_ANNOUNCE_MS) {
      this.m_lastAnnounce = now;
      section.querySelector<HTMLElement>(".announce")!.textContent = TEXTS.progressAnnounce(counts);
    }
  }

  /** Draws the tree, or the empty view when the root page is loaded and shows no row. */
  render(state: PageState): void {
    const rows = state.rows;
    if (state.root && !rows.some((row) => row.kind === "node") && state.pages.has("")) {
      this.forgetTree();
      this.m_main.innerHTML = emptyView(state.root, state.pagesFind);
      this.recordRenderTime();
      return;
    }

    const oldTree = this.tree();
    const oldBody = this.body(oldTree);
    const hadFocus = oldTree !== null && this.m_main.ownerDocument.activeElement === oldTree;

    if (oldTree && oldBody && sameShape(this.m_rows, rows)) {
      // Selection, cursor and side changes touch a few rows: patch the drawn ones instead of rebuilding.
      const [first, last] = this.m_drawn;
      const elements = this.rowBlock(oldBody)?.children;
      for (let i = first; i < last; i += 1) {
        const row = rows[i]!;
        if (row.kind !== "node") continue;
        const classes = rowClass(row, state.selection);
        if (classes === this.m_classes[i - first]) continue;
        const element = elements?.[i - first];
        if (!element) continue;
        element.className = classes;
        element.setAttribute("aria-selected", String(state.selection.keys.has(row.node.relPath)));
        this.m_classes[i - first] = classes;
      }
      this.m_rows = rows;
      oldTree.className = treeClass(state.side);
      markSort(oldTree, state.sort);
      this.markActive(oldTree, state);
      this.recordRenderTime();
      return;
    }

    const previousTop = this.scrollOffset(oldBody);
    this.m_rows = rows;
    this.m_main.innerHTML = treeFrame(rows.length, state.side, this.rowHeight(), state.sort);
    const tree = this.tree()!;
    const body = this.body(tree)!;
    // Measuring the new, still empty body costs little and is exact, unlike guessing from the old one.
    const view = viewport(body.clientHeight, previousTop, rows.length, this.rowHeight());
    this.fill(tree, state, windowAround(view, rows.length, this.rowHeight()));
    this.m_scrollTop = view.top;
    if (view.top > 0) {
      this.m_ownScrollTop = view.top;
      body.scrollTop = view.top;
    }
    if (hadFocus) tree.focus({ preventScroll: true });
    this.recordRenderTime();
  }

  /** Scrolls the cursor's row into view by the least movement and makes sure it is drawn. */
  scrollToCursor(state: PageState): void {
    const index = cursorIndex(state);
    const body = this.body(this.tree());
    if (index < 0 || !body) return;
    const view = this.bodyViewport(body);
    const top = scrollTopFor(index, view, this.rowHeight());
    if (top !== view.top) {
      this.m_scrollTop = top;
      // The page moved it, not the user: an open menu anchored at the cursor stays.
      this.m_ownScrollTop = top;
      body.scrollTop = top;
    }
    this.follow(state);
  }

  /** Moves the drawn window when the viewport has come near or past one of its edges. */
  follow(state: PageState): void {
    const tree = this.tree();
    const body = this.body(tree);
    if (!tree || !body) return;
    const count = this.m_rows.length;
    const view = this.bodyViewport(body);
    if (windowMustMove(this.m_drawn, view, count, this.rowHeight())) {
      this.fill(tree, state, windowAround(view, count, this.rowHeight()), true);
    }
  }

  /**
   * Takes note of a scroll in the central area; true when the user scrolled (not the page itself), so
   * that an open menu should close.
   */
  scrolled(target: EventTarget | null, state: PageState): boolean {
    if (!(target instanceof HTMLElement && target.classList.contains("tree-body"))) return true;
    this.m_scrollTop = target.scrollTop;
    this.follow(state);
    if (target.scrollTop === this.m_ownScrollTop) {
      this.m_ownScrollTop = -1;
      return false;
    }
    return true;
  }

  forgetScroll(): void {
    this.m_scrollTop = 0;
  }

  pageArrived(): void {
    if (this.m_options.timing) this.m_pageArrivedAt = this.m_options.now();
  }

  private forgetTree(): void {
    this.m_rows = [];
    this.m_drawn = [0, 0];
    this.m_classes = [];
  }

  private body(tree: HTMLElement | null): HTMLElement | null {
    return tree?.querySelector<HTMLElement>(".tree-body") ?? null;
  }

  private rowBlock(body: HTMLElement | null): HTMLElement | null {
    const block = body?.firstElementChild;
    return block instanceof HTMLElement ? block : null;
  }

  /** Without layout the offset the page last knew stands in for the element's. */
  private scrollOffset(body: HTMLElement | null): number {
    return body && body.clientHeight > 0 ? body.scrollTop : this.m_scrollTop;
  }

  private bodyViewport(body: HTMLElement): Viewport {
    return viewport(body.clientHeight, this.scrollOffset(body), this.m_rows.length, this.rowHeight());
  }

  /** The cursor row's id while it has an element; no attribute at all while it has none. */
  private markActive(tree: HTMLElement, state: PageState): void {
    const index = cursorIndex(state);
    if (index < 0 || !this.rowElement(index)) tree.removeAttribute("aria-activedescendant");
    else tree.setAttribute("aria-activedescendant", `row-${index}`);
  }

  /** Draws the rows of `range` of the rendered list into the row block. */
  private fill(tree: HTMLElement, state: PageState, range: RowRange, moved = false): void {
    const [first, last] = range;
    const block = this.rowBlock(this.body(tree))!;
    const classes: string[] = new Array<string>(last - first);
    const parts: string[] = new Array<string>(last - first);
    for (let i = first; i < last; i += 1) {
      const row = this.m_rows[i]!;
      if (row.kind === "node") classes[i - first] = rowClass(row, state.selection);
      parts[i - first] = renderRow(row, i, state.selection, classes[i - first]);
    }
    block.style.paddingTop = `${first * this.rowHeight()}px`;
    block.innerHTML = parts.join("");
    this.m_drawn = range;
    this.m_classes = classes;
    this.markActive(tree, state);
    const moreDrawn = this.m_options.moreDrawn;
    if (moved && moreDrawn) {
      for (let i = first; i < last; i += 1) {
        const row = this.m_rows[i]!;
        if (row.kind === "more") moreDrawn(row.parentPath);
      }
    }
  }

  private recordRenderTime(): void {
    if (this.m_pageArrivedAt === null) return;
    const arrived = this.m_pageArrivedAt;
    this.m_pageArrivedAt = null;
    const win = this.m_window;
    // Read by the end-to-end journeys; not enumerable, so it stays out of the way of anything that
    // lists the window's properties.
    const publish = (name: string, value: number) =>
      Object.defineProperty(win, name, { value, writable: true, configurable: true, enumerable: false });
    publish("__foldmatchLastRenderMs", this.m_options.now() - arrived);
    win.requestAnimationFrame(() =>
      win.setTimeout(() => publish("__foldmatchLastPaintMs", this.m_options.now() - arrived), 0),
    );
  }
}
