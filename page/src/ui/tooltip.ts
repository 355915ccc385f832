// The page's own tooltips. The desktop draws a title's tooltip where it likes, which can be outside the
// window (below the status line, past the right edge); this one stays inside it. While the pointer is
// over an element with a title, the title is held back in `data-tip`, so the desktop has none to show,
// and is given back when the pointer leaves.

import { placeTooltip } from "../dialogs/placement";

/** How long the pointer rests on an element before its tooltip shows. */
export const TOOLTIP_DELAY_MS = 600;

export class Tooltips {
  private readonly m_tip: HTMLElement;
  /** The element whose title is held back while the pointer is over it. */
  private m_held: HTMLElement | null = null;
  private m_timer: ReturnType<typeof setTimeout> | null = null;
  private m_x = 0;
  private m_y = 0;

  constructor(
    private readonly m_doc: Document,
    private readonly m_window: Window & typeof globalThis,
  ) {
    this.m_tip = m_doc.createElement("div");
    this.m_tip.className = "tooltip";
    this.m_tip.setAttribute("role", "tooltip");
    this.m_tip.hidden = true;
    m_doc.body.append(this.m_tip);
  }

  /** Adds the listeners; returns the function that removes them and the tooltip. */
  wire(): () => void {
    const abort = new AbortController();
    const options = { signal: abort.signal, capture: true };
    const doc = this.m_doc;
    doc.addEventListener("mouseover", (event) => this.over(event), options);
    doc.addEventListener("mouseout", (event) => this.out(event), options);
    doc.addEventListener("mousemove", (event) => this.moved(event), options);
    for (const type of ["mousedown", "keydown", "wheel", "scroll"]) {
      doc.addEventListener(type, () => this.hide(), options);
    }
    this.m_window.addEventListener("blur", () => this.leave(), { signal: abort.signal });
    return () => {
      abort.abort();
      this.leave();
      this.m_tip.remove();
    };
  }

  isShown(): boolean {
    return !this.m_tip.hidden;
  }

  private over(event: MouseEvent): void {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || (this.m_held && this.m_held.contains(target) && !this.ownTitle(target))) return;
    const element = target.closest<HTMLElement>("[title]");
    if (!element || element === this.m_held) return;
    this.leave();
    const text = element.getAttribute("title") ?? "";
    if (text === "") return;
    this.m_held = element;
    element.dataset.tip = text;
    element.removeAttribute("title");
    this.m_x = event.clientX;
    this.m_y = event.clientY;
    this.m_timer = setTimeout(() => this.show(), TOOLTIP_DELAY_MS);
  }

  /** An element inside the held one with a title of its own takes over. */
  private ownTitle(target: Element): boolean {
    const inner = target.closest("[title]");
    return inner !== null && inner !== this.m_held && this.m_held!.contains(inner);
  }

  private out(event: MouseEvent): void {
    const held = this.m_held;
    if (!held) return;
    const next = event.relatedTarget;
    if (next instanceof Node && held.contains(next)) return;
    this.leave();
  }

  private moved(event: MouseEvent): void {
    this.absorbTitle();
    // Like the desktop's, a tooltip stays where it appeared; until then it follows the pointer.
    if (!this.isShown()) {
      this.m_x = event.clientX;
      this.m_y = event.clientY;
    }
  }

  private show(): void {
    this.m_timer = null;
    const held = this.m_held;
    if (!held || !held.isConnected) return;
    this.absorbTitle();
    const tip = this.m_tip;
    tip.textContent = held.dataset.tip ?? "";
    tip.style.left = "0px";
    tip.style.top = "0px";
    tip.hidden = false;
    const size = tip.getBoundingClientRect();
    const place = placeTooltip(
      this.m_x,
      this.m_y,
      size.width,
      size.height,
      this.m_window.innerWidth,
      this.m_window.innerHeight,
    );
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
  }

  /** A title the page set on the held element meanwhile is the one to show, and is held back in turn. */
  private absorbTitle(): void {
    const held = this.m_held;
    const fresh = held?.getAttribute("title");
    if (!held || fresh === null || fresh === undefined) return;
    held.dataset.tip = fresh;
    held.removeAttribute("title");
    if (this.isShown()) this.m_tip.textContent = fresh;
  }

  /** Hides the tooltip; the title stays held back while the pointer is still over its element. */
  private hide(): void {
    if (this.m_timer !== null) clearTimeout(this.m_timer);
    this.m_timer = null;
    this.m_tip.hidden = true;
  }

  /** Hides the tooltip and gives the held title back, unless the page set a new one meanwhile. */
  private leave(): void {
    this.hide();
    const held = this.m_held;
    this.m_held = null;
    if (!held) return;
    const text = held.dataset.tip;
    delete held.dataset.tip;
    if (!held.hasAttribute("title") && text !== undefined) held.setAttribute("title", text);
  }
}
