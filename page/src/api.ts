// The only module that talks to the native side. Commands go through the WebKit script-message handler
// "foldmatch", whose reply is the command's JSON result as text; events come through the dispatcher that
// the native side injects at document start.

import type {
  ActionEntry,
  ActionOutcome,
  ActionProgress,
  AppInfo,
  ChildPage,
  CompareMode,
  CompareResult,
  DiffNode,
  FileDiff,
  FilterMask,
  LaunchPair,
  ProgressInfo,
  RecentPair,
  SavedReport,
  Side,
  SortOrder,
  SyncFrom,
  UndoOutcome,
  Unwritable,
  VerifyEvent,
  VerifyStart,
} from "./types";

export const BRIDGE_MISSING =
  "Foldmatch's native side is not connected. Open this page in the Foldmatch window.";
export const EVENTS_MISSING = "Foldmatch's native events are not available in this window.";

interface MessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface Shell {
  listen(name: string, handler: (payload: unknown) => void): () => void;
}

interface BridgeGlobals {
  webkit?: { messageHandlers?: { foldmatch?: MessageHandler } };
  foldmatchShell?: Shell;
}

// globalThis is the window inside the webview; tests stub the same globals without a DOM.
function globals(): BridgeGlobals {
  return globalThis as unknown as BridgeGlobals;
}

async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = globals().webkit?.messageHandlers?.foldmatch;
  if (!handler || typeof handler.postMessage !== "function") throw new Error(BRIDGE_MISSING);
  // A rejection passes through unchanged: callers compare its message with the codes in refusals.ts.
  const reply = await handler.postMessage({ cmd, args });
  if (typeof reply !== "string") return reply as T;
  try {
    return JSON.parse(reply) as T;
  } catch {
    throw new Error(`The answer to ${cmd} could not be read.`);
  }
}

export const api = {
  appInfo: () => invoke<AppInfo>("app_info"),
  takeLaunchPair: () => invoke<LaunchPair>("take_launch_pair"),
  pickFolder: (side: Side, current: string | null) =>
    invoke<string | null>("pick_folder", { side, current }),
  startCompare: (left: string, right: string, mode: CompareMode, ignore: string) =>
    invoke<CompareResult>("start_compare", { left, right, mode, ignore }),
  cancelCompare: () => invoke<null>("cancel_compare"),
  /** Starts the background content check of a quick comparison; answers at once, events follow. */
  verifyContents: (generation: number) => invoke<VerifyStart>("verify_contents", { generation }),
  /** Stops the content check, if one runs; answers at once. */
  cancelVerify: () => invoke<null>("cancel_verify"),
  /**
   * The folder's children from position `offset` of its filtered list on (the first page without it),
   * in `sort`'s order, or the comparison's own without one. With a `name`, only the children that match
   * it or hold a match (a find by name), and the count of matches.
   */
  children: (generation: number, id: number, filter: FilterMask, offset = 0, sort: SortOrder | null = null, name = "") => {
    const args: Record<string, unknown> = { generation, id, filter };
    if (offset > 0) args.offset = offset;
    if (name !== "") args.name = name;
    if (sort !== null) {
      args.sort = sort.key;
      args.descending = sort.descending;
    }
    return invoke<ChildPage>("children", args);
  },
  reveal: (generation: number, id: number, side: Side) =>
    invoke<null>("reveal", { generation, id, side }),
  clipboard: (generation: number, ids: number[], side: Side, cut: boolean) =>
    invoke<ActionOutcome>("clipboard_items", { generation, ids, side, cut }),
  deleteItems: (generation: number, ids: number[], side: Side, permanent: boolean) =>
    invoke<ActionOutcome>("delete_items", { generation, ids, side, permanent }),
  noTrashItems: (generation: number, ids: number[], side: Side) =>
    invoke<number[]>("no_trash_items", { generation, ids, side }),
  /** `replaceOtherKind`: a file facing a folder (or the other way) replaces it, the target to the trash. */
  copyAcross: (generation: number, ids: number[], from: Side, replaceOtherKind = false) =>
    invoke<ActionOutcome>("copy_across", { generation, ids, from, ...(replaceOtherKind ? { replaceOtherKind } : {}) }),
  /** What a `copyAcross` with the same arguments will not write as it is; only looks, writes nothing. */
  copyCheck: (generation: number, ids: number[], from: Side, replaceOtherKind = false) =>
    invoke<Unwritable[]>("copy_check", { generation, ids, from, ...(replaceOtherKind ? { replaceOtherKind } : {}) }),
  /**
   * Makes the items (`[0]`: the whole comparison) match from one side, or both ways by the newer side;
   * `mirror` also moves items only on the target side to the trash; `filter` picks the statuses acted
   * on. A dry run changes nothing and answers the plan (a `SyncPlan`), a run an `ActionOutcome`.
   */
  sync: (generation: number, ids: number[], from: SyncFrom, mirror: boolean, filter: FilterMask, dryRun: boolean) =>
    invoke<unknown>("sync", { generation, ids, from, mirror, filter, dryRun }),
  refreshFolders: (generation: number, ids: number[]) =>
    invoke<DiffNode>("refresh_folders", { generation, ids }),
  properties: (generation: number, id: number, side: Side) =>
    invoke<null>("properties", { generation, id, side }),
  report: (generation: number, filter: FilterMask) => invoke<string>("report", { generation, filter }),
  /** Asks where to save the report in the native save dialog, which also offers its form; null when cancelled. */
  saveReport: (generation: number, filter: FilterMask) => invoke<SavedReport | null>("save_report", { generation, filter }),
  /** The last comparisons the window ran to their end, newest first. */
  recent: () => invoke<{ pairs: RecentPair[] }>("recent"),
  /** Puts the text on the system clipboard from the native side; null once it is there. */
  clipboardText: (text: string) => invoke<null>("clipboard_text", { text }),
  /** Asks the running copy or delete to stop at its next file; answers at once. */
  cancelAction: () => invoke<null>("cancel_action"),
  /**
   * Takes back the recorded action `action`, or the newest that can be; with the comparison's `generation`
   * the answer carries its refreshed tree when the undo touched it.
   */
  undo: (action: string | null, generation: number | null) => {
    const args: Record<string, unknown> = {};
    if (action !== null) args.action = action;
    if (generation !== null) args.generation = generation;
    return invoke<UndoOutcome>("undo", args);
  },
  /** The journal's latest actions, newest first. */
  history: () => invoke<{ actions: ActionEntry[] }>("history"),
  /** How the item's two files differ; `context` lines around each change (whole files from 1,000,000). */
  fileDiff: (generation: number, id: number, context?: number) =>
    invoke<FileDiff>("file_diff", context === undefined ? { generation, id } : { generation, id, context }),
};

function listen(name: string, handler: (payload: unknown) => void): () => void {
  const shell = globals().foldmatchShell;
  if (!shell || typeof shell.listen !== "function") throw new Error(EVENTS_MISSING);
  return shell.listen(name, handler);
}

// The dispatcher hands over parsed objects; a payload sent as JSON text is accepted too.
function decodePayload(payload: unknown): unknown {
  if (typeof payload !== "string") return payload;
  try {
    return JSON.parse(payload);
  } catch {
    return null;
  }
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Calls back with every compare-progress report; resolves with the unsubscribe function. */
export async function onProgress(callback: (info: ProgressInfo) => void): Promise<() => void> {
  return listen("compare-progress", (payload) => {
    const p = decodePayload(payload) as Partial<ProgressInfo> | null;
    if (typeof p !== "object" || p === null) return;
    callback({
      entries: finiteOr(p.entries, 0),
      bytesCompared: finiteOr(p.bytesCompared, 0),
      current: typeof p.current === "string" ? p.current : "",
    });
  });
}

/** Calls back with every action-progress report of a running copy or delete. */
export async function onActionProgress(callback: (info: ActionProgress) => void): Promise<() => void> {
  return listen("action-progress", (payload) => {
    const p = decodePayload(payload) as Partial<ActionProgress> | null;
    if (typeof p !== "object" || p === null) return;
    callback({
      itemsDone: finiteOr(p.itemsDone, 0),
      itemsTotal: finiteOr(p.itemsTotal, 0),
      bytesDone: finiteOr(p.bytesDone, 0),
      bytesTotal: finiteOr(p.bytesTotal, 0),
      current: typeof p.current === "string" ? p.current : "",
    });
  });
}

/** Calls back with the content check's progress, changed items and end; resolves with one unsubscribe. */
export async function onVerify(callback: (event: VerifyEvent) => void): Promise<() => void> {
  const object = (payload: unknown) => {
    const p = decodePayload(payload);
    return typeof p === "object" && p !== null ? (p as Record<string, unknown>) : null;
  };
  const stops = [
    listen("verify-progress", (payload) => {
      const p = object(payload);
      if (p) callback({ kind: "progress", generation: finiteOr(p.generation, -1), checked: finiteOr(p.checked, 0), total: finiteOr(p.total, 0) });
    }),
  ];
  try {
    stops.push(
      listen("verify-changed", (payload) => {
        const p = object(payload);
        if (!p) return;
        const ids = Array.isArray(p.ids) ? p.ids.filter((id): id is number => typeof id === "number") : [];
        const root = typeof p.root === "object" && p.root !== null ? (p.root as DiffNode) : null;
        callback({ kind: "changed", generation: finiteOr(p.generation, -1), ids, root });
      }),
      listen("verify-done", (payload) => {
        const p = object(payload);
        if (!p) return;
        callback({
          kind: "done",
          generation: finiteOr(p.generation, -1),
          checked: finiteOr(p.checked, 0),
          total: finiteOr(p.total, 0),
          changed: finiteOr(p.changed, 0),
          stopped: p.stopped === true,
        });
      }),
    );
  } catch (error) {
    for (const stop of stops) stop();
    throw error;
  }
  return () => {
    for (const stop of stops) stop();
  };
}

export type DragKind = "enter" | "over" | "drop" | "leave";

export interface DragInfo {
  kind: DragKind;
  /** Physical pixels of the window: divide by the device pixel ratio for CSS pixels. */
  x: number;
  y: number;
  /** Only a drop carries paths. */
  paths: string[];
}

const DRAG_KINDS: readonly DragKind[] = ["enter", "over", "drop", "leave"];

/**
 * Calls back with the window's file drag-and-drop events. Resolves with one function that ends all four
 * subscriptions; rejects, leaving nothing subscribed, when any of them cannot be made.
 */
export async function onDragDrop(callback: (info: DragInfo) => void): Promise<() => void> {
  const stops: Array<() => void> = [];
  try {
    for (const kind of DRAG_KINDS) {
      stops.push(
        listen(`drag-${kind}`, (payload) => {
          const p = decodePayload(payload) as { x?: unknown; y?: unknown; paths?: unknown } | null;
          const paths =
            kind === "drop" && p !== null && Array.isArray(p.paths)
              ? p.paths.filter((path): path is string => typeof path === "string" && path !== "")
              : [];
          callback({ kind, x: finiteOr(p?.x, 0), y: finiteOr(p?.y, 0), paths });
        }),
      );
    }
  } catch (error) {
    for (const stop of stops) stop();
    throw error;
  }
  return () => {
    for (const stop of stops) stop();
  };
}
