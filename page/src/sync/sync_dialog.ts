// The synchronization dialog: scope, direction, mirror, statuses, and the plan of what a run would do,
// asked for again at each change. Cancel comes first, so Enter alone never starts a run.

import { errorMessage } from "../refusals";
import {
  mirrorLabel,
  NO_STATUS_TEXT,
  planDoesSomething,
  PLANNING_TEXT,
  planLines,
  planRows,
  scopeLabel,
  skippedRows,
  SYNC_DIRECTIONS,
  SYNC_STATUSES,
  syncFailureText,
  SyncPlanner,
  syncTarget,
  syncTitle,
  type PlanRows,
  type PlanView,
  type SyncChoice,
  type SyncOptions,
  type SyncQuestion,
  type SyncScopeKind,
} from "./sync";
import type { Side, SyncFrom, SyncPlan } from "../types";
import type { Words } from "../words";
import { TEXTS } from "../texts";

export interface SyncElements {
  syncDialog: HTMLDialogElement;
}

/** The dialog's parts, found inside it. */
function parts(dialog: HTMLDialogElement) {
  const one = <T extends HTMLElement>(selector: string): T => {
    const element = dialog.querySelector<T>(selector);
    if (!element) throw new Error(`Foldmatch: the synchronization dialog has no element "${selector}".`);
    return element;
  };
  return {
    title: one("#sync-title"),
    folders: one("#sync-folders"),
    scopes: [...dialog.querySelectorAll<HTMLInputElement>('input[name="sync-scope"]')],
    scopeLabels: [...dialog.querySelectorAll<HTMLElement>("[data-scope-label]")],
    directions: [...dialog.querySelectorAll<HTMLInputElement>('input[name="sync-from"]')],
    directionLabels: [...dialog.querySelectorAll<HTMLElement>("[data-from-label]")],
    mirror: one<HTMLInputElement>("#sync-mirror"),
    mirrorLabel: one("#sync-mirror-label"),
    statuses: [...dialog.querySelectorAll<HTMLInputElement>('input[name="sync-status"]')],
    statusLabels: [...dialog.querySelectorAll<HTMLElement>("[data-status-label]")],
    summary: one("#sync-summary"),
    list: one("#sync-list"),
    skippedHeading: one("#sync-skipped-heading"),
    skipped: one("#sync-skipped"),
    note: one("#sync-note"),
    ok: one<HTMLButtonElement>("#sync-ok"),
    cancel: one<HTMLButtonElement>('button[value="cancel"]'),
  };
}

export type SyncParts = ReturnType<typeof parts>;

function isSyncFrom(value: string): value is SyncFrom {
  return value === "left" || value === "right" || value === "newer";
}

function isScope(value: string): value is SyncScopeKind {
  return value === "whole" || value === "selected";
}

/** Fills `list` with the rows and the "… and n more" line. */
function fillList(doc: Document, list: HTMLElement, rows: PlanRows): void {
  list.append(
    ...rows.rows.map((row) => {
      const item = doc.createElement("li");
      item.dataset.action = row.action;
      const label = doc.createElement("span");
      label.className = "sync-action";
      label.textContent = row.label;
      const path = doc.createElement("span");
      path.className = "sync-path";
      path.textContent = row.relPath;
      item.append(label, path);
      return item;
    }),
  );
  if (rows.more !== null) {
    const more = doc.createElement("li");
    more.className = "sync-more";
    more.textContent = rows.more;
    list.append(more);
  }
}

export class SyncDialog {
  constructor(
    private readonly m_els: SyncElements,
    private readonly m_words: Words,
  ) {}

  isOpen(): boolean {
    return this.m_els.syncDialog.open;
  }

  /**
   * Shows the dialog for `question`, asking `fetchPlan` for the plan of each choice; resolves with the
   * choice the user ran, or null for Cancel and Escape (also when the dialog is already open).
   */
  ask(question: SyncQuestion, fetchPlan: (options: SyncOptions) => Promise<SyncPlan>): Promise<SyncChoice | null> {
    const dialog = this.m_els.syncDialog;
    if (dialog.open) return Promise.resolve(null);
    const doc = dialog.ownerDocument;
    const words = this.m_words;
    const p = parts(dialog);
    // Both ways there is no target; the checkbox, disabled then, keeps naming the last one-way target.
    let lastTarget: Side = syncTarget(question.preset.from) ?? "right";

    const scopes: SyncScopeKind[] = ["whole", "selected"];
    scopes.forEach((kind, index) => {
      const label = p.scopeLabels[index];
      if (label) label.textContent = scopeLabel(kind, question.selected);
    });
    for (const input of p.scopes) input.disabled = input.value === "selected" && question.selected === 0;
    p.folders.textContent = TEXTS.rootsTitle(question.left, question.right);
    p.note.textContent = words.syncNote;
    SYNC_DIRECTIONS.forEach((direction, index) => {
      const label = p.directionLabels[index];
      if (label) label.textContent = direction.label;
    });
    SYNC_STATUSES.forEach((status, index) => {
      const label = p.statusLabels[index];
      if (label) label.textContent = status.label;
    });

    const show = (options: SyncOptions, view: PlanView) => {
      lastTarget = syncTarget(options.from) ?? lastTarget;
      p.title.textContent = syncTitle(options.scope, question.selected);
      for (const input of p.scopes) input.checked = input.value === options.scope;
      for (const input of p.directions) input.checked = input.value === options.from;
      p.mirror.checked = options.mirror;
      p.mirror.disabled = options.from === "newer";
      p.mirrorLabel.textContent = mirrorLabel(words, lastTarget);
      for (const input of p.statuses) input.checked = (options.filter & Number(input.value)) !== 0;
      this.showPlan(p, doc, view);
    };
    const planner = new SyncPlanner(question.preset, fetchPlan, show, (error) =>
      syncFailureText(words, errorMessage(error)),
    );

    return new Promise((resolve) => {
      const abort = new AbortController();
      const signal = abort.signal;
      dialog.addEventListener(
        "change",
        (event) => {
          const input = event.target;
          if (!(input instanceof HTMLInputElement)) return;
          if (input.name === "sync-scope" && input.checked && isScope(input.value)) {
            void planner.change({ scope: input.value });
          } else if (input.name === "sync-from" && input.checked && isSyncFrom(input.value)) {
            void planner.change({ from: input.value });
          } else if (input === p.mirror) {
            void planner.change({ mirror: input.checked });
          } else if (input.name === "sync-status") {
            const bit = Number(input.value);
            const filter = input.checked ? planner.options.filter | bit : planner.options.filter & ~bit;
            void planner.change({ filter });
          }
        },
        { signal },
      );
      // The buttons close the dialog themselves rather than through the form, as the confirmation's do.
      dialog.addEventListener(
        "click",
        (event) => {
          const button = (event.target as Element | null)?.closest?.<HTMLButtonElement>("button[value]");
          if (!button || !dialog.contains(button)) return;
          event.preventDefault();
          if (button.value === "ok" && planner.runnable() === null) return;
          dialog.close(button.value);
        },
        { signal },
      );
      dialog.addEventListener(
        "close",
        () => {
          abort.abort();
          // Only a plan for the options on screen runs; one still being worked out, or none, does not.
          resolve(dialog.returnValue === "ok" ? planner.runnable() : null);
        },
        { signal },
      );
      dialog.returnValue = "";
      void planner.plan(question.preset);
      dialog.showModal();
      (p.directions.find((input) => input.checked) ?? p.cancel).focus();
    });
  }

  private showPlan(p: SyncParts, doc: Document, view: PlanView): void {
    const words = this.m_words;
    p.summary.classList.toggle("sync-failed", view.kind === "failed");
    p.list.replaceChildren();
    p.skipped.replaceChildren();
    p.skipped.hidden = true;
    p.skippedHeading.hidden = true;
    p.ok.disabled = !(view.kind === "ready" && planDoesSomething(view.plan));
    const removes = view.kind === "ready" && view.plan.replace + view.plan.remove > 0;
    p.ok.className = removes ? "btn btn-danger" : "btn btn-primary";
    switch (view.kind) {
      case "loading":
        p.summary.textContent = PLANNING_TEXT;
        p.summary.setAttribute("aria-busy", "true");
        return;
      case "noStatus":
        p.summary.textContent = NO_STATUS_TEXT;
        break;
      case "failed":
        p.summary.textContent = view.text;
        break;
      case "ready": {
        p.summary.textContent = planLines(words, view.plan).join("\n");
        fillList(doc, p.list, planRows(words, view.plan));
        if (view.plan.conflicts > 0) {
          p.skippedHeading.textContent = TEXTS.skippedHeading;
          p.skippedHeading.hidden = false;
          p.skipped.hidden = false;
          fillList(doc, p.skipped, skippedRows(words, view.plan));
        }
        break;
      }
    }
    p.summary.removeAttribute("aria-busy");
  }
}
