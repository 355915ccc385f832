// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import type { DiffLine, FileDiff } from "../types";
import {
  $,
  json,
  log,
  pointer,
  press,
  rowOf,
  start,
  stubCompare,
  toasts,
  tree,
  usePageHarness,
  type Reply,
} from "../../test/page_harness";

usePageHarness();

const same = (text: string): DiffLine => ({ kind: "same", text, changes: [] });

/** b.txt: line 10 of 20 changed, one word of it, with three lines of context. */
const CHANGED: FileDiff = {
  binary: false,
  firstDifference: 57,
  left: { size: 120, lines: 20, encoding: "UTF-8", eol: "LF" },
  right: { size: 2048, lines: 20, encoding: "Latin-1", eol: "CRLF" },
  hunks: [
    {
      leftStart: 7,
      leftCount: 7,
      rightStart: 7,
      rightCount: 7,
      lines: [
        same("seven"),
        same("eight"),
        same("nine"),
        { kind: "left", text: "ten <old>", changes: [[4, 5]] },
        { kind: "right", text: "ten <new>", changes: [[4, 5]] },
        same("eleven"),
        same("twelve"),
        same("thirteen"),
      ],
    },
  ],
  truncated: false,
};

/** The same files whole, as the answer with a context of a million lines gives them. */
function wholeOf(lines: number, changedAt: number): FileDiff {
  const body: DiffLine[] = [];
  for (let n = 1; n <= lines; n += 1) {
    if (n === changedAt) body.push({ kind: "left", text: `line ${n} old`, changes: [] }, { kind: "right", text: `line ${n} new`, changes: [] });
    else body.push(same(`line ${n}`));
  }
  return { ...CHANGED, hunks: [{ leftStart: 1, leftCount: lines, rightStart: 1, rightCount: lines, lines: body }] };
}

const diffCalls: Array<Record<string, unknown>> = [];

function stubDiff(reply: (args: Record<string, unknown>) => FileDiff | Promise<never>): void {
  diffCalls.length = 0;
  const fileDiff: Reply = async (args) => {
    diffCalls.push(args);
    return JSON.stringify(await reply(args));
  };
  stubCompare({ file_diff: fileDiff, reveal: json(null) });
}

const view = () => $("#diff-view");
const cells = (kind: string) =>
  [...document.querySelectorAll<HTMLElement>(`#diff-view .diff-cell[data-kind="${kind}"]`)].map((c) => c.textContent);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

async function openOn(key: string) {
  const main = await start();
  pointer("click", rowOf(key));
  press(tree(), "d", { ctrl: true });
  await flush();
  await flush();
  return main;
}

describe("the file differences view", () => {
  test("Ctrl+D shows the cursor's two files side by side in place of the tree", async () => {
    stubDiff(() => CHANGED);
    const main = await openOn("b.txt");
    expect(diffCalls).toEqual([{ generation: 1, id: 5 }]);
    expect(view().hidden).toBe(false);
    expect(main.els.main.hidden).toBe(true);
    expect([...view().querySelectorAll(".diff-path")].map((p) => p.textContent)).toEqual(["/l/b.txt", "/r/b.txt"]);
    expect([...view().querySelectorAll(".diff-facts")].map((p) => p.textContent)).toEqual([
      "120 B · UTF-8 · LF",
      "2.00 KB · Latin-1 · CRLF",
    ]);
    expect(cells("left")).toEqual(["ten <old>"]);
    expect(cells("right")).toEqual(["ten <new>"]);
    expect([...view().querySelectorAll('[data-kind="left"] mark')].map((m) => m.textContent)).toEqual(["<old>"]);
    expect(cells("same")).toHaveLength(12);
    expect([...view().querySelectorAll(".diff-fold-btn")].map((b) => b.textContent)).toEqual([
      "6 unchanged lines",
      "7 unchanged lines",
    ]);
    // Line numbers run on from the hunk's start on both sides.
    const changed = view().querySelector('[data-kind="left"]')!.closest(".diff-row")!;
    expect([...changed.querySelectorAll(".diff-ln")].map((n) => n.textContent)).toEqual(["10", "10"]);
    expect(document.activeElement).toBe(view().querySelector(".diff-body"));
    expect(view().querySelector(".diff-body")!.getAttribute("role")).toBe("grid");
  });

  test.each([
    ["Escape", () => press(view().querySelector<HTMLElement>(".diff-body")!, "Escape")],
    ["the Back button", () => view().querySelector<HTMLButtonElement>(".diff-back")!.click()],
  ])("%s returns to the tree with the cursor where it was", async (_name, back) => {
    stubDiff(() => CHANGED);
    const main = await openOn("b.txt");
    back();
    expect(view().hidden).toBe(true);
    expect(main.els.main.hidden).toBe(false);
    expect(main.state.selection.cursor).toBe("b.txt");
    expect(document.activeElement).toBe(tree());
    expect(rowOf("b.txt").classList.contains("cursor")).toBe(true);
  });

  test("the item menu's Show differences and the toolbar button open it; both are off on an item only on one side", async () => {
    stubDiff(() => CHANGED);
    const main = await start();
    pointer("click", rowOf("a & <b>.txt"));
    expect(main.els.diffBtn.disabled).toBe(true);
    pointer("contextmenu", rowOf("a & <b>.txt"));
    expect($<HTMLButtonElement>('#item-menu [data-action="diff"]').disabled).toBe(true);
    press(main.els.itemMenu, "Escape");
    press(tree(), "d", { ctrl: true });
    await flush();
    expect(diffCalls).toEqual([]);

    pointer("contextmenu", rowOf("b.txt"));
    $<HTMLButtonElement>('#item-menu [data-action="diff"]').click();
    await flush();
    await flush();
    expect(view().hidden).toBe(false);
    view().querySelector<HTMLButtonElement>(".diff-back")!.click();

    expect(main.els.diffBtn.disabled).toBe(false);
    main.els.diffBtn.click();
    await flush();
    await flush();
    expect(view().hidden).toBe(false);
    expect(diffCalls).toHaveLength(2);
  });

  test("a fold between hunks asks for the whole files and shows its lines", async () => {
    stubDiff((args) => (args.context === 1_000_000 ? wholeOf(20, 10) : CHANGED));
    await openOn("b.txt");
    view().querySelector<HTMLButtonElement>('[data-fold="1"]')!.click();
    await flush();
    await flush();
    expect(diffCalls.at(-1)).toEqual({ generation: 1, id: 5, context: 1_000_000 });
    expect(cells("same").slice(0, 7)).toEqual(["line 1", "line 1", "line 2", "line 2", "line 3", "line 3", "line 4"]);
    // The stretch after the change stays folded: only the one clicked opened.
    expect([...view().querySelectorAll(".diff-fold-btn")].map((b) => b.textContent)).toEqual(["7 unchanged lines"]);
    view().querySelector<HTMLButtonElement>(".diff-fold-btn")!.click();
    await flush();
    expect(view().querySelectorAll(".diff-fold-btn")).toHaveLength(0);
    expect(diffCalls).toHaveLength(2);
  });

  test.each<[string, Partial<FileDiff>, string]>([
    ["binary files", { binary: true, hunks: [], firstDifference: 4096 }, "Binary files differ at byte 4096 (0x1000)"],
    ["identical files", { hunks: [], firstDifference: null }, "The files are identical"],
    ["only line ends", { hunks: [] }, "Only the line ends differ: LF on the left, CRLF on the right."],
    [
      "files over the limit",
      { truncated: true, hunks: [], firstDifference: 70_000_000 },
      "The files are larger than the view's limit of 64 MiB; they first differ at byte 70000000 (0x42C1D80).",
    ],
  ])("%s are said in words", async (_name, patch, text) => {
    stubDiff(() => ({ ...CHANGED, ...patch }));
    await openOn("b.txt");
    expect(view().querySelector(".diff-message")?.textContent).toBe(text);
    expect(view().querySelectorAll(".diff-row")).toHaveLength(0);
  });

  test("a refusal is told and the tree stays", async () => {
    stubDiff(() => Promise.reject(new Error("Could not read /r/b.txt: Permission denied")));
    const main = await openOn("b.txt");
    expect(view().hidden).toBe(true);
    expect(main.els.main.hidden).toBe(false);
    expect(toasts().map((t) => t.text)).toContain("Could not read /r/b.txt: Permission denied");
  });

  test("a 200,000-line file draws only rows near the viewport, and N and P go from change to change", async () => {
    const lines = 200_000;
    const diff = wholeOf(lines, 150_000);
    diff.hunks[0]!.lines[5] = { kind: "left", text: "line 6 gone", changes: [] };
    stubDiff(() => diff);
    await openOn("b.txt");
    const body = view().querySelector<HTMLElement>(".diff-body")!;
    expect(body.getAttribute("aria-rowcount")).not.toBeNull();
    expect(view().querySelectorAll(".diff-row").length).toBeLessThan(200);

    press(body, "n");
    press(body, "n");
    const current = view().querySelector('[aria-current="true"]');
    expect(current?.querySelector('[data-kind="left"]')?.textContent).toBe("line 150000 old");
    expect(view().querySelectorAll(".diff-row").length).toBeLessThan(200);
    press(body, "p");
    expect(view().querySelector('[aria-current="true"] [data-kind="left"]')?.textContent).toBe("line 6 gone");
    press(body, "ArrowUp", { alt: true });
    expect(view().querySelector('[aria-current="true"] [data-kind="left"]')?.textContent).toBe("line 6 gone");
  });

  test("a new comparison closes the view", async () => {
    stubDiff(() => CHANGED);
    const main = await openOn("b.txt");
    press(view().querySelector<HTMLElement>(".diff-body")!, "F5");
    await flush();
    await flush();
    expect(view().hidden).toBe(true);
    expect(main.els.main.hidden).toBe(false);
    expect(log.filter((c) => c === "start_compare")).toHaveLength(2);
  });
});
