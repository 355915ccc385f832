import { describe, expect, test } from "vitest";
import { afterVerifyEvent, sharedTimeHint, startedVerify, verifyStatus, type VerifyState } from "./verify";
import type { VerifyEvent } from "../types";

const RUNNING: VerifyState = { generation: 3, checked: 10, total: 40, changed: 1, done: false, stopped: false, sharedTime: null };
const SHARED = { modified: 499132800000, files: 900, sameLooking: 1000 };

describe("afterVerifyEvent", () => {
  test.each<[string, VerifyState | null, VerifyEvent, Partial<VerifyState> | null]>([
    ["progress moves on", RUNNING, { kind: "progress", generation: 3, checked: 25, total: 40 }, { checked: 25, done: false }],
    ["a late progress never goes back", RUNNING, { kind: "progress", generation: 3, checked: 5, total: 40 }, { checked: 10 }],
    ["changes are counted", RUNNING, { kind: "changed", generation: 3, ids: [7, 9], root: null }, { changed: 3 }],
    [
      "the end takes its own figures",
      RUNNING,
      { kind: "done", generation: 3, checked: 40, total: 40, changed: 4, stopped: false },
      { checked: 40, changed: 4, done: true, stopped: false },
    ],
    [
      "an event before the answer starts the record",
      null,
      { kind: "done", generation: 3, checked: 2, total: 2, changed: 1, stopped: false },
      { generation: 3, checked: 2, total: 2, changed: 1, done: true, stopped: false, sharedTime: null },
    ],
    ["another comparison's event changes nothing", RUNNING, { kind: "progress", generation: 2, checked: 39, total: 40 }, {}],
  ])("%s", (_name, before, event, expected) => {
    const after = afterVerifyEvent(before, 3, event);
    expect(after).toEqual({ ...(before ?? {}), ...expected });
  });
});

describe("startedVerify", () => {
  test("keeps figures of events that came before the answer and adds the shared time", () => {
    const early = afterVerifyEvent(null, 3, { kind: "progress", generation: 3, checked: 12, total: 40 });
    expect(startedVerify(early, 3, { total: 40, sharedTime: SHARED })).toMatchObject({ checked: 12, total: 40, sharedTime: SHARED, done: false });
  });
  test("nothing to read is done at once", () => {
    expect(startedVerify(null, 3, { total: 0, sharedTime: null })).toMatchObject({ done: true, total: 0 });
  });
});

describe("status words", () => {
  test.each<[string, VerifyState | null, string | null, boolean]>([
    ["nothing checked", null, null, false],
    ["running", { ...RUNNING, checked: 1234, total: 5000, sharedTime: SHARED }, "Checking contents… 1,234 of 5,000", true],
    ["done with changes", { ...RUNNING, checked: 40, done: true, changed: 12, sharedTime: SHARED }, "Contents checked: 12 more different", false],
    ["done, nothing changed", { ...RUNNING, checked: 40, done: true, changed: 0 }, null, false],
    ["stopped", { ...RUNNING, done: true, stopped: true, sharedTime: SHARED }, "Contents check stopped at 10 of 40", true],
  ])("%s", (_name, v, status, hint) => {
    expect(verifyStatus(v)).toBe(status);
    const text = sharedTimeHint(v);
    expect(text !== null).toBe(hint);
    if (hint) expect(text).toMatch(/^900 of 1,000 files that look the same share one modification time \(1985-10-2/);
  });
});
