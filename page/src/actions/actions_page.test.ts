// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import {
  settle,
  $,
  comparedWithDocsOpen,
  handlers,
  json,
  log,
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

const dialog = () => $<HTMLDialogElement>("#confirm-dialog");
const cancelButton = () => $<HTMLButtonElement>('#confirm-dialog button[value="cancel"]');

function sentArgs(command: string): unknown[] {
  return calls.filter((c) => c.cmd === command).map((c) => c.args);
}

let calls: Array<{ cmd: string; args: unknown }>;

/** The compared page of the harness, whose action commands are recorded with their arguments. */
async function page(replies: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {}) {
  calls = [];
  // The copy's check finds nothing unless a test says otherwise.
  const recorded = Object.fromEntries(
    Object.entries({ copy_check: json([]), ...replies }).map(([cmd, reply]) => [
      cmd,
      (args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        return reply(args);
      },
    ]),
  );
  stubCompare(recorded);
  return comparedWithDocsOpen();
}

const OUTCOME = { done: 1, skipped: 0, aborted: false, error: null, root: ROOT };

describe("the confirmation dialog", () => {
  test("opens modal with Cancel focused, lists the names as text, and OK deletes", async () => {
    const main = await page({ delete_items: json(OUTCOME) });
    main.setSide("right");
    pointer("click", rowOf("a & <b>.txt").querySelector(".label")!);
    $("#delete-btn").click();
    expect(dialog().hasAttribute("open")).toBe(true);
    expect(document.activeElement).toBe(cancelButton());
    expect($("#confirm-title").textContent).toBe("Move 1 item on the right to the Trash?");
    expect($("#confirm-text").textContent).toBe("In /r:");
    const item = $("#confirm-list li");
    expect(item.textContent).toBe("a & <b>.txt");
    expect(item.innerHTML).toBe("a &amp; &lt;b&gt;.txt");
    expect($("#confirm-ok").className).toBe("btn btn-danger");
    expect($("#confirm-ok").textContent).toBe("Move to Trash");

    $("#confirm-ok").click();
    await settle();
    expect(dialog().hasAttribute("open")).toBe(false);
    expect(sentArgs("delete_items")).toEqual([{ generation: 1, ids: [4], side: "right", permanent: false }]);
    expect(toasts().map((t) => t.text)).toEqual(["1 item moved to the Trash on the right."]);
    expect(document.activeElement).toBe(tree());
  });

  test.each([
    ["Cancel", () => cancelButton().click()],
    ["Escape", () => dialog().close()],
  ])("%s answers no: nothing is sent", async (_name, answer) => {
    const main = await page({ copy_across: json(OUTCOME) });
    pointer("click", rowOf("docs/x.txt").querySelector(".label")!);
    press(tree(), "F6");
    await settle();
    expect(dialog().hasAttribute("open")).toBe(true);
    expect($("#confirm-ok").className).toBe("btn btn-primary");
    answer();
    await settle();
    expect(calls.map((c) => c.cmd)).toEqual(["copy_check"]);
    expect(main.state.working).toBe(false);
    expect(document.activeElement).toBe(tree());
  });

  test("a second question after an earlier one answers on its own, not with the old answer", async () => {
    await page({ copy_across: json(OUTCOME) });
    pointer("click", rowOf("docs/x.txt").querySelector(".label")!);
    press(tree(), "F6");
    await settle();
    cancelButton().click();
    await settle();
    press(tree(), "F6");
    await settle();
    expect(dialog().returnValue).toBe("");
    $("#confirm-ok").click();
    await settle();
    expect(sentArgs("copy_across")).toEqual([{ generation: 1, ids: [2], from: "left" }]);
  });
});

describe("the copy question and the copy's check", () => {
  test("lists what cannot be written under its heading, as text, and OK still copies", async () => {
    const reason = "/r/docs/X.txt: this drive does not tell x.txt from X.txt & <y>";
    await page({ copy_check: json([{ id: 2, relPath: "docs/X.txt", reason }]), copy_across: json(OUTCOME) });
    pointer("click", rowOf("docs/x.txt").querySelector(".label")!);
    press(tree(), "F6");
    await settle();
    expect(dialog().hasAttribute("open")).toBe(true);
    expect([...document.querySelectorAll("#confirm-list li")].map((item) => item.textContent)).toEqual([
      "docs/x.txt",
      "Cannot be written:",
      reason,
    ]);
    $("#confirm-ok").click();
    await settle();
    expect(sentArgs("copy_check")).toEqual([{ generation: 1, ids: [2], from: "left" }]);
    expect(sentArgs("copy_across")).toEqual(sentArgs("copy_check"));
  });
});

describe("a running copy", () => {
  test("the status line shows its progress, Compare turns into Stop and sends cancel_action", async () => {
    let finish: (value: string) => void = () => undefined;
    const main = await page({
      copy_across: () => new Promise((resolve) => (finish = resolve)),
      cancel_action: json(null),
    });
    pointer("click", rowOf("docs/x.txt").querySelector(".label")!);
    $("#copy-across-btn").click();
    await settle();
    $("#confirm-ok").click();
    await settle();
    expect(main.state.working).toBe(true);
    expect($("#status").textContent).toBe("Copying 1 item to the right…");
    expect($("#compare-btn").textContent).toBe("Stop");

    handlers.get("action-progress")?.({ itemsDone: 0, itemsTotal: 1, bytesDone: 256, bytesTotal: 1024, current: "/l/docs/x.txt" });
    expect($("#status").textContent).toBe("Copying 1 item to the right… 25% · /l/docs/x.txt");
    // The line changes five times a second; the live region keeps quiet until the copy ends.
    expect($("#status").getAttribute("aria-busy")).toBe("true");

    $<HTMLFormElement>("#compare-form").requestSubmit();
    await settle();
    expect(calls.map((c) => c.cmd)).toEqual(["copy_check", "copy_across", "cancel_action"]);
    expect(log.filter((cmd) => cmd === "start_compare")).toHaveLength(1);

    finish(JSON.stringify({ ...OUTCOME, aborted: true }));
    await settle();
    expect(main.state.working).toBe(false);
    expect($("#compare-btn").textContent).toBe("Compare again");
    expect(toasts()).toEqual([
      { text: "Stopped — some items may already be done.", role: "alert", className: "toast toast-error" },
    ]);
    expect($("#status").textContent).not.toContain("Copying");
    expect($("#status").hasAttribute("aria-busy")).toBe(false);
  });
});

describe("the report and the drop highlight", () => {
  test.each<[string, boolean]>([
    ["the report goes to the native clipboard, not the web view's", true],
    ["the report goes to the page's clipboard where the native side refuses it", false],
  ])("%s", async (_name, nativeTakes) => {
    const report = "Path\tStatus\na\tx\nb\tx\nc\tx\n";
    const written: string[] = [];
    const native: unknown[] = [];
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: async (text: string) => void written.push(text) } });
    await page({
      report: json(report),
      clipboard_text: async (args) => {
        native.push(args.text);
        if (!nativeTakes) throw new Error("The clipboard is busy or unavailable: there is no display");
        return "null";
      },
    });
    $("#report-btn").click();
    await settle();
    expect(native).toEqual([report]);
    expect(written).toEqual(nativeTakes ? [] : [report]);
    expect(toasts().map((t) => t.text)).toEqual(["Report with 3 rows copied — paste it into a spreadsheet or a ticket."]);
  });

  test("the field under the pointer is highlighted, in CSS pixels, until the drag leaves", async () => {
    stubCompare();
    await start();
    vi.stubGlobal("devicePixelRatio", 2);
    const points: Array<[number, number]> = [];
    document.elementFromPoint = (x: number, y: number) => {
      points.push([x, y]);
      return $("#right-input");
    };
    handlers.get("drag-over")?.({ x: 300, y: 40 });
    const fields = () =>
      [...document.querySelectorAll<HTMLElement>(".path-field")].map((f) => `${f.dataset.side}:${f.classList.contains("drop-target")}`);
    expect(points).toEqual([[150, 20]]);
    expect(fields()).toEqual(["left:false", "right:true"]);
    handlers.get("drag-leave")?.({ x: 0, y: 0 });
    expect(fields()).toEqual(["left:false", "right:false"]);
  });
});

test("a question asked while another is open is declined and leaves the first one as it was", async () => {
  await page({ delete_items: json(OUTCOME) });
  pointer("click", rowOf("b.txt").querySelector(".label")!);
  $("#delete-btn").click();
  const title = $("#confirm-title").textContent;
  // Shift+click asks another question (a permanent delete), which must not replace the open one.
  pointer("click", $("#delete-btn"), { shift: true });
  await settle();
  expect($("#confirm-title").textContent).toBe(title);
  expect(dialog().hasAttribute("open")).toBe(true);
  $("#confirm-ok").click();
  await settle();
  expect(sentArgs("delete_items")).toEqual([{ generation: 1, ids: [5], side: "left", permanent: false }]);
});
