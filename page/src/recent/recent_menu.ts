// The recent comparisons as a feature: the list kept in the state (asked for at start and after each
// comparison), the start view's entries and the toolbar's menu; a click on an entry fills the form with
// it and compares. The toolbar button's command opens the menu (`toggle`).

import { placeMenu } from "../dialogs/placement";
import { errorMessage } from "../refusals";
import { isIdle, type PageState, type PageStore } from "../state";
import type { RecentPair } from "../types";
import { eventElement } from "../ui/elements";
import { clickedRecentIndex, readRecentPairs, recentMenuMarkup, RECENT_TEXTS } from "./recent_pairs";

export interface RecentHooks {
  /** The native `recent` answer. */
  recent(): Promise<unknown>;
  /** Puts the entry's folders, mode and ignore patterns into the form and compares them. */
  compareAgain(pair: RecentPair): void;
}

export interface RecentElements {
  /** Where the start view (and its entries) is drawn. */
  main: HTMLElement;
  /** The toolbar button that opens the menu, which the menu is placed under. */
  button: HTMLElement;
  menu: HTMLElement;
}

export interface Recent {
  /** Asks the native side for the list again; resolves when the state holds it. */
  reload(): Promise<void>;
  /** Opens the toolbar menu, or closes it when it is open. */
  toggle(): void;
  close(): void;
  dispose(): void;
}

export function mountRecent(els: RecentElements, store: PageStore, hooks: RecentHooks): Recent {
  const state = store.get();
  const abort = new AbortController();
  const signal = abort.signal;
  const doc = els.main.ownerDocument;
  const win = doc.defaultView!;
  let loading = 0;

  async function reload(): Promise<void> {
    const asked = ++loading;
    let pairs: RecentPair[];
    try {
      pairs = readRecentPairs(await hooks.recent());
    } catch (error) {
      // Only a broken bridge rejects (the native side reads a broken file as an empty list), and the page
      // says so already; the list is a shortcut the start view works without.
      console.warn(RECENT_TEXTS.failed(errorMessage(error)));
      return;
    }
    if (asked !== loading || signal.aborted) return;
    store.update((s) => (s.recentPairs = pairs));
  }

  const isOpen = () => !els.menu.hidden;
  function close(): void {
    if (!isOpen()) return;
    els.menu.hidden = true;
    els.button.setAttribute("aria-expanded", "false");
  }
  function open(): void {
    els.menu.innerHTML = recentMenuMarkup(state.recentPairs);
    els.menu.hidden = false;
    els.button.setAttribute("aria-expanded", "true");
    const anchor = els.button.getBoundingClientRect();
    const size = els.menu.getBoundingClientRect();
    const place = placeMenu(anchor.right - size.width, anchor.bottom, size.width, size.height, win.innerWidth, win.innerHeight);
    els.menu.style.left = `${place.left}px`;
    els.menu.style.top = `${place.top}px`;
    els.menu.querySelector<HTMLElement>("[data-recent]")?.focus();
  }

  function use(event: Event): void {
    const entry = eventElement(event)?.closest<HTMLElement>("[data-recent]");
    if (!entry) return;
    const index = clickedRecentIndex(entry.dataset.recent, state.recentPairs.length);
    close();
    if (index === null || !isIdle(state)) return;
    hooks.compareAgain(state.recentPairs[index]!);
  }

  els.main.addEventListener("click", use, { signal });
  els.menu.addEventListener("click", use, { signal });
  els.menu.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close();
        els.button.focus();
      }
    },
    { signal },
  );
  doc.addEventListener(
    "pointerdown",
    (event) => {
      const target = event.target instanceof Node ? event.target : null;
      if (isOpen() && !els.menu.contains(target) && !els.button.contains(target)) close();
    },
    { signal, capture: true },
  );
  win.addEventListener("resize", close, { signal });

  // A comparison that ends went to the top of the native list: ask again for each new one.
  let generation: number | null = state.generation;
  const unsubscribe = store.subscribe((s: PageState) => {
    if (s.generation === generation) return;
    generation = s.generation;
    if (s.generation !== null) void reload();
  });

  return {
    reload,
    toggle: () => (isOpen() ? close() : open()),
    close,
    dispose() {
      unsubscribe();
      abort.abort();
    },
  };
}
