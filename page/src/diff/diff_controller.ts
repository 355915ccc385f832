// When the file-differences view shows and what it shows: the cursor's file pair of the current
// comparison, asked of the native side, in place of the tree until Back. A newer comparison makes the
// shown answer one of an earlier generation, so the view closes when one starts.

import { DIFF_CONTEXT, WHOLE_FILES } from "./diff_rows";
import { canShowDiff } from "../actions/enabling";
import { resolvedFolder } from "../format";
import { errorMessage, STALE } from "../refusals";
import { cursorNode, type PageStore } from "../state";
import { TEXTS } from "../texts";
import type { DiffNode, FileDiff, Side } from "../types";
import { DiffView } from "./diff_view";

export interface DiffNative {
  fileDiff(generation: number, id: number, context?: number): Promise<FileDiff>;
}

export interface DiffHooks {
  acted(): void;
  closeMenu(): void;
  focusTree(): void;
  showToast(text: string, kind: "ok" | "error"): void;
}

export interface DiffController {
  show(): Promise<void>;
  /** Gives the central area back to the tree, whose cursor and scrolling were left as they were. */
  close(focusTree: boolean): void;
  dispose(): void;
}

export function createDiffController(
  section: HTMLElement,
  main: HTMLElement,
  win: Window & typeof globalThis,
  store: PageStore,
  native: DiffNative,
  hooks: DiffHooks,
): DiffController {
  const state = store.get();
  /** The item the view shows, with the generation its answer belongs to. */
  let item: { node: DiffNode; generation: number } | null = null;

  async function fetchDiff(context: number): Promise<FileDiff | null> {
    const asked = item;
    if (asked === null) return null;
    try {
      const diff = await native.fileDiff(asked.generation, asked.node.id, context === DIFF_CONTEXT ? undefined : context);
      return item === asked ? diff : null;
    } catch (error) {
      const message = errorMessage(error);
      hooks.showToast(message === STALE ? TEXTS.diffStale : message, "error");
      return null;
    }
  }

  const view = new DiffView(section, win, {
    back: () => close(true),
    wholeFiles: () => fetchDiff(WHOLE_FILES),
  });

  function sidePath(node: DiffNode, side: Side): string {
    const root = resolvedFolder(side === "left" ? state.leftRoot : state.rightRoot, state.separator);
    return root.endsWith(state.separator) ? root + node.relPath : `${root}${state.separator}${node.relPath}`;
  }

  async function show(): Promise<void> {
    hooks.acted();
    const node = cursorNode(state);
    if (!node || !canShowDiff(state) || state.generation === null) return;
    hooks.closeMenu();
    const asked = { node, generation: state.generation };
    item = asked;
    const diff = await fetchDiff(DIFF_CONTEXT);
    if (diff === null || item !== asked || state.generation !== asked.generation || state.comparing) return;
    main.hidden = true;
    view.show({ left: sidePath(node, "left"), right: sidePath(node, "right") }, diff);
  }

  function close(focusTree: boolean): void {
    item = null;
    if (!view.isOpen()) return;
    view.hide();
    main.hidden = false;
    if (focusTree) hooks.focusTree();
  }

  const stopWiring = view.wire();
  const unsubscribe = store.subscribe((s) => {
    if (s.comparing) close(false);
  });
  return {
    show,
    close,
    dispose() {
      unsubscribe();
      stopWiring();
    },
  };
}
