// The file actions over a recording page and native side, shared by the actions' tests.

import type { Confirmation } from "../src/actions/action_texts";
import { createActions, type ActionNative, type ActionUi } from "../src/actions/actions";
import { createPageStore, type PageState } from "../src/state";
import { comparedState, file, folder, page, selection } from "./test_support";
import type { ActionOutcome, DiffNode, Side } from "../src/types";
import { buildRows } from "../src/tree/tree_rows";
import { LINUX_WORDS } from "../src/words";
import { syncTitle, type SyncChoice, type SyncOptions, type SyncQuestion } from "../src/sync/sync";
import type { SyncPlan } from "../src/types";

type Answer = (args: unknown[]) => unknown;

export const outcome = (extra: Partial<ActionOutcome> = {}): ActionOutcome => ({
  done: 1,
  skipped: 0,
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

export const NEW_ROOT = folder("", { id: 0, summary: { same: 9, different: 0, onlyLeft: 0, onlyRight: 0 } });

/**
 * The actions over a recording page and native side. Commands answer through `answers` (a value, or a
 * function of the arguments; a thrown error becomes a rejection); questions through `replies`, in order.
 */
export function setUp(
  state: PageState,
  answers: Record<string, unknown | Answer> = {},
  options: {
    replies?: boolean[];
    fields?: Record<Side, string>;
    sideAt?: Side | null;
    /** How the synchronization dialog answers; without it the user cancels at once. */
    syncAnswer?: (question: SyncQuestion, plan: (options: SyncOptions) => Promise<SyncPlan>) => Promise<SyncChoice | null>;
  } = {},
) {
  const log: string[] = [];
  const questions: Confirmation[] = [];
  const syncQuestions: SyncQuestion[] = [];
  const replies = [...(options.replies ?? [])];
  const fields: Record<Side, string> = { ...(options.fields ?? { left: "/l", right: "/r" }) };
  const clipboard: string[] = [];
  let clipboardFails: Error | null = null;

  const call =
    (name: string) =>
    async (...args: unknown[]): Promise<never> => {
      log.push(`${name} ${JSON.stringify(args)}`);
      // The copy's check finds nothing unless a test says otherwise.
      const answer = name === "copyCheck" && !("copyCheck" in answers) ? [] : answers[name];
      if (typeof answer === "function") return (await (answer as Answer)(args)) as never;
      if (answer instanceof Error) throw answer;
      if (answer === undefined) throw new Error(`unexpected ${name}`);
      return answer as never;
    };
  const native: ActionNative = {
    reveal: call("reveal"),
    properties: call("properties"),
    clipboard: call("clipboard"),
    deleteItems: call("deleteItems"),
    noTrashItems: call("noTrashItems"),
    copyAcross: call("copyAcross"),
    copyCheck: call("copyCheck"),
    sync: call("sync"),
    report: call("report"),
    saveReport: call("saveReport"),
    pickFolder: call("pickFolder"),
    cancelAction: call("cancelAction"),
  };
  const ui: ActionUi = {
    confirm: async (question) => {
      questions.push(question);
      log.push(`confirm ${question.okLabel}`);
      return replies.shift() ?? false;
    },
    askSync: async (question, plan) => {
      syncQuestions.push(question);
      log.push(`askSync ${syncTitle(question.preset.scope, question.selected)}`);
      return options.syncAnswer ? options.syncAnswer(question, plan) : null;
    },
    showToast: (text, kind = "ok") => log.push(`toast ${kind} ${text}`),
    offerUndo: (text, action, kind) => log.push(`toast ok ${text} [undo ${kind} ${action}]`),
    writeClipboard: async (text) => {
      if (clipboardFails) throw clipboardFails;
      clipboard.push(text);
    },
    field: (side) => fields[side],
    setField: (side, value) => {
      fields[side] = value;
    },
    savePrefs: () => log.push(`save ${fields.left}|${fields.right}`),
    focusTree: () => log.push("focusTree"),
    runCompare: async () => {
      log.push(`runCompare ${fields.left}|${fields.right}`);
    },
    loadTree: async (root) => {
      log.push(`loadTree ${root.id} working=${state.working}`);
      state.root = root;
      return true;
    },
    sideAtPoint: (x, y) => {
      log.push(`sideAt ${x},${y}`);
      return options.sideAt ?? null;
    },
    markDropTarget: (side) => log.push(`mark ${side}`),
  };
  const store = createPageStore(state);
  store.subscribe((s) => log.push(`changed working=${s.working}${s.activity ? ` ${s.activity.text}` : ""}`));
  const actions = createActions(store, native, ui, LINUX_WORDS);
  return {
    log,
    questions,
    syncQuestions,
    fields,
    clipboard,
    actions,
    failClipboard: (error: Error) => (clipboardFails = error),
    commands: () => log.filter((line) => /^(reveal|properties|clipboard|deleteItems|noTrashItems|copyAcross|copyCheck|sync|report|saveReport|pickFolder|cancelAction) /.test(line)),
    toasts: () => log.filter((line) => line.startsWith("toast ")),
  };
}

/** A compared state whose root page holds `items`, with `keys` selected. */
export function stateWith(items: DiffNode[], keys: string[], side: Side = "left"): PageState {
  const state = comparedState({ side, leftRoot: "/home/u/a", rightRoot: "/home/u/b" });
  state.pages = new Map([["", page(items)]]);
  state.expanded = new Set();
  state.rows = buildRows(state.pages, state.expanded);
  state.selection = selection(keys, keys[0] ?? null, keys[0] ?? null);
  return state;
}

export const onlyLeft = (relPath: string, id: number) => file(relPath, { id, right: null, status: "onlyLeft" });
