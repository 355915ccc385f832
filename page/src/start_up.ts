// The page's start: the saved preferences into the form and the state, the program's facts, the
// native events, and then the launch pair, compared when both folders are given.

import { repairedText } from "./actions/action_texts";
import { onActionProgress, onDragDrop, onProgress, onVerify, type api as bridgeApi, type DragInfo } from "./api";
import { loadPrefs, type StorageLike } from "./prefs";
import { errorMessage } from "./refusals";
import type { PageStore } from "./state";
import type { ActionProgress, InterruptedAction, LaunchPair, ProgressInfo, VerifyEvent } from "./types";
import type { Elements } from "./ui/elements";

export interface StartUpHooks {
  showToast(text: string, kind: "ok" | "error"): void;
  actionProgress(info: ActionProgress): void;
  verifyEvent(event: VerifyEvent): void;
  drag(info: DragInfo): void;
  /** Actions cut off before this start that can still be undone, newest first; only called with some. */
  interrupted(actions: InterruptedAction[]): void;
  runCompare(): Promise<void>;
  /** Keeps an unsubscribe function, or calls it at once when the page went away meanwhile. */
  keep(stop: () => void): void;
  disposed(): boolean;
}

function launchEntry(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

async function takeLaunchPair(api: Pick<typeof bridgeApi, "takeLaunchPair">): Promise<LaunchPair> {
  try {
    const pair: unknown = await api.takeLaunchPair();
    if (Array.isArray(pair)) return [launchEntry(pair[0]), launchEntry(pair[1])];
  } catch {
    // No launch folders: the start view asks for them.
  }
  return [null, null];
}

function applyPrefs(els: Elements, store: PageStore, storage: () => StorageLike): void {
  const prefs = loadPrefs(storage);
  if (prefs.left !== undefined) els.leftInput.value = prefs.left;
  if (prefs.right !== undefined) els.rightInput.value = prefs.right;
  if (prefs.mode !== undefined) els.modeSelect.value = prefs.mode;
  if (prefs.ignore !== undefined) els.ignoreInput.value = prefs.ignore;
  store.stage((s) => {
    if (prefs.filter !== undefined) s.filter = prefs.filter;
    if (prefs.sort) s.sort = prefs.sort;
    if (prefs.syncFrom) s.syncFrom = prefs.syncFrom;
  });
}

async function showAppInfo(doc: Document, els: Elements, store: PageStore, api: typeof bridgeApi, hooks: StartUpHooks) {
  try {
    const info = await api.appInfo();
    els.about.textContent = `${info.name} v${info.version} · ${info.copyright}`;
    doc.title = `${info.name} ${info.version}`;
    if (typeof info.pathSeparator === "string" && info.pathSeparator.length === 1) {
      store.stage((s) => (s.separator = info.pathSeparator));
    }
    if (Array.isArray(info.repaired) && info.repaired.length > 0) {
      hooks.showToast(repairedText(info.repaired), "error");
    }
    const interrupted = Array.isArray(info.interrupted)
      ? info.interrupted.filter((action) => typeof action?.id === "string" && action.id !== "")
      : [];
    if (interrupted.length > 0) hooks.interrupted(interrupted);
  } catch (error) {
    hooks.showToast(errorMessage(error), "error");
  }
}

/** Subscribes to one native event; a window without it still works, without what it reports. */
async function subscribe(hooks: StartUpHooks, what: string, listen: () => Promise<() => void>): Promise<void> {
  try {
    hooks.keep(await listen());
  } catch (error) {
    console.warn(`Foldmatch: ${what} unavailable`, error);
  }
}

export async function startUp(
  doc: Document,
  els: Elements,
  store: PageStore,
  api: typeof bridgeApi,
  storage: () => StorageLike,
  hooks: StartUpHooks,
): Promise<void> {
  applyPrefs(els, store, storage);
  await showAppInfo(doc, els, store, api, hooks);
  const progress = (info: ProgressInfo) => store.update((s) => (s.progress = info));
  await subscribe(hooks, "progress reports", () => onProgress(progress));
  await subscribe(hooks, "action progress", () => onActionProgress(hooks.actionProgress));
  await subscribe(hooks, "content check", () => onVerify(hooks.verifyEvent));
  await subscribe(hooks, "drag and drop", () => onDragDrop(hooks.drag));
  if (hooks.disposed()) return;

  store.update(() => undefined);

  const [left, right] = await takeLaunchPair(api);
  if (hooks.disposed()) return;
  if (left !== null) els.leftInput.value = left;
  if (right !== null) els.rightInput.value = right;
  if (left !== null && right !== null) await hooks.runCompare();
  else store.update(() => undefined);
}
