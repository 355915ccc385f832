// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import {
  settle,
  $,
  childCalls,
  comparedWithDocsOpen,
  handlers,
  json,
  pointer,
  press,
  ROOT,
  rowOf,
  start,
  stubCompare,
  toasts,
  tree,
  useModalDialogs,
  usePageHarness,
} from "../../test/page_harness";

usePageHarness();

useModalDialogs();

const dialog = () => $<HTMLDialogElement>("#sync-dialog");
const ok = () => $<HTMLButtonElement>("#sync-ok");
const radio = (from: string) => $<HTMLInputElement>(`#sync-dialog input[name="sync-from"][value="${from}"]`);
const scope = (kind: string) => $<HTMLInputElement>(`#sync-dialog input[name="sync-scope"][value="${kind}"]`);
const scopeLabels = () => [...document.querySelectorAll<HTMLElement>("#sync-dialog [data-scope-label]")].map((el) => el.textContent);
const skippedListed = () => [...document.querySelectorAll<HTMLElement>("#sync-skipped li")].map((li) => li.textContent);
const status = (bit: number) => $<HTMLInputElement>(`#sync-dialog input[name="sync-status"][value="${bit}"]`);
const mirror = () => $<HTMLInputElement>("#sync-mirror");
const listed = () => [...document.querySelectorAll<HTMLElement>("#sync-list li")].map((li) => li.textContent);

function toggle(input: HTMLInputElement): void {
  input.checked = input.type === "radio" ? true : !input.checked;
  input.dispatchEvent(new Event("change", { bubbles: true }));
}

interface SyncArgs {
  generation: number;
  ids: number[];
  from: string;
  mirror: boolean;
  filter: number;
  dryRun: boolean;
}

let sent: SyncArgs[];

/**
 * A plan that follows its arguments, so each change of the options shows in the counts: one copy per
 * status bit acted on, a removal with the mirror, a replacement from the right.
 */
function planFor(args: SyncArgs) {
  const bits = [2, 4, 8].filter((bit) => (args.filter & bit) !== 0).length;
  const replace = args.from === "right" ? 1 : 0;
  const remove = args.mirror ? 1 : 0;
  const from = args.from === "right" ? "right" : "left";
  const items = [
    ...Array.from({ length: bits }, (_, i) => ({ relPath: `new${i}.txt`, action: "copy", side: from })),
    ...(replace ? [{ relPath: "b.txt", action: "replace", side: from }] : []),
    ...(remove ? [{ relPath: "extra.txt", action: "remove", side: from === "left" ? "right" : "left" }] : []),
  ];
  const skipped = { typeMismatch: 0, unreadable: 0, notListed: 0, sameTime: 0 };
  return { copy: bits, replace, remove, bytes: 2048 * bits, same: 7, conflicts: 0, skipped, items };
}

/** The compared page, docs open and selected; `run` answers the run of a synchronization. */
async function page(run: (args: SyncArgs) => Promise<string> = json({ done: 0, skipped: 0, aborted: false, error: null, root: ROOT }) as never) {
  sent = [];
  stubCompare({
    sync: async (raw) => {
      const args = raw as unknown as SyncArgs;
      sent.push(args);
      return args.dryRun ? JSON.stringify(planFor(args)) : run(args);
    },
    cancel_action: json(null),
  });
  return comparedWithDocsOpen();
}

describe("the synchronization dialog", () => {
  test("opens from the toolbar on both folders, with the one selected row offered, the preset, the plan, its rows and the note", async () => {
    const main = await page();
    main.state.filter = 2 | 8;
    main.setSide("right");
    $("#sync-btn").click();
    await settle();
    expect(dialog().hasAttribute("open")).toBe(true);
    expect($("#sync-title").textContent).toBe("Synchronize the two folders");
    expect(scopeLabels()).toEqual(["Both folders", "1 selected item"]);
    expect([scope("whole").checked, scope("selected").checked, scope("selected").disabled]).toEqual([true, false, false]);
    expect($("#sync-folders").textContent).toBe("Left: /l\nRight: /r");
    expect(["left", "right", "newer"].map((from) => radio(from).checked)).toEqual([false, true, false]);
    expect(document.activeElement).toBe(radio("right"));
    expect(mirror().checked).toBe(false);
    expect($("#sync-mirror-label").textContent).toBe("Also move items that exist only on the left to the Trash");
    expect([2, 4, 8].map((bit) => status(bit).checked)).toEqual([true, false, true]);
    expect(sent).toEqual([{ generation: 1, ids: [0], from: "right", mirror: false, filter: 10, dryRun: true }]);
    expect($("#sync-summary").textContent).toBe("2 to copy · 1 to replace · 4.00 KB to write · 7 identical left alone");
    expect(listed()).toEqual(["Copy right → leftnew0.txt", "Copy right → leftnew1.txt", "Replace right → leftb.txt"]);
    expect($<HTMLElement>("#sync-skipped").hidden).toBe(true);
    expect($("#sync-note").textContent).toBe("Replaced and removed items go to the Trash.");
    expect(ok().disabled).toBe(false);
    expect(ok().className).toBe("btn btn-danger");
  });

  test("each change asks for a new plan; both ways turns the mirror off and disables it", async () => {
    await page();
    $("#sync-btn").click();
    await settle();
    toggle(mirror());
    await settle();
    expect($("#sync-summary").textContent).toBe("3 to copy · 1 to the Trash · 6.00 KB to write · 7 identical left alone");
    toggle(status(4));
    await settle();
    toggle(radio("newer"));
    await settle();
    expect(mirror().checked).toBe(false);
    expect(mirror().disabled).toBe(true);
    // The label keeps naming the last side a one-way run would change.
    expect($("#sync-mirror-label").textContent).toBe("Also move items that exist only on the right to the Trash");
    toggle(radio("right"));
    await settle();
    expect(mirror().disabled).toBe(false);
    expect($("#sync-mirror-label").textContent).toBe("Also move items that exist only on the left to the Trash");
    expect(sent.map(({ from, mirror: m, filter }) => `${from} ${m} ${filter}`)).toEqual([
      "left false 14",
      "left true 14",
      "left true 10",
      "newer false 10",
      "right false 10",
    ]);
  });

  test("switching the scope plans again for the selection, retitles the dialog, and OK runs it", async () => {
    await page();
    $("#sync-btn").click();
    await settle();
    toggle(scope("selected"));
    await settle();
    expect($("#sync-title").textContent).toBe("Synchronize 1 item");
    expect(sent.map((args) => args.ids)).toEqual([[0], [1]]);
    toggle(scope("whole"));
    await settle();
    expect($("#sync-title").textContent).toBe("Synchronize the two folders");
    toggle(scope("selected"));
    await settle();
    ok().click();
    await settle();
    expect(sent.at(-1)).toEqual({ generation: 1, ids: [1], from: "left", mirror: false, filter: 14, dryRun: false });
  });

  test("several selected rows open on the selection; nothing selected offers only both folders", async () => {
    await page();
    pointer("click", rowOf("b.txt").querySelector(".label")!, { ctrl: true });
    $("#sync-btn").click();
    await settle();
    expect($("#sync-title").textContent).toBe("Synchronize 2 items");
    expect(scopeLabels()).toEqual(["Both folders", "2 selected items"]);
    expect(scope("selected").checked).toBe(true);
    expect(sent[0]?.ids).toHaveLength(2);
    $<HTMLButtonElement>('#sync-dialog button[value="cancel"]').click();
    await settle();
    pointer("click", rowOf("b.txt").querySelector(".label")!, { ctrl: true });
    pointer("click", rowOf("docs").querySelector(".label")!, { ctrl: true });
    $("#sync-btn").click();
    await settle();
    expect(scopeLabels()).toEqual(["Both folders", "Selected items (none selected)"]);
    expect([scope("whole").checked, scope("selected").disabled]).toEqual([true, true]);
  });

  test("the direction of a run is offered the next time, also after a restart", async () => {
    await page();
    $("#sync-btn").click();
    await settle();
    toggle(radio("newer"));
    await settle();
    ok().click();
    await settle();
    expect(JSON.parse(localStorage.getItem("foldmatch.prefs") ?? "{}").syncFrom).toBe("newer");
    $("#sync-btn").click();
    await settle();
    expect(radio("newer").checked).toBe(true);
    expect(sent.at(-1)).toMatchObject({ from: "newer", dryRun: true });
  });

  test("both ways: each kind skipped on its own line, each row with its direction, the skipped listed with why", async () => {
    sent = [];
    const skips = [
      { relPath: "tm", action: "skip", reason: "typeMismatch" },
      ...Array.from({ length: 10 }, (_, i) => ({ relPath: `tie${i}.txt`, action: "skip", reason: "sameTime" })),
    ];
    stubCompare({
      sync: async (raw) => {
        sent.push(raw as unknown as SyncArgs);
        return JSON.stringify({
          copy: 1,
          replace: 1,
          remove: 0,
          bytes: 3,
          same: 0,
          conflicts: 11,
          skipped: { typeMismatch: 1, unreadable: 0, notListed: 0, sameTime: 10 },
          items: [{ relPath: "l.txt", action: "copy", side: "left" }, ...skips, { relPath: "r.txt", action: "replace", side: "right" }],
        });
      },
    });
    await comparedWithDocsOpen();
    $("#sync-btn").click();
    await settle();
    toggle(radio("newer"));
    await settle();
    expect($("#sync-summary").textContent).toBe(
      "1 to copy · 1 to replace · 3 B to write\n1 file vs folder item skipped\n10 files with the same time on both sides skipped",
    );
    expect(listed()).toEqual(["Copy left → rightl.txt", "Replace right → leftr.txt"]);
    expect($<HTMLElement>("#sync-skipped").hidden).toBe(false);
    expect($("#sync-skipped-heading").textContent).toBe("Skipped:");
    expect(skippedListed()).toEqual([
      "Skip: a file on one side, a folder on the othertm",
      ...Array.from({ length: 7 }, (_, i) => `Skip: different, but the same time on both sidestie${i}.txt`),
      "… and 3 more",
    ]);
  });

  test("no status chosen: no plan is asked and OK stays disabled", async () => {
    const main = await page();
    main.state.filter = 2;
    $("#sync-btn").click();
    await settle();
    toggle(status(2));
    await settle();
    expect(sent).toHaveLength(1);
    expect($("#sync-summary").textContent).toBe("Choose at least one kind of difference to act on.");
    expect(listed()).toEqual([]);
    expect(ok().disabled).toBe(true);
    ok().click();
    await settle();
    expect(dialog().hasAttribute("open")).toBe(true);
  });

  test("a late plan of earlier options is dropped, and OK runs the options on screen", async () => {
    const answers: Array<() => void> = [];
    sent = [];
    stubCompare({
      sync: (raw) => {
        const args = raw as unknown as SyncArgs;
        sent.push(args);
        if (!args.dryRun) return json({ done: 4, skipped: 0, aborted: false, error: null, root: ROOT })(raw);
        return new Promise((resolve) => answers.push(() => resolve(JSON.stringify(planFor(args)))));
      },
    });
    await comparedWithDocsOpen();
    $("#sync-btn").click();
    await settle();
    expect($("#sync-summary").textContent).toBe("Working out what to do…");
    expect(ok().disabled).toBe(true);
    toggle(mirror());
    await settle();
    answers[1]!();
    await settle();
    const mirrored = "3 to copy · 1 to the Trash · 6.00 KB to write · 7 identical left alone";
    expect($("#sync-summary").textContent).toBe(mirrored);
    answers[0]!();
    await settle();
    expect($("#sync-summary").textContent).toBe(mirrored);
    ok().click();
    await settle();
    expect(sent.at(-1)).toEqual({ generation: 1, ids: [0], from: "left", mirror: true, filter: 14, dryRun: false });
    expect(toasts().map((t) => t.text)).toEqual(["Synchronized: 3 copied, 1 moved to the Trash."]);
  });

  test.each([
    ["Cancel", () => $<HTMLButtonElement>('#sync-dialog button[value="cancel"]').click()],
    ["Escape", () => dialog().close()],
  ])("%s runs nothing and gives the tree the focus back", async (_name, answer) => {
    const main = await page();
    press(tree(), "s", { ctrl: true });
    await settle();
    expect(dialog().hasAttribute("open")).toBe(true);
    answer();
    await settle();
    expect(sent.every((args) => args.dryRun)).toBe(true);
    expect(main.state.working).toBe(false);
    expect(document.activeElement).toBe(tree());
  });

  test("the item menu's Synchronize… acts on the whole comparison when nothing is selected", async () => {
    await page();
    // Ctrl+click takes docs, the only selected row, out of the selection; the cursor stays on it.
    pointer("click", rowOf("docs").querySelector(".label")!, { ctrl: true });
    // The keys open the menu at the cursor without selecting its row, as a right click would.
    press(tree(), "F10", { shift: true });
    const item = $<HTMLButtonElement>('#item-menu [data-action="sync"]');
    expect(item.disabled).toBe(false);
    item.click();
    await settle();
    expect($("#sync-title").textContent).toBe("Synchronize the two folders");
    expect(sent[0]?.ids).toEqual([0]);
  });

  test("a run shows its progress and Stop, then the toast, then the tree reloads", async () => {
    let finish: (value: string) => void = () => undefined;
    const main = await page(() => new Promise((resolve) => (finish = resolve)));
    $("#sync-btn").click();
    await settle();
    ok().click();
    await settle();
    expect(dialog().hasAttribute("open")).toBe(false);
    expect(main.state.working).toBe(true);
    expect($("#status").textContent).toBe("Synchronizing 3 items…");
    expect($("#compare-btn").textContent).toBe("Stop");
    expect($<HTMLButtonElement>("#sync-btn").disabled).toBe(true);
    handlers.get("action-progress")?.({ itemsDone: 1, itemsTotal: 3, bytesDone: 3072, bytesTotal: 6144, current: "/r/new1.txt" });
    expect($("#status").textContent).toBe("Synchronizing 3 items… 50% · /r/new1.txt");
    $<HTMLFormElement>("#compare-form").requestSubmit();
    await settle();
    expect(sent.filter((args) => !args.dryRun)).toHaveLength(1);
    const loadsBefore = childCalls.length;
    finish(JSON.stringify({ done: 3, skipped: 0, aborted: false, error: null, root: ROOT }));
    await settle();
    expect(main.state.working).toBe(false);
    expect(childCalls.length).toBeGreaterThan(loadsBefore);
    expect(toasts().map((t) => t.text)).toEqual(["Synchronized: 3 copied."]);
    expect($("#compare-btn").textContent).toBe("Compare again");
  });

  test("a plan refused as out of date is said in the dialog and cannot be run", async () => {
    stubCompare({ sync: async () => Promise.reject(new Error("STALE")) });
    await comparedWithDocsOpen();
    $("#sync-btn").click();
    await settle();
    expect($("#sync-summary").textContent).toBe("The list is out of date. Press F5 to compare again.");
    expect($("#sync-summary").classList.contains("sync-failed")).toBe(true);
    expect(ok().disabled).toBe(true);
  });

  test("Synchronize… waits for a comparison", async () => {
    stubCompare({ take_launch_pair: json([null, null]) });
    await start();
    expect($<HTMLButtonElement>("#sync-btn").disabled).toBe(true);
  });
});
