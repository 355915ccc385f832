// The background content check's rules: what its events make of the page's record of it, and what the
// status line says. No document, no native calls.

import { formatCount, formatDate } from "../format";
import { TEXTS } from "../texts";
import type { SharedTime, VerifyEvent, VerifyStart } from "../types";

export interface VerifyState {
  generation: number;
  checked: number;
  total: number;
  /** Items the check turned "different" so far. */
  changed: number;
  done: boolean;
  /** Ended before reading every pair (stopped, or a new comparison). */
  stopped: boolean;
  sharedTime: SharedTime | null;
}

function fresh(generation: number): VerifyState {
  return { generation, checked: 0, total: 0, changed: 0, done: false, stopped: false, sharedTime: null };
}

/**
 * The record once verify_contents answered. Events may have come first (a small tree is read before the
 * answer arrives): their figures stay, the answer adds the shared time. Nothing to read is done at once.
 */
export function startedVerify(current: VerifyState | null, generation: number, reply: VerifyStart): VerifyState {
  const base = current !== null && current.generation === generation ? current : { ...fresh(generation), total: reply.total };
  return { ...base, sharedTime: reply.sharedTime, done: base.done || reply.total === 0 };
}

/** The record after one event of the check of `generation`; events of another comparison change nothing. */
export function afterVerifyEvent(current: VerifyState | null, generation: number | null, event: VerifyEvent): VerifyState | null {
  if (event.generation !== generation) return current;
  const v = current !== null && current.generation === generation ? { ...current } : fresh(event.generation);
  switch (event.kind) {
    case "progress":
      v.checked = Math.max(v.checked, event.checked);
      v.total = event.total;
      break;
    case "changed":
      v.changed += event.ids.length;
      break;
    case "done":
      v.checked = event.checked;
      v.total = event.total;
      v.changed = event.changed;
      v.done = true;
      v.stopped = event.stopped;
      break;
  }
  return v;
}

/** The status line's words for the check, or null when it has nothing to say. */
export function verifyStatus(v: VerifyState | null): string | null {
  if (v === null) return null;
  if (!v.done) return TEXTS.checkingContents(formatCount(v.checked), formatCount(v.total));
  if (v.stopped) return TEXTS.contentsCheckStopped(formatCount(v.checked), formatCount(v.total));
  return v.changed > 0 ? TEXTS.contentsChecked(formatCount(v.changed)) : null;
}

/**
 * The warning that size and time say little here, while the quick verdicts still stand: before the
 * check has read everything, or when it was stopped.
 */
export function sharedTimeHint(v: VerifyState | null): string | null {
  if (v === null || v.sharedTime === null || (v.done && !v.stopped)) return null;
  const shared = v.sharedTime;
  return TEXTS.sharedTime(formatCount(shared.files), formatCount(shared.sameLooking), formatDate(shared.modified));
}
