// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import {
  $,
  childCalls,
  item,
  PAGES,
  pointer,
  press,
  rowKeysShown,
  rowOf,
  selectedKeys,
  start,
  stubCompare,
  toasts,
  tree,
  usePageHarness,
} from "../../test/page_harness";

usePageHarness();

const name = (i: number) => `f${String(i).padStart(2, "0")}.txt`;
const files = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => item(1 + from + i, name(from + i), "onlyLeft"));

/** A root of 17 files that the native side hands out 5 at a time, as it does 5000 at a time. */
function pagedRoot(): typeof PAGES {
  return {
    0: { items: files(0, 5), moreCount: 12 },
    "0@5": { items: files(5, 5), moreCount: 7 },
    "0@10": { items: files(10, 5), moreCount: 2 },
    "0@15": { items: files(15, 2), moreCount: 0 },
  };
}

const offsetsAsked = () => childCalls.filter((c) => c.offset !== undefined).map((c) => c.offset);

// Stubs a comparison of the paged root whose second page (offset 5) is held back until the returned
// function is called.
function holdSecondPage(): () => void {
  const pages = pagedRoot();
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  stubCompare(
    {
      children: async (args) => {
        childCalls.push(args);
        if (args.offset === 5) await held;
        const offset = Number(args.offset ?? 0);
        return JSON.stringify(offset > 0 ? pages[`0@${offset}`] : pages[0]);
      },
    },
    pages,
  );
  return () => release();
}

/** The cursor's row is drawn, marked and named as the tree's active row. */
function expectCursorShown(key: string): void {
  const row = rowOf(key);
  expect(row.classList.contains("cursor")).toBe(true);
  expect(tree().getAttribute("aria-activedescendant")).toBe(row.id);
}

describe("moving past the items loaded so far", () => {
  test("End reaches the last item in one press, loading every page it needs", async () => {
    stubCompare({}, pagedRoot());
    const main = await start();
    expect(main.state.selection.cursor).toBe(name(0));
    press(tree(), "End");
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(16)));
    expect(offsetsAsked()).toEqual([5, 10, 15]);
    expect(rowKeysShown().at(-1)).toBe(name(16));
    expect(document.querySelector("#main .row-more")).toBeNull();
    expect(selectedKeys(main)).toEqual([name(16)]);
    expectCursorShown(name(16));
  });

  test("Shift+End selects from the anchor to the very last item", async () => {
    stubCompare({}, pagedRoot());
    const main = await start();
    pointer("click", rowOf(name(3)));
    press(tree(), "End", { shift: true });
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(16)));
    expect(selectedKeys(main)).toEqual(Array.from({ length: 14 }, (_, i) => name(3 + i)));
  });

  test("↓ on the last loaded item loads the next page and moves onto its first item", async () => {
    stubCompare({}, pagedRoot());
    const main = await start();
    pointer("click", rowOf(name(4)));
    press(tree(), "ArrowDown");
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(5)));
    expect(offsetsAsked()).toEqual([5]);
    expectCursorShown(name(5));
  });

  test("PageDown loads every page it passes and lands 15 rows on", async () => {
    stubCompare({}, pagedRoot());
    const main = await start();
    press(tree(), "PageDown");
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(15)));
    expect(offsetsAsked()).toEqual([5, 10, 15]);
    expectCursorShown(name(15));
  });

  test("keys pressed while a page loads wait for it and then run in order", async () => {
    const release = holdSecondPage();
    const main = await start();
    pointer("click", rowOf(name(4)));
    press(tree(), "ArrowDown");
    press(tree(), "ArrowDown");
    press(tree(), "ArrowUp");
    press(tree(), "ArrowDown");
    press(tree(), "ArrowDown");
    // Nothing moves before the page is there: the cursor does not skip past the items still coming.
    expect(main.state.selection.cursor).toBe(name(4));
    release();
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(7)));
    expect(offsetsAsked()).toEqual([5]);
  });

  test("a load that the view started itself is waited for, not asked twice", async () => {
    const release = holdSecondPage();
    const main = await start();
    $("#main .row-more .label").click();
    pointer("click", rowOf(name(4)));
    press(tree(), "ArrowDown");
    release();
    await vi.waitFor(() => expect(main.state.selection.cursor).toBe(name(5)));
    expect(offsetsAsked()).toEqual([5]);
  });

  test("a new comparison while a move waits makes the move moot", async () => {
    const release = holdSecondPage();
    const main = await start();
    press(tree(), "End");
    await main.runCompare();
    release();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(main.state.selection.cursor).toBe(name(0));
    expect(offsetsAsked()).toEqual([5]);
    expect(toasts()).toEqual([]);
  });
});

describe("the paging row", () => {
  test.each([
    [7000, "7,000 more items not shown", "Show 7,000 more"],
    [1, "1 more item not shown", "Show 1 more"],
  ])("%s hidden items: it says so and that a click shows them", async (count, label, action) => {
    stubCompare({}, { 0: { items: [PAGES[0]!.items[2]!], moreCount: count } });
    await start();
    const row = $("#main .row-more");
    expect(row.querySelector(".label")?.textContent).toBe(label);
    expect(row.querySelector(".more-action")?.textContent).toBe(action);
  });
});
