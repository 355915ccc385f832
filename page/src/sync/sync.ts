// What the synchronization dialog offers and says: the items it acts on, the options it starts with, the
// texts of the plan and of the toasts, and the one rule that keeps a late plan from passing for the
// options shown. Pure apart from the planner, which only awaits the plan it is handed.

import { BUSY, CANCELLED, NO_RECYCLE_BIN, STALE } from "../refusals";
import { BUSY_TEXT, itemCount, STALE_TEXT } from "../actions/action_texts";
import { formatBytes, formatCount } from "../format";
import { FILTER_DIFFERENCES, FILTER_DIFFERENT, FILTER_ONLY_LEFT, FILTER_ONLY_RIGHT } from "../nodes";
import { selectedNodes, type PageState } from "../state";
import { dropNested } from "../actions/targets";
import {
  SKIP_REASONS,
  type ActionOutcome,
  type FilterMask,
  type Side,
  type SkipReason,
  type SyncAction,
  type SyncFrom,
  type SyncPlan,
  type SyncPlanItem,
} from "../types";
import type { Words } from "../words";
import { TEXTS } from "../texts";

/** The ids that stand for the whole comparison: its root pair. */
export const WHOLE_COMPARISON: readonly number[] = [0];

/** Rows of the plan the dialog lists before it sums up the rest in one line. */
export const SYNC_ROWS_MAX = 8;

/** What a synchronization acts on: the two whole folders, or the selected items. */
export type SyncScopeKind = "whole" | "selected";

export interface SyncOptions {
  scope: SyncScopeKind;
  from: SyncFrom;
  /** Also move items only on the target side to the trash; never with "newer". */
  mirror: boolean;
  /** The statuses acted on: different 2, only left 4, only right 8. */
  filter: FilterMask;
}

/** The statuses the dialog offers, in its order, with the chips' own words. */
export const SYNC_STATUSES: ReadonlyArray<{ bit: FilterMask; label: string }> = [
  { bit: FILTER_DIFFERENT, label: "Different" },
  { bit: FILTER_ONLY_LEFT, label: "Only left" },
  { bit: FILTER_ONLY_RIGHT, label: "Only right" },
];

export const SYNC_DIRECTIONS: ReadonlyArray<{ from: SyncFrom; label: string }> = [
  { from: "left", label: TEXTS.syncDirections.left },
  { from: "right", label: TEXTS.syncDirections.right },
  { from: "newer", label: TEXTS.syncDirections.newer },
];

/** What the dialog is opened with. */
export interface SyncQuestion {
  /** The two root folders, as the comparison reached them. */
  left: string;
  right: string;
  /** How many items the "selected" scope acts on; 0 when nothing is selected, which offers only "whole". */
  selected: number;
  preset: SyncOptions;
}

/** What the user chose: the options and the plan shown for them, which the run carries out. */
export interface SyncChoice {
  options: SyncOptions;
  plan: SyncPlan;
}

export interface SyncScope {
  ids: number[];
  /** The chosen items, nested ones dropped; 0 for the whole comparison. */
  count: number;
}

/** The selected items, less those inside another one; the whole comparison when nothing is selected. */
export function syncScope(state: PageState): SyncScope {
  const nodes = dropNested(selectedNodes(state), state.separator);
  if (nodes.length === 0) return { ids: [...WHOLE_COMPARISON], count: 0 };
  return { ids: nodes.map((node) => node.id), count: nodes.length };
}

/**
 * The scope the dialog opens with. A comparison leaves its first row selected, so one selected item is
 * no sign of a choice: only several make the selection the scope. The dialog can switch either way.
 */
export function presetScope(selected: SyncScope): SyncScopeKind {
  return selected.count > 1 ? "selected" : "whole";
}

/** The ids a run with `kind` acts on. */
export function scopeIds(kind: SyncScopeKind, selected: SyncScope): number[] {
  return kind === "selected" && selected.count > 0 ? selected.ids : [...WHOLE_COMPARISON];
}

/**
 * The options the dialog opens with. The statuses are those the chips show (all three when the chips
 * show only identical items). The direction is that of the last run, or before any the acting side's,
 * except that a view of only the items on one side means taking them from there: that is what such a
 * user came to copy.
 */
export function syncPreset(state: PageState, scope: SyncScopeKind = "whole"): SyncOptions {
  const shown = state.filter & FILTER_DIFFERENCES;
  const filter = shown === 0 ? FILTER_DIFFERENCES : shown;
  const from: SyncFrom =
    filter === FILTER_ONLY_LEFT ? "left" : filter === FILTER_ONLY_RIGHT ? "right" : (state.syncFrom ?? state.side);
  return { scope, from, mirror: false, filter };
}

/** The options after one change: choosing "newer" turns the mirror off, which it cannot go with. */
export function changeOptions(options: SyncOptions, change: Partial<SyncOptions>): SyncOptions {
  const next = { ...options, ...change };
  if (next.from === "newer") next.mirror = false;
  next.filter &= FILTER_DIFFERENCES;
  return next;
}

/** The side a one-way synchronization changes; null both ways. */
export function syncTarget(from: SyncFrom): Side | null {
  return from === "left" ? "right" : from === "right" ? "left" : null;
}

/** The mirror checkbox's label, naming the side it removes from (the last one-way target both ways). */
export function mirrorLabel(words: Words, target: Side): string {
  return TEXTS.mirrorLabel(target, words.trashName);
}

export function syncTitle(kind: SyncScopeKind, selected: number): string {
  return kind === "whole" || selected === 0 ? TEXTS.syncWhole : TEXTS.syncItems(itemCount(selected));
}

/** The scope choices' labels: the whole folders, and the selection with its count. */
export function scopeLabel(kind: SyncScopeKind, selected: number): string {
  if (kind === "whole") return TEXTS.scopeWhole;
  return selected === 0 ? TEXTS.scopeNoneSelected : TEXTS.scopeSelected(formatCount(selected), selected === 1);
}

/** The items the plan acts on: copies, replacements and removals. */
export function planActions(plan: SyncPlan): number {
  return plan.copy + plan.replace + plan.remove;
}

/** Whether carrying the plan out would change anything. */
export function planDoesSomething(plan: SyncPlan): boolean {
  return planActions(plan) > 0;
}

/**
 * The plan's counts: one line of what it changes and the bytes it copies, then what it leaves alone; then
 * a line for each kind of skipped item, as each needs a different remedy.
 */
export function planLines(words: Words, plan: SyncPlan): string[] {
  return [planSummary(words, plan), ...skipLines(plan)];
}

/** A line per kind of skipped item, in a fixed order. */
export function skipLines(plan: SyncPlan): string[] {
  return SKIP_REASONS.filter((reason) => plan.skipped[reason] > 0).map((reason) => {
    const n = plan.skipped[reason];
    return TEXTS.planSkipped[reason](formatCount(n), n === 1);
  });
}

/** What the plan changes, and the identical items it leaves alone. */
export function planSummary(words: Words, plan: SyncPlan): string {
  const parts: string[] = [];
  if (planDoesSomething(plan)) {
    if (plan.copy > 0) parts.push(TEXTS.planCopy(formatCount(plan.copy)));
    if (plan.replace > 0) parts.push(TEXTS.planReplace(formatCount(plan.replace)));
    if (plan.remove > 0) parts.push(TEXTS.planRemove(formatCount(plan.remove), words.trashName));
    if (plan.copy + plan.replace > 0) parts.push(TEXTS.planBytes(formatBytes(plan.bytes)));
  } else {
    parts.push(TEXTS.planNothing);
  }
  if (plan.same > 0) parts.push(TEXTS.planSame(formatCount(plan.same)));
  return parts.join(" · ");
}

/**
 * A row's words: the action with its direction ("Replace left → right"), the removal with the side it
 * leaves, or for a skipped row why. Both ways each row has its own direction, so each says it.
 */
export function actionLabel(words: Words, item: SyncPlanItem): string {
  // readPlan lets no row through without its side or reason; a row built otherwise gets no guessed one.
  const arrow = item.side ? TEXTS.planArrow(item.side) : null;
  switch (item.action) {
    case "copy":
      return TEXTS.planCopyAction(arrow);
    case "replace":
      return TEXTS.planReplaceAction(arrow);
    case "remove":
      return TEXTS.planRemoveAction(words.trashConfirm, item.side ?? null);
    case "skip":
      return TEXTS.planSkipAction(item.reason ? TEXTS.skipReasons[item.reason] : null);
  }
}

export interface PlanRow {
  action: SyncAction;
  label: string;
  relPath: string;
}

export interface PlanRows {
  rows: PlanRow[];
  /** "… and {n} more" when the plan holds more rows than shown; else null. */
  more: string | null;
}

function rowsOf(words: Words, items: SyncPlanItem[], total: number, max: number): PlanRows {
  const rows = items.slice(0, max).map((item) => ({
    action: item.action,
    label: actionLabel(words, item),
    relPath: item.relPath,
  }));
  const rest = Math.max(total, items.length) - rows.length;
  return { rows, more: rest > 0 ? TEXTS.andMore(formatCount(rest)) : null };
}

/** The first rows that act, and how many more there are (counted from the totals, not the capped list). */
export function planRows(words: Words, plan: SyncPlan, max = SYNC_ROWS_MAX): PlanRows {
  const acting = plan.items.filter((item) => item.action !== "skip");
  return rowsOf(words, acting, planActions(plan), max);
}

/** The first skipped rows with why, listed apart so that none hides among the actions; and how many more. */
export function skippedRows(words: Words, plan: SyncPlan, max = SYNC_ROWS_MAX): PlanRows {
  const skipped = plan.items.filter((item) => item.action === "skip");
  return rowsOf(words, skipped, plan.conflicts, max);
}

export const syncingText = (plan: SyncPlan) => TEXTS.synchronizing(itemCount(planActions(plan)));

/**
 * The success toast. When everything planned was done the plan's own counts say what happened; when the
 * outcome counts otherwise, only its count, which is what truly happened.
 */
export function syncedText(words: Words, plan: SyncPlan, outcome: ActionOutcome): string {
  if (outcome.done !== planActions(plan)) return TEXTS.synchronizedCount(itemCount(outcome.done));
  const parts: string[] = [];
  if (plan.copy > 0) parts.push(TEXTS.syncedCopied(formatCount(plan.copy)));
  if (plan.replace > 0) parts.push(TEXTS.syncedReplaced(formatCount(plan.replace)));
  if (plan.remove > 0) parts.push(TEXTS.syncedRemoved(formatCount(plan.remove), words.trashName));
  return TEXTS.synchronized(parts.join(", "));
}

/** The toast for a rejected synchronization: the codes become sentences, anything else is shown as it is. */
export function syncFailureText(words: Words, message: string): string {
  switch (message) {
    case STALE:
      return STALE_TEXT;
    case BUSY:
      return BUSY_TEXT;
    case NO_RECYCLE_BIN:
      return words.syncNoTrash;
    case CANCELLED:
      return words.actionStopped;
    default:
      return message;
  }
}

const ACTIONS: readonly SyncAction[] = ["copy", "replace", "remove", "skip"];

function readSkipped(value: unknown, conflicts: number): Record<SkipReason, number> {
  if (typeof value !== "object" || value === null) throw new Error(PLAN_UNREADABLE);
  const record = value as Record<string, unknown>;
  const skipped = Object.fromEntries(SKIP_REASONS.map((reason) => [reason, count(record[reason])])) as Record<SkipReason, number>;
  // Counts that do not add up would show a breakdown of some other plan.
  if (SKIP_REASONS.reduce((sum, reason) => sum + skipped[reason], 0) !== conflicts) throw new Error(PLAN_UNREADABLE);
  return skipped;
}

function count(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 0) throw new Error(PLAN_UNREADABLE);
  return value;
}

export const PLAN_UNREADABLE = TEXTS.planUnreadable;

/** A dry run's answer as a plan; anything else is refused, so no count shown is made up. */
export function readPlan(value: unknown): SyncPlan {
  if (typeof value !== "object" || value === null) throw new Error(PLAN_UNREADABLE);
  const answer = value as Record<string, unknown>;
  if (!Array.isArray(answer.items)) throw new Error(PLAN_UNREADABLE);
  const items: SyncPlanItem[] = answer.items.map((item: unknown) => {
    const row = item as Partial<SyncPlanItem> | null;
    if (typeof row?.relPath !== "string" || !ACTIONS.includes(row.action as SyncAction)) {
      throw new Error(PLAN_UNREADABLE);
    }
    // Each row's direction, or why it is skipped, is shown: one missing is not guessed.
    if (row.action === "skip") {
      if (!SKIP_REASONS.includes(row.reason as SkipReason)) throw new Error(PLAN_UNREADABLE);
      return { relPath: row.relPath, action: row.action, reason: row.reason as SkipReason };
    }
    if (row.side !== "left" && row.side !== "right") throw new Error(PLAN_UNREADABLE);
    return { relPath: row.relPath, action: row.action as SyncAction, side: row.side };
  });
  const conflicts = count(answer.conflicts);
  return {
    copy: count(answer.copy),
    replace: count(answer.replace),
    remove: count(answer.remove),
    bytes: count(answer.bytes),
    same: count(answer.same),
    conflicts,
    skipped: readSkipped(answer.skipped, conflicts),
    items,
  };
}

/** What the dialog shows of the plan for the options it shows. */
export type PlanView =
  | { kind: "loading" }
  | { kind: "ready"; plan: SyncPlan }
  | { kind: "failed"; text: string }
  /** No status is chosen: there is nothing to plan. */
  | { kind: "noStatus" };

export const NO_STATUS_TEXT = TEXTS.noStatus;
export const PLANNING_TEXT = TEXTS.planning;

/**
 * Asks for a plan each time the options change and shows only the answer to the latest options: an
 * earlier answer that arrives late is dropped, so the counts shown and the plan a run carries out are
 * always those of the options on screen.
 */
export class SyncPlanner {
  private m_asked = 0;
  private m_options: SyncOptions;
  private m_view: PlanView = { kind: "loading" };

  constructor(
    options: SyncOptions,
    private readonly m_fetch: (options: SyncOptions) => Promise<SyncPlan>,
    private readonly m_show: (options: SyncOptions, view: PlanView) => void,
    private readonly m_failure: (error: unknown) => string,
  ) {
    this.m_options = options;
  }

  get options(): SyncOptions {
    return this.m_options;
  }

  get view(): PlanView {
    return this.m_view;
  }

  /** The plan a run would carry out now, with its options; null while there is none that does something. */
  runnable(): SyncChoice | null {
    const view = this.m_view;
    return view.kind === "ready" && planDoesSomething(view.plan) ? { options: this.m_options, plan: view.plan } : null;
  }

  /** Takes a change of the options and asks for their plan; settles when this request is answered. */
  async change(change: Partial<SyncOptions>): Promise<void> {
    await this.plan(changeOptions(this.m_options, change));
  }

  /** Asks for the plan of `options`, which become the ones shown. */
  async plan(options: SyncOptions): Promise<void> {
    const ticket = ++this.m_asked;
    this.m_options = options;
    if ((options.filter & FILTER_DIFFERENCES) === 0) {
      this.set({ kind: "noStatus" });
      return;
    }
    this.set({ kind: "loading" });
    let view: PlanView;
    try {
      view = { kind: "ready", plan: await this.m_fetch(options) };
    } catch (error) {
      view = { kind: "failed", text: this.m_failure(error) };
    }
    if (ticket === this.m_asked) this.set(view);
  }

  private set(view: PlanView): void {
    this.m_view = view;
    this.m_show(this.m_options, view);
  }
}
