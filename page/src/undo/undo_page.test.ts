// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import {
  $,
  APP_INFO,
  comparedWithDocsOpen,
  handlers,
  json,
  log,
  pointer,
  press,
  ROOT,
  rowOf,
  settle,
  start,
  stubCompare,
  stubNative,
  toasts,
  tree,
  useModalDialogs,
  usePageHarness,
  type Reply,
} from "../../test/page_harness";

usePageHarness();

useModalDialogs();

let calls: Array<{ cmd: string; args: Record<string, unknown> }>;

const sent = (command: string) => calls.filter((c) => c.cmd === command).map((c) => c.args);

/** The compared page of the harness, whose commands besides the comparison's are recorded with their arguments. */
async function page(replies: Record<string, Reply>) {
  calls = [];
  const recorded = Object.fromEntries(
    Object.entries({ copy_check: json([]), cancel_action: json(null), ...replies }).map(([cmd, reply]) => [
      cmd,
      (args: Record<string, unknown>) => (calls.push({ cmd, args }), reply(args)),
    ]),
  );
  stubCompare(recorded);
  return comparedWithDocsOpen();
}

const UNDONE = { action: "u1", undid: "c1", kind: "copy", restored: 1, kept: [], aborted: false, error: null, root: ROOT };

const toastTexts = () => [...document.querySelectorAll<HTMLElement>("#toasts .toast")].map((t) => t.querySelector(".toast-text")?.textContent ?? t.textContent);

const toastButton = () => $<HTMLButtonElement>("#toasts .toast button");

async function copyDocsX(): Promise<void> {
  pointer("click", rowOf("docs/x.txt").querySelector(".label")!);
  press(tree(), "F6");
  await settle();
  $("#confirm-ok").click();
  await settle();
}

describe("the toast's Undo", () => {
  test("undoes the copy it reports, as a copy runs: progress, Stop, the tree reloaded and what it put back", async () => {
    let finish: (value: string) => void = () => undefined;
    const main = await page({
      copy_across: json({ done: 1, skipped: 0, aborted: false, error: null, root: ROOT, action: "c1" }),
      undo: () => new Promise((resolve) => (finish = resolve)),
    });
    await copyDocsX();
    expect(toastTexts()).toEqual(["1 item copied to the right."]);
    expect([toastButton().textContent, toastButton().title]).toEqual(["Undo", "Undo the copy"]);

    toastButton().click();
    await settle();
    expect(sent("undo")).toEqual([{ action: "c1", generation: 1 }]);
    // The toast is gone with its button, so it cannot undo twice.
    expect(toasts()).toEqual([]);
    expect($("#status").textContent).toBe("Undoing the copy…");
    handlers.get("action-progress")?.({ itemsDone: 1, itemsTotal: 4, bytesDone: 0, bytesTotal: 0, current: "/r/docs/x.txt" });
    expect($("#status").textContent).toBe("Undoing the copy… 25% · /r/docs/x.txt");
    expect($("#compare-btn").textContent).toBe("Stop");
    $<HTMLFormElement>("#compare-form").requestSubmit();
    await settle();
    expect(calls.map((c) => c.cmd)).toEqual(["copy_check", "copy_across", "undo", "cancel_action"]);

    const pagesBefore = log.filter((cmd) => cmd === "children").length;
    finish(JSON.stringify({ ...UNDONE, kept: [{ path: "/r/docs/x.txt", reason: "changed", text: "" }] }));
    await settle();
    expect(log.filter((cmd) => cmd === "children").length).toBeGreaterThan(pagesBefore);
    expect(main.state.working).toBe(false);
    expect(toastTexts()).toEqual(["Undid the copy: 1 item put back. 1 item was changed since the copy and was kept as it is."]);
    expect(document.activeElement).toBe(tree());
  });

  test("a refusal is told as an error and leaves the page idle", async () => {
    const main = await page({
      copy_across: json({ done: 1, skipped: 0, aborted: false, error: null, root: ROOT, action: "c1" }),
      undo: async () => {
        throw new Error("BUSY");
      },
    });
    await copyDocsX();
    toastButton().click();
    await settle();
    expect(toasts().map((t) => [t.role, t.text])).toEqual([["alert", "Foldmatch is still busy with another task."]]);
    expect(main.state.working).toBe(false);
  });
});

describe("Ctrl+Z", () => {
  test.each<[string, () => HTMLElement]>([
    ["in the list", () => tree()],
    ["on a toolbar button", () => $("#report-btn")],
  ])("%s undoes the newest action: no id, the comparison's generation", async (_name, target) => {
    await page({ undo: json({ ...UNDONE, kind: "delete", restored: 3 }) });
    const event = press(target(), "z", { ctrl: true });
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(sent("undo")).toEqual([{ generation: 1 }]);
    expect(toastTexts()).toEqual(["Undid the delete: 3 items put back."]);
  });

  test("typed into a text field it is the field's own undo", async () => {
    const main = await page({ undo: json(UNDONE) });
    const event = press(main.els.ignoreInput, "z", { ctrl: true });
    await settle();
    expect(event.defaultPrevented).toBe(false);
    expect(sent("undo")).toEqual([]);
  });

  test("the item menu's Undo last action does the same", async () => {
    await page({ undo: json(UNDONE) });
    pointer("contextmenu", rowOf("b.txt"));
    $("#item-menu [data-action=undo]").click();
    await settle();
    expect(sent("undo")).toEqual([{ generation: 1 }]);
  });
});

const ENTRIES = [
  {
    id: "s2",
    kind: "sync",
    time: new Date(2026, 11, 18, 9, 30).getTime(),
    left: "/l",
    right: "/r",
    ended: "done",
    counts: { created: 2, replaced: 1, trashed: 1 },
    undoable: true,
    undoneBy: null,
    undoes: null,
  },
  {
    id: "d1",
    kind: "delete-permanently",
    time: new Date(2026, 11, 18, 9, 10).getTime(),
    left: "/l",
    right: "",
    ended: "done",
    counts: { created: 0, replaced: 0, trashed: 0 },
    undoable: false,
    undoneBy: null,
    undoes: null,
  },
  {
    id: "c0",
    kind: "copy",
    time: new Date(2026, 11, 17, 18, 0).getTime(),
    left: "/l",
    right: "/r",
    ended: "stopped",
    counts: { created: 4, replaced: 0, trashed: 0 },
    undoable: false,
    undoneBy: "u0",
    undoes: null,
  },
];

const dialog = () => $<HTMLDialogElement>("#history-dialog");

const rows = () =>
  [...document.querySelectorAll<HTMLElement>("#history-list li")].map((li) => [
    li.querySelector(".history-time")?.textContent,
    li.querySelector(".history-kind")?.textContent,
    li.querySelector(".history-roots")?.textContent,
    li.querySelector(".history-counts")?.textContent,
    li.querySelector("button")?.getAttribute("aria-label") ?? li.querySelector(".history-state")?.textContent,
  ]);

describe("the recent actions", () => {
  test("list the journal's actions with an Undo where one can be had; Close holds the focus and gives it back", async () => {
    await page({ history: json({ actions: ENTRIES }) });
    tree().focus();
    press(tree(), "h", { ctrl: true });
    expect(dialog().hasAttribute("open")).toBe(true);
    expect(document.activeElement).toBe($('#history-dialog button[value="close"]'));
    await settle();
    expect($("#history-title").textContent).toBe("Recent actions");
    expect(rows()).toEqual([
      ["2026-12-18 09:30", "Synchronize", "/l ⇄ /r", "2 created, 1 replaced, 1 to the Trash", "Undo the synchronization of 2026-12-18 09:30"],
      ["2026-12-18 09:10", "Delete permanently", "/l", "nothing changed", "Cannot be undone"],
      ["2026-12-17 18:00", "Copy", "/l ⇄ /r", "4 created · stopped part way", "Undone"],
    ]);
    $('#history-dialog button[value="close"]').click();
    expect(dialog().hasAttribute("open")).toBe(false);
    expect(document.activeElement).toBe(tree());
  });

  test("an entry's Undo closes the list and undoes it; without a tree in the answer, the comparison of its folders is refreshed", async () => {
    await page({
      history: json({ actions: ENTRIES }),
      undo: json({ ...UNDONE, undid: "s2", kind: "sync", restored: 4, root: null }),
      refresh_folders: json(ROOT),
    });
    $("#history-btn").click();
    await settle();
    $("#history-list button").click();
    await settle();
    expect(dialog().hasAttribute("open")).toBe(false);
    expect(sent("undo")).toEqual([{ action: "s2", generation: 1 }]);
    expect(sent("refresh_folders")).toEqual([{ generation: 1, ids: [0] }]);
    expect(toastTexts()).toEqual(["Undid the synchronization: 4 items put back."]);
  });

  test.each<[string, Reply, string]>([
    ["none yet", json({ actions: [] }), "No file action has been recorded yet."],
    ["a refusal", async () => Promise.reject(new Error("The journal is locked.")), "The recent actions could not be read: The journal is locked."],
  ])("%s: the dialog says so", async (_name, history, status) => {
    await page({ history });
    $("#history-btn").click();
    await settle();
    expect(rows()).toEqual([]);
    expect($("#history-status").textContent).toBe(status);
    expect($("#history-status").hasAttribute("aria-busy")).toBe(false);
  });
});

describe("a start after actions were cut off", () => {
  test("keeps the repair's toast and offers to undo the newest cut-off action", async () => {
    calls = [];
    stubNative({
      app_info: json({
        ...APP_INFO,
        repaired: ["removed the unfinished copy /r/.foldmatch-1.part"],
        interrupted: [
          { id: "i7", kind: "copy" },
          { id: "i6", kind: "delete" },
        ],
      }),
      take_launch_pair: json([null, null]),
      undo: (args) => (calls.push({ cmd: "undo", args }), json({ ...UNDONE, undid: "i7", root: null })(args)),
    });
    await start();
    expect(toastTexts()).toEqual([
      "A file action was cut off before it ended. Foldmatch repaired what it left: removed the unfinished copy /r/.foldmatch-1.part.",
      "The copy that ran when Foldmatch last stopped was cut off before it ended. Undo takes back what it did. Recent actions lists 1 more.",
    ]);
    toastButton().click();
    await settle();
    expect(sent("undo")).toEqual([{ action: "i7" }]);
    expect(toastTexts()).toEqual([expect.stringContaining("A file action was cut off"), "Undid the copy: 1 item put back."]);
  });
});
