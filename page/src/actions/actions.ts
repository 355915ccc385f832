// The file actions the toolbar, the menu and the keys start: copy across, delete, clipboard, open,
// properties, the report, folder picking, swap and dropping folders. They read the state, ask the user,
// call the native side and say what happened; the document is reached only through `ActionUi`.

import {
  clipboardText,
  copiedText,
  copyConfirmation,
  copyingText,
  deleteConfirmation,
  deletedText,
  deletingText,
  failureText,
  outcomeToast,
  reportCopiedText,
  reportFailedText,
  type Confirmation,
} from "./action_texts";
import type { DragInfo } from "../api";
import { errorMessage, NO_RECYCLE_BIN } from "../refusals";
import { handleDrag } from "./dragdrop";
import { resolvedFolder } from "../format";
import { cursorNode, isIdle, selectedNodes, type PageStore } from "../state";
import type { ActionOutcome, ActionProgress, FilterMask, SavedReport, Side, DiffNode, SyncFrom, SyncPlan, Unwritable } from "../types";
import { metaOn, otherSide } from "../nodes";
import { actionTargets, copyPlan } from "./targets";
import {
  readPlan,
  syncedText,
  syncFailureText,
  syncingText,
  presetScope,
  scopeIds,
  syncPreset,
  syncScope,
  type SyncChoice,
  type SyncOptions,
  type SyncQuestion,
} from "../sync/sync";
import type { Words } from "../words";
import { TEXTS } from "../texts";

/** The native commands the actions call. */
export interface ActionNative {
  reveal(generation: number, id: number, side: Side): Promise<unknown>;
  properties(generation: number, id: number, side: Side): Promise<unknown>;
  clipboard(generation: number, ids: number[], side: Side, cut: boolean): Promise<ActionOutcome>;
  deleteItems(generation: number, ids: number[], side: Side, permanent: boolean): Promise<ActionOutcome>;
  /** Of the given items, the ids of those on a volume without a trash. */
  noTrashItems(generation: number, ids: number[], side: Side): Promise<number[]>;
  /** `replaceOtherKind`: a file facing a folder (or the other way) replaces it, the target to the trash. */
  copyAcross(generation: number, ids: number[], from: Side, replaceOtherKind?: boolean): Promise<ActionOutcome>;
  /** What a `copyAcross` with the same arguments will not write as it is; writes nothing. */
  copyCheck(generation: number, ids: number[], from: Side, replaceOtherKind?: boolean): Promise<Unwritable[]>;
  /** A dry run answers the plan, a run its `ActionOutcome`. */
  sync(generation: number, ids: number[], from: SyncFrom, mirror: boolean, filter: FilterMask, dryRun: boolean): Promise<unknown>;
  report(generation: number, filter: FilterMask): Promise<string>;
  /** Null when the person cancelled the save dialog. */
  saveReport(generation: number, filter: FilterMask): Promise<SavedReport | null>;
  pickFolder(side: Side, current: string | null): Promise<string | null>;
  cancelAction(): Promise<unknown>;
}

/** The actions whose success offers an undo; a permanent delete has nothing to put back. */
export type UndoableKind = "copy" | "delete" | "sync";

/** What the actions ask of the page around them. */
export interface ActionUi {
  /** Shows the modal question; true only for its OK button. */
  confirm(question: Confirmation): Promise<boolean>;
  /**
   * Shows the synchronization dialog, which asks `plan` for the plan of each choice of options; resolves
   * with the options and plan the user ran, or null when the user cancelled.
   */
  askSync(question: SyncQuestion, plan: (options: SyncOptions) => Promise<SyncPlan>): Promise<SyncChoice | null>;
  showToast(text: string, kind?: "ok" | "error"): void;
  /** Tells of an action that succeeded, which the journal recorded as `action`, offering to undo it. */
  offerUndo(text: string, action: string, kind: UndoableKind): void;
  writeClipboard(text: string): Promise<void>;
  field(side: Side): string;
  setField(side: Side, value: string): void;
  savePrefs(): void;
  focusTree(): void;
  runCompare(): Promise<void>;
  loadTree(root: DiffNode): Promise<boolean>;
  /** The side of the drop zone at a point in physical pixels, or null. */
  sideAtPoint(x: number, y: number): Side | null;
  markDropTarget(side: Side | null): void;
}

export interface Actions {
  reveal(): Promise<void>;
  copyAcross(): Promise<void>;
  /** Synchronizes the two folders, or the selection when several items are selected; the dialog can switch. */
  sync(): Promise<void>;
  clipboard(cut: boolean): Promise<void>;
  remove(permanent: boolean): Promise<void>;
  properties(): Promise<void>;
  report(): Promise<void>;
  /** Writes the report where the person chooses, as a table file or a web page. */
  saveReport(): Promise<void>;
  pickFolder(side: Side): Promise<void>;
  swap(): Promise<void>;
  drag(info: DragInfo): void;
  /** A progress report of the running copy or delete. */
  progress(info: ActionProgress): void;
  /** Asks the running copy or delete to stop. */
  stop(): void;
}

export function createActions(store: PageStore, native: ActionNative, ui: ActionUi, words: Words): Actions {
  const state = store.get();
  /** Lets the views redraw after a change they show that is not the state's (a folder field). */
  const redraw = () => store.update(() => undefined);
  /** A side's folder as the comparison reached it, not with the steps the user typed on the way. */
  const rootOf = (side: Side) => resolvedFolder(side === "left" ? state.leftRoot : state.rightRoot, state.separator);

  function fail(error: unknown): void {
    ui.showToast(failureText(errorMessage(error)), "error");
  }

  /**
   * Reloads from the outcome's root and tells what happened, offering the undo of a success of the
   * `undoable` kind that the journal recorded; the caller's end of the work redraws.
   */
  async function finishAction(outcome: ActionOutcome, success: string, undoable: UndoableKind | null): Promise<void> {
    if (outcome.root) await ui.loadTree(outcome.root);
    const toast = outcomeToast(words, outcome, success);
    const action = outcome.action;
    if (undoable !== null && toast.kind === "ok" && typeof action === "string" && action !== "") {
      ui.offerUndo(toast.text, action, undoable);
    } else ui.showToast(toast.text, toast.kind);
  }

  function beginWork(text: string): void {
    store.update((s) => {
      s.working = true;
      s.activity = { text, progress: null };
    });
  }

  function endWork(): void {
    store.update((s) => {
      s.working = false;
      s.activity = null;
    });
    ui.focusTree();
  }

  /** `only`: the ids the question is limited to (the items on a volume without a trash). */
  async function remove(permanent: boolean, note?: string, only?: ReadonlySet<number>): Promise<void> {
    const side = state.side;
    const generation = state.generation;
    const targets = actionTargets(selectedNodes(state), side, state.separator).filter(
      (node) => !only || only.has(node.id),
    );
    if (targets.length === 0 || generation === null || !isIdle(state)) return;
    const confirmed = await ui.confirm(
      deleteConfirmation(words, {
        count: targets.length,
        side,
        root: rootOf(side),
        paths: targets.map((node) => node.relPath),
        permanent,
        note,
      }),
    );
    if (!confirmed) {
      ui.focusTree();
      return;
    }
    // Whatever enabled the flow, a second copy or delete never starts beside a running one.
    if (state.working) return;
    beginWork(deletingText(targets.length));
    let noTrash: ReadonlySet<number> | null = null;
    try {
      const outcome = await native.deleteItems(
        generation,
        targets.map((node) => node.id),
        side,
        permanent,
      );
      await finishAction(outcome, deletedText(words, outcome.done, side, permanent), permanent ? null : "delete");
    } catch (error) {
      // Asked to delete permanently, the native side never answers this; were it to, asking again would
      // only repeat the same question.
      if (!permanent && errorMessage(error) === NO_RECYCLE_BIN) {
        // The question that follows names only the items that truly have no trash; the others stay.
        try {
          noTrash = new Set(
            await native.noTrashItems(
              generation,
              targets.map((node) => node.id),
              side,
            ),
          );
        } catch (inner) {
          fail(inner);
        }
      } else fail(error);
    } finally {
      endWork();
    }
    // Nothing was deleted: ask again, now for a permanent deletion, which only a second yes starts.
    if (noTrash && noTrash.size > 0) {
      await remove(true, noTrash.size === 1 ? words.noTrashNoteOne : words.noTrashNote, noTrash);
    }
  }

  /** Set while the copy's check runs, so that a second press does not ask twice. */
  let checkingCopy = false;

  async function copyAcross(): Promise<void> {
    const from = state.side;
    const to = otherSide(from);
    const generation = state.generation;
    const selected = selectedNodes(state);
    const plan = copyPlan(selected, from, state.separator);
    if (plan.copy === 0 || generation === null || !isIdle(state) || checkingCopy) return;
    // A file facing a folder replaces it (and the other way), the target going to the trash whole: the
    // question says so.
    const targets = actionTargets(selected, from, state.separator);
    const ids = targets.map((node) => node.id);
    const otherKind = plan.otherKind > 0;
    // Asked first, so that the question names what the copy will refuse (a name the drive takes for
    // another, a file it cannot keep in a trash) instead of promising it.
    let unwritable: Unwritable[];
    checkingCopy = true;
    try {
      unwritable = await native.copyCheck(generation, ids, from, otherKind);
    } catch (error) {
      fail(error);
      return;
    } finally {
      checkingCopy = false;
    }
    const confirmed = await ui.confirm(
      copyConfirmation(words, {
        plan,
        from,
        to,
        root: rootOf(to),
        paths: targets.map((node) => node.relPath),
        unwritable: unwritable.map((entry) => entry.reason),
      }),
    );
    if (!confirmed) {
      ui.focusTree();
      return;
    }
    if (state.working) return;
    beginWork(copyingText(plan.copy, to));
    try {
      const outcome = await native.copyAcross(generation, ids, from, otherKind);
      await finishAction(outcome, copiedText(outcome.done, to), "copy");
    } catch (error) {
      fail(error);
    } finally {
      endWork();
    }
  }

  async function sync(): Promise<void> {
    const generation = state.generation;
    if (generation === null || !state.root || !isIdle(state)) return;
    const selected = syncScope(state);
    const question: SyncQuestion = {
      left: rootOf("left"),
      right: rootOf("right"),
      selected: selected.count,
      preset: syncPreset(state, presetScope(selected)),
    };
    const choice = await ui.askSync(question, async (options) =>
      readPlan(
        await native.sync(generation, scopeIds(options.scope, selected), options.from, options.mirror, options.filter, true),
      ),
    );
    if (!choice) {
      ui.focusTree();
      return;
    }
    if (state.working) return;
    const { options, plan } = choice;
    // The direction is kept for the next time whatever the run's outcome: it is what the user chose.
    store.update((s) => (s.syncFrom = options.from));
    ui.savePrefs();
    beginWork(syncingText(plan));
    try {
      const outcome = (await native.sync(
        generation,
        scopeIds(options.scope, selected),
        options.from,
        options.mirror,
        options.filter,
        false,
      )) as ActionOutcome;
      await finishAction(outcome, syncedText(words, plan, outcome), "sync");
    } catch (error) {
      ui.showToast(syncFailureText(words, errorMessage(error)), "error");
    } finally {
      endWork();
    }
  }

  async function clipboard(cut: boolean): Promise<void> {
    const side = state.side;
    const generation = state.generation;
    const targets = actionTargets(selectedNodes(state), side, state.separator);
    if (targets.length === 0 || generation === null) return;
    try {
      const outcome = await native.clipboard(
        generation,
        targets.map((node) => node.id),
        side,
        cut,
      );
      ui.showToast(clipboardText(words, outcome.done, side, cut));
    } catch (error) {
      fail(error);
    }
  }

  /** The cursor item and the side to show it on: the acting side where it exists there, else the other. */
  function cursorTarget(): { generation: number; id: number; side: Side } | null {
    const node = cursorNode(state);
    if (!node || state.generation === null) return null;
    const side = metaOn(node, state.side) ? state.side : otherSide(state.side);
    return { generation: state.generation, id: node.id, side };
  }

  async function reveal(): Promise<void> {
    const target = cursorTarget();
    if (!target) return;
    try {
      await native.reveal(target.generation, target.id, target.side);
    } catch (error) {
      fail(error);
    }
  }

  async function properties(): Promise<void> {
    const target = cursorTarget();
    if (!target) return;
    try {
      await native.properties(target.generation, target.id, target.side);
    } catch (error) {
      // Shown as Open's failures are: the dialog that did not open is the only other sign.
      fail(error);
    }
  }

  async function report(): Promise<void> {
    if (state.generation === null) return;
    try {
      const text = await native.report(state.generation, state.filter);
      if (typeof text !== "string") throw new Error(TEXTS.reportNotText);
      await ui.writeClipboard(text);
      ui.showToast(reportCopiedText(words, text));
    } catch (error) {
      ui.showToast(reportFailedText(errorMessage(error)), "error");
    }
  }

  async function saveReport(): Promise<void> {
    if (state.generation === null) return;
    try {
      const saved = await native.saveReport(state.generation, state.filter);
      if (saved !== null) ui.showToast(TEXTS.reportSaved(saved.path));
    } catch (error) {
      // The native side says what failed in a sentence of its own ("The report could not be saved: …").
      ui.showToast(errorMessage(error), "error");
    }
  }

  /** After the folder fields changed: compare when both hold a folder, else show the panes again. */
  async function fieldsChanged(): Promise<void> {
    ui.savePrefs();
    if (ui.field("left").trim() !== "" && ui.field("right").trim() !== "") await ui.runCompare();
    else if (!state.root) redraw();
  }

  async function pickFolder(side: Side): Promise<void> {
    const current = ui.field(side).trim();
    let path: string | null;
    try {
      path = await native.pickFolder(side, current === "" ? null : current);
    } catch (error) {
      ui.showToast(errorMessage(error), "error");
      return;
    }
    if (typeof path !== "string" || path === "") return;
    ui.setField(side, path);
    ui.savePrefs();
    if (!state.root) redraw();
    if (ui.field("left").trim() !== "" && ui.field("right").trim() !== "") await ui.runCompare();
  }

  async function swap(): Promise<void> {
    // The swap button is disabled while a comparison runs; the fields it compares are not to change.
    if (state.comparing) return;
    const left = ui.field("left");
    ui.setField("left", ui.field("right"));
    ui.setField("right", left);
    ui.savePrefs();
    if (state.root) await ui.runCompare();
    else redraw();
  }

  function drag(info: DragInfo): void {
    const dropped = handleDrag(info, {
      comparing: state.comparing,
      sideAtPoint: ui.sideAtPoint,
      markDropTarget: ui.markDropTarget,
      field: ui.field,
      setField: ui.setField,
    });
    if (dropped) void fieldsChanged();
  }

  function progress(info: ActionProgress): void {
    // A report may arrive after its action answered; it belongs to nothing then.
    const activity = state.activity;
    if (!state.working || !activity) return;
    store.update((s) => (s.activity = { ...activity, progress: info }));
  }

  function stop(): void {
    if (!state.working) return;
    void native.cancelAction().catch((error: unknown) => fail(error));
  }

  return {
    reveal,
    copyAcross,
    sync,
    clipboard,
    remove: (permanent) => remove(permanent),
    properties,
    report,
    saveReport,
    pickFolder,
    swap,
    drag,
    progress,
    stop,
  };
}
