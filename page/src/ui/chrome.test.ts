// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import {
  $,
  APP_INFO,
  json,
  pointer,
  press,
  rowOf,
  tree,
  ROOT,
  start,
  stubCompare,
  stubNative,
  toasts,
  usePageHarness,
  type Main,
} from "../../test/page_harness";
import { earlierFolders, OFFER_TOAST_MS } from "./chrome";
import { compareLabel } from "../actions/enabling";
import { createState, type PageState } from "../state";
import { comparedState } from "../../test/test_support";

usePageHarness();

describe("toasts", () => {
  test("carry their text as plain text, the status role or, for errors, the alert role", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    main.showToast("<b>3 items</b> copied");
    main.showToast("Disk full", "error");
    expect(toasts()).toEqual([
      { text: "<b>3 items</b> copied", role: "status", className: "toast toast-ok" },
      { text: "Disk full", role: "alert", className: "toast toast-error" },
    ]);
    expect(document.querySelector("#toasts b")).toBeNull();
  });

  test("three in quick succession stack, newest last, each leaving 6000 ms after it appeared", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    vi.useFakeTimers();
    main.showToast("one");
    vi.advanceTimersByTime(1000);
    main.showToast("two");
    vi.advanceTimersByTime(1000);
    main.showToast("three");
    expect(toasts().map((t) => t.text)).toEqual(["one", "two", "three"]);
    vi.advanceTimersByTime(3999);
    expect(toasts().map((t) => t.text)).toEqual(["one", "two", "three"]);
    vi.advanceTimersByTime(1);
    expect(toasts().map((t) => t.text)).toEqual(["two", "three"]);
    vi.advanceTimersByTime(1000);
    expect(toasts().map((t) => t.text)).toEqual(["three"]);
    vi.advanceTimersByTime(1000);
    expect(toasts()).toEqual([]);
  });

  test("one with a button stays long enough to press it, and while the pointer or the focus is on it", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    vi.useFakeTimers();
    const ran: string[] = [];
    main.showToast("3 items copied to the right.", "ok", { label: "Undo", title: "Undo the copy", run: () => ran.push("undo") });
    const toast = $("#toasts .toast");
    const button = $<HTMLButtonElement>("#toasts .toast button");
    expect([toast.className, toast.getAttribute("role")]).toEqual(["toast toast-ok toast-offer", "status"]);
    expect([$("#toasts .toast-text").textContent, button.textContent, button.title]).toEqual([
      "3 items copied to the right.",
      "Undo",
      "Undo the copy",
    ]);
    vi.advanceTimersByTime(OFFER_TOAST_MS - 1);
    toast.dispatchEvent(new Event("pointerenter"));
    vi.advanceTimersByTime(OFFER_TOAST_MS * 3);
    toast.dispatchEvent(new Event("pointerleave"));
    vi.advanceTimersByTime(OFFER_TOAST_MS - 1);
    // Reached by keys: the focus holds it as the pointer did.
    button.focus();
    vi.advanceTimersByTime(OFFER_TOAST_MS * 3);
    expect(toasts()).toHaveLength(1);
    button.blur();
    vi.advanceTimersByTime(OFFER_TOAST_MS);
    expect(toasts()).toEqual([]);
    expect(ran).toEqual([]);
  });

  test("its button runs the offer once and takes the toast away", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const ran: string[] = [];
    main.showToast("Done.", "ok", { label: "Undo", title: "Undo", run: () => ran.push("undo") });
    $<HTMLButtonElement>("#toasts .toast button").click();
    expect(ran).toEqual(["undo"]);
    expect(toasts()).toEqual([]);
  });
});

describe("results that are not what the fields say", () => {
  const summaryText = "2 different · 1 only left · 1 only right · 4 same";
  // Once a comparison is shown, the button reads "Compare again", and the line names it so.
  const EARLIER_FOLDERS = "The list shows the earlier folders — press Compare again to update it";

  function type(field: HTMLInputElement, text: string): void {
    field.value = text;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }

  function choose(select: HTMLSelectElement, value: string): void {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }

  const dimmed = () => $("#main").classList.contains("stale");
  const status = () => $("#status").textContent;

  test.each([
    ["another left folder", (m: Main) => type(m.els.leftInput, "/other"), true],
    ["another right folder", (m: Main) => type(m.els.rightInput, "/l"), true],
    ["the other mode", (m: Main) => choose(m.els.modeSelect, "content"), true],
    ["another ignore text", (m: Main) => type(m.els.ignoreInput, "*.log"), true],
    ["ignore text that differs only by a space", (m: Main) => type(m.els.ignoreInput, " "), true],
    ["the same folders with spaces around them", (m: Main) => type(m.els.leftInput, "  /l "), false],
    ["a change typed and taken back", (m: Main) => (type(m.els.rightInput, "/r2"), type(m.els.rightInput, "/r")), false],
  ])("%s: dimmed %s", async (_name, change, stale) => {
    stubCompare();
    const main = await start();
    expect([dimmed(), status()]).toEqual([false, summaryText]);
    change(main);
    expect(dimmed()).toBe(stale);
    expect(status()).toBe(stale ? `${EARLIER_FOLDERS} · ${summaryText}` : summaryText);
    if (stale) expect(status()).toContain(`press ${main.els.compareBtn.textContent} to update`);
  });

  test.each([
    ["no comparison yet", createState(), "Compare"],
    ["a comparison shown", comparedState(), "Compare again"],
  ] as [string, PageState, string][])("with %s the line names the button as it reads", (_name, state, label) => {
    expect(compareLabel(state)).toBe(label);
    expect(earlierFolders(state)).toBe(`The list shows the earlier folders — press ${label} to update it`);
  });

  test("a comparison that fails leaves the earlier tree dimmed; one that succeeds shows the new fields", async () => {
    stubCompare();
    const main = await start();
    type(main.els.rightInput, "/missing");
    stubCompare({
      start_compare: async () => {
        throw new Error("The right folder does not exist.");
      },
    });
    await main.runCompare();
    expect(main.state.rightRoot).toBe("/r");
    expect(dimmed()).toBe(true);
    expect(status()).toBe(`The right folder does not exist. · ${EARLIER_FOLDERS} · ${summaryText}`);

    stubCompare();
    await main.runCompare();
    expect(main.state.rightRoot).toBe("/missing");
    expect([dimmed(), status()]).toEqual([false, summaryText]);
  });

  test("during a comparison the chips show no counts and nothing is dimmed; after it the new counts", async () => {
    let finish: (root: unknown) => void = () => undefined;
    stubCompare();
    const main = await start();
    type(main.els.leftInput, "/other");
    expect(dimmed()).toBe(true);
    stubCompare({
      start_compare: (args) =>
        new Promise((resolve) => {
          finish = (root) => resolve(JSON.stringify({ generation: 5, root, leftRoot: args.left, rightRoot: args.right }));
        }),
    });
    const running = main.runCompare();
    expect(counts()).toEqual(["different=", "onlyLeft=", "onlyRight=", "same="]);
    expect(dimmed()).toBe(false);
    expect(status()).toBe("Comparing…");
    finish({ ...ROOT, summary: { same: 1500, different: 3, onlyLeft: 0, onlyRight: 7 } });
    await running;
    expect(counts()).toEqual(["different=3", "onlyLeft=0", "onlyRight=7", "same=1,500"]);
    expect(dimmed()).toBe(false);
  });

  test("before any comparison there is nothing to dim, whatever is typed", async () => {
    stubCompare({ take_launch_pair: json([null, null]) });
    const main = await start();
    type(main.els.leftInput, "/somewhere");
    expect([dimmed(), status()]).toEqual([false, "Pick two folders to compare."]);
  });
});

function counts(): string[] {
  return [...document.querySelectorAll<HTMLElement>(".chips b")].map((b) => `${b.dataset.count}=${b.textContent}`);
}

describe("the path fields", () => {
  const long = "/home/someone/projects/customer-archive/release-candidates/build-output/left";

  test("hold their whole path as tooltip, from the launch pair and as typed", async () => {
    stubCompare({ take_launch_pair: json([long, "/r"]) });
    const main = await start();
    expect([main.els.leftInput.title, main.els.rightInput.title]).toEqual([long, "/r"]);
    main.els.rightInput.value = `${long}-2`;
    main.els.rightInput.dispatchEvent(new Event("input", { bubbles: true }));
    expect(main.els.rightInput.title).toBe(`${long}-2`);
    main.els.rightInput.value = "";
    main.els.rightInput.dispatchEvent(new Event("input", { bubbles: true }));
    expect(main.els.rightInput.title).toBe("");
  });

  test("a field without the focus shows its path's end; the focused one keeps where the user is", async () => {
    stubCompare({ take_launch_pair: json([null, null]) });
    const main = await start();
    // jsdom lays nothing out: give the fields a width of text to scroll through.
    for (const input of [main.els.leftInput, main.els.rightInput]) {
      Object.defineProperty(input, "scrollWidth", { configurable: true, value: 640 });
    }
    main.els.leftInput.value = long;
    main.els.rightInput.value = long;
    main.els.rightInput.focus();
    main.els.rightInput.scrollLeft = 0;
    main.els.leftInput.dispatchEvent(new Event("input", { bubbles: true }));
    expect(main.els.leftInput.scrollLeft).toBe(640);
    expect(main.els.rightInput.scrollLeft).toBe(0);
    main.els.rightInput.blur();
    expect(main.els.rightInput.scrollLeft).toBe(640);
  });
});

describe("the status line's tooltip", () => {
  test("names the two folders as the comparison reached them", async () => {
    stubCompare({ take_launch_pair: json(["/tmp/nc/home/../mix-a", "/tmp/nc//mix-b/."]) });
    const main = await start();
    expect(main.state.root).not.toBeNull();
    expect(main.els.status.title).toBe("Left: /tmp/nc/mix-a\nRight: /tmp/nc/mix-b");
  });
});

describe("a selection that has nothing on the acting side", () => {
  const summaryText = "2 different · 1 only left · 1 only right · 4 same";
  const hint = "Nothing selected exists on the left — Ctrl+→ acts on the right";

  test("the buttons' titles and the status line name the key that acts on the other side, until it is pressed", async () => {
    stubCompare();
    const main = await start();
    // "a & <b>.txt" exists only on the right; its name is no side's column, so the left keeps acting.
    pointer("click", rowOf("a & <b>.txt").querySelector(".label")!);
    expect(main.state.side).toBe("left");
    expect([main.els.copyAcrossBtn.disabled, main.els.deleteBtn.disabled]).toEqual([true, true]);
    expect([main.els.copyAcrossBtn.title, main.els.deleteBtn.title]).toEqual([hint, hint]);
    expect($("#status").textContent).toBe(`${hint} · ${summaryText}`);

    press(tree(), "ArrowRight", { ctrl: true });
    expect(main.state.side).toBe("right");
    expect([main.els.copyAcrossBtn.disabled, main.els.deleteBtn.disabled]).toEqual([false, false]);
    expect(main.els.copyAcrossBtn.title).toBe("Copy the selection from the right to the left side (F6)");
    expect(main.els.deleteBtn.title).toBe("Move to Trash (Del) · Shift+Del deletes permanently");
    expect($("#status").textContent).toBe(summaryText);
  });
});

describe("a comparison's failure", () => {
  const failing = () =>
    stubCompare({
      take_launch_pair: json([null, null]),
      start_compare: async () => {
        throw new Error("/tmp/nc/mix is not a folder or cannot be opened.");
      },
    });

  test("stays in the status line, long after its toast, until the next comparison starts", async () => {
    failing();
    const main = await start();
    vi.useFakeTimers();
    main.els.leftInput.value = "/tmp/nc/mix";
    main.els.rightInput.value = "/tmp/nc/b";
    await main.runCompare();
    expect(toasts().map((t) => t.text)).toEqual(["/tmp/nc/mix is not a folder or cannot be opened."]);
    vi.advanceTimersByTime(60_000);
    expect(toasts()).toEqual([]);
    expect($("#status").textContent).toBe("/tmp/nc/mix is not a folder or cannot be opened.");
    expect($("#status").classList.contains("status-error")).toBe(true);

    let finish: () => void = () => undefined;
    stubCompare({ start_compare: () => new Promise((resolve) => (finish = () => resolve(JSON.stringify({ generation: 1, root: ROOT, leftRoot: "/a", rightRoot: "/b" })))) });
    const running = main.runCompare();
    expect($("#status").textContent).toBe("Comparing…");
    expect($("#status").classList.contains("status-error")).toBe(false);
    finish();
    await running;
    expect($("#status").textContent).toBe("2 different · 1 only left · 1 only right · 4 same");
  });

  test.each([
    ["typing in a folder field", (m: Main) => {
      m.els.rightInput.value = "/tmp/nc/c";
      m.els.rightInput.dispatchEvent(new Event("input", { bubbles: true }));
    }],
    ["choosing a side", (m: Main) => (m.els.toolbar.querySelector<HTMLElement>('[data-side="right"]')!).click()],
    ["a filter chip", (m: Main) => (m.els.toolbar.querySelector<HTMLElement>('[data-filter="1"]')!).click()],
  ])("goes from the status line at the next action: %s", async (_name, act) => {
    failing();
    const main = await start();
    main.els.leftInput.value = "/tmp/nc/mix";
    main.els.rightInput.value = "/tmp/nc/b";
    await main.runCompare();
    expect($("#status").textContent).toBe("/tmp/nc/mix is not a folder or cannot be opened.");
    act(main);
    expect($("#status").textContent).toBe("Pick two folders to compare.");
    expect($("#status").classList.contains("status-error")).toBe(false);
  });

  test("a stopped comparison is no failure: the status line keeps its usual text", async () => {
    stubCompare({
      take_launch_pair: json([null, null]),
      start_compare: async () => {
        throw new Error("CANCELLED");
      },
    });
    const main = await start();
    main.els.leftInput.value = "/a";
    main.els.rightInput.value = "/b";
    await main.runCompare();
    expect(toasts().map((t) => t.text)).toEqual(["Comparison stopped."]);
    expect($("#status").textContent).toBe("Pick two folders to compare.");
  });
});
