import { describe, expect, test } from "vitest";
import { NEW_ROOT } from "../../test/action_stubs";
import { comparedState } from "../../test/test_support";
import { createPageStore, type PageState } from "../state";
import type { UndoOutcome } from "../types";
import { LINUX_WORDS } from "../words";
import { createUndo, touchesComparison } from "./undo";

const undone = (extra: Partial<UndoOutcome> = {}): UndoOutcome => ({
  action: "u1",
  undid: "a1",
  kind: "copy",
  restored: 2,
  kept: [],
  aborted: false,
  error: null,
  root: null,
  ...extra,
});

const REFRESHED = { ...NEW_ROOT, id: 0, name: "refreshed" };

/** The undo over a recording page and native side; `answer` is the undo's answer or its rejection. */
function setUp(state: PageState, answer: UndoOutcome | Error) {
  const log: string[] = [];
  const offers: Array<() => void> = [];
  const store = createPageStore(state);
  store.subscribe((s) => log.push(`changed working=${s.working}${s.activity ? ` ${s.activity.text}` : ""}`));
  const undo = createUndo(
    store,
    {
      undo: async (action, generation) => {
        log.push(`undo ${action} ${generation}`);
        if (answer instanceof Error) throw answer;
        return answer;
      },
      refreshFolders: async (generation, ids) => {
        log.push(`refreshFolders ${generation} ${JSON.stringify(ids)}`);
        return REFRESHED;
      },
    },
    {
      showToast: (text, kind = "ok", offer) => {
        log.push(`toast ${kind} ${text}${offer ? ` [${offer.label}: ${offer.title}]` : ""}`);
        if (offer) offers.push(offer.run);
      },
      loadTree: async (root) => {
        log.push(`loadTree ${root.name} working=${state.working}`);
        return true;
      },
      focusTree: () => log.push("focusTree"),
    },
    LINUX_WORDS,
  );
  return { log, offers, undo };
}

const compared = () => comparedState({ leftRoot: "/home/u/a", rightRoot: "/home/u/b" });

describe("undoing", () => {
  test("the toast's offer undoes its own action: busy meanwhile, the tree from the answer, then what it put back", async () => {
    const state = compared();
    const t = setUp(state, undone({ root: NEW_ROOT, kept: [{ path: "x", reason: "changed", text: "" }] }));
    t.undo.offer("2 items copied to the right.", "a1", "copy");
    t.offers[0]!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.log).toEqual([
      "toast ok 2 items copied to the right. [Undo: Undo the copy]",
      "changed working=true Undoing the copy…",
      "undo a1 1",
      "loadTree  working=true",
      "toast ok Undid the copy: 2 items put back. 1 item was changed since the copy and was kept as it is.",
      "changed working=false",
      "focusTree",
    ]);
  });

  test("the newest action, without a comparison: no id and no generation", async () => {
    const state = compared();
    state.generation = null;
    state.root = null;
    const t = setUp(state, undone({ kind: "delete", restored: 1 }));
    await t.undo.undo(null);
    expect(t.log.filter((line) => !line.startsWith("changed"))).toEqual([
      "undo null null",
      "toast ok Undid the delete: 1 item put back.",
      "focusTree",
    ]);
    expect(t.log[0]).toBe("changed working=true Undoing the last action…");
  });

  test.each<[string, { left: string; right: string }, string[]]>([
    ["in the comparison's folders, the comparison is refreshed", { left: "/home/u/a", right: "" }, ["refreshFolders 1 [0]", "loadTree refreshed working=true"]],
    ["written with steps the system drops, still the same folder", { left: "", right: "/home/u/./b/" }, ["refreshFolders 1 [0]", "loadTree refreshed working=true"]],
    ["elsewhere, the tree stays", { left: "/home/u/c", right: "/home/u/d" }, []],
  ])("an answer without a tree for an action %s", async (_name, roots, reload) => {
    const state = compared();
    const t = setUp(state, undone({ undid: "h1" }));
    t.undo.learn([{ id: "h1", kind: "copy", time: 0, ...roots, ended: "done", counts: { created: 1, replaced: 0, trashed: 0 }, undoable: true, undoneBy: null, undoes: null }]);
    await t.undo.undo("h1");
    expect(t.log.filter((line) => /^(refreshFolders|loadTree)/.test(line))).toEqual(reload);
  });

  test.each<[string, UndoOutcome | Error, string]>([
    ["a second task refused", new Error("BUSY"), "toast error Foldmatch is still busy with another task."],
    ["a comparison that changed", new Error("STALE"), "toast error The list is out of date. Press F5 to compare again."],
    ["a refusal in words", new Error("This action cannot be undone: it was already undone."), "toast error This action cannot be undone: it was already undone."],
    ["a stop", new Error("CANCELLED"), "toast error Stopped — some items may already be done."],
    ["an answer with an error", undone({ error: "The trash could not be read." }), "toast error The trash could not be read."],
    ["an answer that stopped", undone({ aborted: true }), "toast error Stopped — some items may already be done."],
  ])("%s: the page is idle again and says so", async (_name, answer, toast) => {
    const state = compared();
    const t = setUp(state, answer);
    await t.undo.undo("a1");
    expect(t.log.slice(-3)).toEqual([toast, "changed working=false", "focusTree"]);
    expect(state.activity).toBeNull();
  });

  test.each<[string, Partial<PageState>]>([
    ["an action runs", { working: true }],
    ["a comparison runs", { comparing: true }],
  ])("while %s nothing is sent", async (_name, extra) => {
    const state = compared();
    Object.assign(state, extra);
    const t = setUp(state, undone());
    await t.undo.undo(null);
    expect(t.log).toEqual(["toast error Foldmatch is still busy with another task."]);
  });

  test("actions cut off before the start: the toast offers the newest", async () => {
    const state = compared();
    const t = setUp(state, undone({ undid: "i9", kind: "sync" }));
    t.undo.interrupted([
      { id: "i9", kind: "sync" },
      { id: "i8", kind: "copy" },
    ]);
    expect(t.log).toEqual([
      "toast ok The synchronization that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did. " +
        "Recent actions lists 1 more. [Undo: Undo the synchronization]",
    ]);
    t.offers[0]!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.log).toContain("undo i9 1");
  });
});

describe("whether an action touched the comparison shown", () => {
  test.each<[string, string, boolean]>([
    ["/home/u/a", "/home/u/b", true],
    ["", "/home/u/b", true],
    ["/home/u/b", "", true],
    ["/home/u/a/sub", "", false],
    ["", "", false],
  ])("%j and %j: %s", (left, right, touches) => {
    expect(touchesComparison({ kind: "copy", left, right }, compared())).toBe(touches);
  });

  test("nothing is touched before a comparison", () => {
    const state = compared();
    state.root = null;
    expect(touchesComparison({ kind: "copy", left: "/home/u/a", right: "/home/u/b" }, state)).toBe(false);
  });
});
