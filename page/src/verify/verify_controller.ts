// Starts the background content check after a quick comparison, follows its events into the state and
// reloads the open folders when it turns items "different", keeping the cursor and the open folders.

import { isIdle, type PageStore } from "../state";
import type { CompareMode, DiffNode, VerifyEvent, VerifyStart } from "../types";
import { afterVerifyEvent, startedVerify } from "./verify";

export interface VerifyNative {
  verifyContents(generation: number): Promise<VerifyStart>;
  cancelVerify(): Promise<null>;
}

export interface VerifyHooks {
  /** Reloads the root's and every open folder's page (flows.loadTree). */
  loadTree(root: DiffNode): Promise<boolean>;
}

export interface Verify {
  /** After a comparison stored `generation`: checks a quick one's same-looking files, forgets the last check. */
  compared(generation: number, mode: CompareMode): Promise<void>;
  event(event: VerifyEvent): void;
  /** Whether a check runs now. */
  running(): boolean;
  stop(): void;
  /** Resolves once the reloads asked for so far are done (for tests and the page's end). */
  settled(): Promise<void>;
}

export function createVerify(store: PageStore, native: VerifyNative, hooks: VerifyHooks): Verify {
  const state = store.get();
  let reloading: Promise<void> | null = null;
  let pendingRoot: DiffNode | null = null;

  async function compared(generation: number, mode: CompareMode): Promise<void> {
    store.update((s) => (s.verify = null));
    if (mode !== "quick") return;
    try {
      const reply = await native.verifyContents(generation);
      if (state.generation !== generation) return;
      store.update((s) => (s.verify = startedVerify(s.verify, generation, reply)));
    } catch {
      // No check (an older native side, or the comparison replaced meanwhile): the quick verdicts stand.
      store.update((s) => (s.verify = null));
    }
  }

  // Changes come at most five times a second; reloads are not stacked: the newest root waits for the
  // running reload and the ones in between are skipped.
  function reload(root: DiffNode): void {
    pendingRoot = root;
    if (reloading !== null) return;
    reloading = (async () => {
      while (pendingRoot !== null) {
        const next = pendingRoot;
        pendingRoot = null;
        // A comparison or a file action under way reloads the tree itself when it ends.
        if (!isIdle(state)) continue;
        await hooks.loadTree(next);
        store.update(() => undefined);
      }
    })().finally(() => (reloading = null));
  }

  function event(e: VerifyEvent): void {
    if (e.generation !== state.generation) return;
    store.update((s) => (s.verify = afterVerifyEvent(s.verify, s.generation, e)));
    if (e.kind === "changed" && e.root !== null) reload(e.root);
  }

  return {
    compared,
    event,
    running: () => state.verify !== null && !state.verify.done,
    // Only while a check runs: Esc means nothing to the native side otherwise.
    stop: () => {
      if (state.verify !== null && !state.verify.done) void native.cancelVerify().catch(() => undefined);
    },
    settled: async () => {
      while (reloading !== null) await reloading;
    },
  };
}
