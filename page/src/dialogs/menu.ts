// The item menu: a small menu of its own in place of the webview's, opened on a row and closed by
// anything that moves the user's attention elsewhere.

import { copyAcrossMenuLabel, isMenuAction, menuEnabled, type MenuAction } from "../actions/enabling";
import { commandFor, MENU_KEYMAP, menuFocusIndex } from "../keymap";
import { cursorNode, type PageState } from "../state";
import type { Side } from "../types";
import { placeMenu } from "./placement";
import { clickedSide, eventElement } from "../ui/elements";

export interface MenuHooks {
  setSide(side: Side): void;
  focusTree(): void;
}

/** What the menu's own listeners ask of the page. */
export interface MenuWiring {
  /** A side button in the menu was clicked. */
  chooseSide(side: Side): void;
  /** An enabled item was chosen; the menu has closed by then. */
  run(action: MenuAction): void;
}

export class ItemMenu {
  constructor(
    private readonly m_menu: HTMLElement,
    private readonly m_window: Window,
    private readonly m_state: PageState,
    private readonly m_hooks: MenuHooks,
  ) {}

  /**
   * Wires the menu's listeners: its items and keys, and the clicks, window changes and losses of focus
   * that close it. Returns the function that removes them.
   */
  wire(wiring: MenuWiring): () => void {
    const abort = new AbortController();
    const signal = abort.signal;
    const menu = this.m_menu;
    const win = this.m_window;
    menu.addEventListener(
      "click",
      (event) => {
        const target = eventElement(event);
        if (target?.closest(".menu-side")) {
          const side = clickedSide(event);
          if (side) wiring.chooseSide(side);
          return;
        }
        const action = this.chosen(target);
        if (action === null) return;
        this.close(true);
        wiring.run(action);
      },
      { signal },
    );
    menu.addEventListener("keydown", (event) => this.keyDown(event), { signal });
    // The mark follows the focus however it moved (keys, Tab, a click that focused an item).
    menu.addEventListener("focusin", (event) => this.markCurrent(event.target), { signal });
    menu.ownerDocument.addEventListener(
      "pointerdown",
      (event) => {
        if (this.isOpen() && !this.contains(event.target)) this.close(false);
      },
      { signal },
    );
    win.addEventListener("blur", () => this.close(false), { signal });
    win.addEventListener("resize", () => this.close(false), { signal });
    return () => abort.abort();
  }

  isOpen(): boolean {
    return !this.m_menu.hidden;
  }

  contains(target: EventTarget | null): boolean {
    return target instanceof Node && this.m_menu.contains(target);
  }

  /** Enables the items for the state and names the side the copy goes to. */
  update(): void {
    const enabled = menuEnabled(this.m_state);
    for (const item of this.items()) {
      const action = item.dataset.action;
      item.disabled = !(isMenuAction(action) && enabled[action]);
      if (action === "copy-across" && item.firstChild?.nodeType === Node.TEXT_NODE) {
        item.firstChild.textContent = copyAcrossMenuLabel(this.m_state.side);
      }
    }
  }

  /** Opens at a point in CSS pixels of the window; not without a cursor item. */
  open(x: number, y: number): void {
    if (!cursorNode(this.m_state)) return;
    this.update();
    const menu = this.m_menu;
    menu.hidden = false;
    const size = menu.getBoundingClientRect();
    const place = placeMenu(x, y, size.width, size.height, this.m_window.innerWidth, this.m_window.innerHeight);
    menu.style.left = `${place.left}px`;
    menu.style.top = `${place.top}px`;
    this.focusItem(this.enabledItems()[0]);
  }

  /** Opens below the row, a little in from its left edge. */
  openAt(row: HTMLElement): void {
    const rect = row.getBoundingClientRect();
    this.open(rect.left + 40, rect.bottom);
  }

  close(focusTree: boolean): void {
    if (this.m_menu.hidden) return;
    this.m_menu.hidden = true;
    this.markCurrent(null);
    if (focusTree) this.m_hooks.focusTree();
  }

  /** The enabled item a click chose, if any. */
  chosen(target: Element | null): MenuAction | null {
    const item = target?.closest<HTMLButtonElement>('[role="menuitem"]');
    if (!item || item.disabled) return null;
    const action = item.dataset.action;
    return isMenuAction(action) ? action : null;
  }

  keyDown(event: KeyboardEvent): void {
    const command = commandFor(MENU_KEYMAP, event);
    if (command === null) return;
    const items = this.enabledItems();
    const focused = this.m_menu.ownerDocument.activeElement;
    switch (command) {
      case "sideLeft":
      case "sideRight":
        this.m_hooks.setSide(command === "sideLeft" ? "left" : "right");
        this.update();
        break;
      case "close":
        this.close(true);
        break;
      default: {
        const at = items.findIndex((item) => item === focused);
        const next = menuFocusIndex(command, at, items.length);
        if (next !== null) this.focusItem(items[next]);
      }
    }
    event.preventDefault();
  }

  /** Gives an item the focus and the visible mark of the item the keys are on. */
  private focusItem(item: HTMLButtonElement | undefined): void {
    this.markCurrent(item ?? null);
    item?.focus();
  }

  /** Marks `target` when it is one of the items, and no other. */
  private markCurrent(target: EventTarget | null): void {
    for (const item of this.items()) item.classList.toggle("current", item === target);
  }

  private items(): HTMLButtonElement[] {
    return [...this.m_menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
  }

  private enabledItems(): HTMLButtonElement[] {
    return this.items().filter((item) => !item.disabled);
  }
}
