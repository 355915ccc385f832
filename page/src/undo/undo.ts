// Undoing file actions: the offer in the toast that reports one, and the undo itself, which runs as a
// copy does: the page busy, its progress in the status line, the Stop button, and the tree reloaded
// after. The native side keeps the journal; this side only remembers where the actions it has seen
// worked, to know whether an undo changed the comparison shown.

import { BUSY_TEXT, failureText } from "../actions/action_texts";
import { resolvedFolder } from "../format";
import { CANCELLED, errorMessage, STALE } from "../refusals";
import { isIdle, type PageState, type PageStore } from "../state";
import type { ActionEntry, DiffNode, InterruptedAction, UndoOutcome } from "../types";
import type { ToastOffer } from "../ui/chrome";
import type { Words } from "../words";
import { TEXTS } from "../texts";
import { interruptedText, kindName, undoToast } from "./undo_texts";

/** The native commands an undo calls. */
export interface UndoNative {
  /** `action` null: the newest action that can be undone; `generation` null: no comparison to refresh. */
  undo(action: string | null, generation: number | null): Promise<UndoOutcome>;
  refreshFolders(generation: number, ids: number[]): Promise<DiffNode>;
}

/** What an undo asks of the page around it. */
export interface UndoUi {
  showToast(text: string, kind?: "ok" | "error", offer?: ToastOffer): void;
  loadTree(root: DiffNode): Promise<boolean>;
  focusTree(): void;
}

/** What the page knows of a recorded action: its kind and the folders it worked in ("" for none). */
export interface KnownAction {
  kind: string;
  left: string;
  right: string;
}

export interface Undo {
  /** Tells of a finished action, recorded in the journal as `action`, with a button that undoes it. */
  offer(text: string, action: string, kind: string): void;
  /** Undoes the recorded action `action`, or with null the newest that can be undone. */
  undo(action: string | null): Promise<void>;
  /** Takes note of where the listed actions worked, so that undoing one of them can refresh the tree. */
  learn(entries: readonly ActionEntry[]): void;
  /** After a start that found actions cut off: says so and offers to undo the newest. */
  interrupted(actions: readonly InterruptedAction[]): void;
}

/** Whether an action that worked in `roots` touched a folder of the comparison shown. */
export function touchesComparison(roots: KnownAction, state: PageState): boolean {
  if (!state.root) return false;
  const resolved = (path: string) => resolvedFolder(path, state.separator);
  const shown = new Set([resolved(state.leftRoot), resolved(state.rightRoot)]);
  return [roots.left, roots.right].some((root) => root !== "" && shown.has(resolved(root)));
}

export function createUndo(store: PageStore, native: UndoNative, ui: UndoUi, words: Words): Undo {
  const state = store.get();
  const known = new Map<string, KnownAction>();

  function undoOffer(action: string): ToastOffer {
    const kind = known.get(action)?.kind ?? "";
    return { label: TEXTS.undo, title: TEXTS.undoTitle(kindName(kind)), run: () => void undo(action) };
  }

  function offer(text: string, action: string, kind: string): void {
    // The action just ran on the comparison shown.
    known.set(action, { kind, left: state.leftRoot, right: state.rightRoot });
    ui.showToast(text, "ok", undoOffer(action));
  }

  /**
   * Shows the undone state: the tree the answer carries, or when it carries none and the undo touched
   * the comparison shown, the comparison's refresh.
   */
  async function reload(outcome: UndoOutcome): Promise<void> {
    if (outcome.root) {
      await ui.loadTree(outcome.root);
      return;
    }
    const roots = known.get(outcome.undid);
    const generation = state.generation;
    const root = state.root;
    if (!roots || generation === null || !root || !touchesComparison(roots, state)) return;
    try {
      await ui.loadTree(await native.refreshFolders(generation, [root.id]));
    } catch (error) {
      // A comparison that started meanwhile shows the disk as it is now.
      const message = errorMessage(error);
      if (message !== STALE) ui.showToast(failureText(message), "error");
    }
  }

  async function undo(action: string | null): Promise<void> {
    if (!isIdle(state)) {
      ui.showToast(BUSY_TEXT, "error");
      return;
    }
    const kind = action === null ? undefined : known.get(action)?.kind;
    store.update((s) => {
      s.working = true;
      s.activity = { text: kind === undefined ? TEXTS.undoingLast : TEXTS.undoing(kindName(kind)), progress: null };
    });
    try {
      const outcome = await native.undo(action, state.generation);
      await reload(outcome);
      const toast = undoToast(words, outcome);
      ui.showToast(toast.text, toast.kind);
    } catch (error) {
      const message = errorMessage(error);
      ui.showToast(message === CANCELLED ? words.actionStopped : failureText(message), "error");
    } finally {
      store.update((s) => {
        s.working = false;
        s.activity = null;
      });
      ui.focusTree();
    }
  }

  function learn(entries: readonly ActionEntry[]): void {
    for (const entry of entries) known.set(entry.id, { kind: entry.kind, left: entry.left ?? "", right: entry.right ?? "" });
  }

  function interrupted(actions: readonly InterruptedAction[]): void {
    const newest = actions[0];
    if (!newest || typeof newest.id !== "string") return;
    for (const action of actions) {
      if (!known.has(action.id)) known.set(action.id, { kind: action.kind, left: "", right: "" });
    }
    ui.showToast(interruptedText(actions), "ok", undoOffer(newest.id));
  }

  return { offer, undo, learn, interrupted };
}
