// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { formatDate } from "../format";
import {
  $,
  advanceClock,
  APP_INFO,
  childCalls,
  comparedWithDocsOpen,
  handlers,
  item,
  json,
  log,
  type Main,
  MODIFIED,
  PAGES,
  pointer,
  press,
  ROOT,
  rowKeysShown,
  rowOf,
  selectedKeys,
  start,
  stubCompare,
  stubNative,
  SUMMARY,
  toasts,
  tree,
  usePageHarness,
} from "../../test/page_harness";

usePageHarness();

describe("progress reports", () => {
  test("are stored always and drawn only while a comparison runs", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const emit = handlers.get("compare-progress");

    emit?.({ entries: 10, bytesCompared: 0, current: "/a" });
    expect(main.state.progress).toEqual({ entries: 10, bytesCompared: 0, current: "/a" });
    expect(document.querySelector("#main .scanning")).toBeNull();

    main.state.comparing = true;
    main.redraw();
    expect($("#main .scanning .counts").textContent).toBe("10 items · 0 B read");

    emit?.({ entries: 12345, bytesCompared: 1536, current: "/data/<src>" });
    expect($("#main .scanning .counts").textContent).toBe("12,345 items · 1.50 KB read");
    expect($("#main .scanning .current").textContent).toBe("/data/<src>");
    expect($("#main .scanning .current").title).toBe("/data/<src>");
    expect($("#status").textContent).toBe("Comparing… 12,345 items · 1.50 KB read");
    expect(main.els.compareBtn.textContent).toBe("Stop");
    expect(main.els.leftInput.disabled).toBe(true);
  });

  test("before the first report the progress view says it is starting", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    main.state.comparing = true;
    main.state.progress = null;
    main.redraw();
    expect($("#main .scanning .counts").textContent).toBe("Starting…");
    expect($("#status").textContent).toBe("Comparing…");
  });
});

describe("the progress view", () => {
  test("is drawn once: reports change its texts, not its elements, and are announced at most every 2 s", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const emit = handlers.get("compare-progress")!;
    main.state.comparing = true;
    main.redraw();
    const spinner = $("#main .spinner");
    const announce = $("#main .scanning .announce");
    expect(announce.textContent).toBe("Comparing: Starting…");
    expect($("#status").getAttribute("aria-busy")).toBe("true");

    // Nothing on the page runs on its own: the spinner moves only with a report that moved the counts.
    expect(getComputedStyle(spinner).animationName || "none").toBe("none");
    const heard: string[] = [];
    const turns: string[] = [];
    for (let report = 1; report <= 15; report += 1) {
      advanceClock(200);
      emit({ entries: report, bytesCompared: 0, current: `/f${report}` });
      if (heard.at(-1) !== announce.textContent) heard.push(announce.textContent ?? "");
      expect($("#main .scanning .counts").textContent).toBe(`${report} items · 0 B read`);
      turns.push(spinner.style.transform);
    }
    // One step of 30° per report, after the step the frame's first text ("Starting…") made.
    expect(turns.slice(0, 3)).toEqual(["rotate(60deg)", "rotate(90deg)", "rotate(120deg)"]);
    expect(turns[10]).toBe("rotate(0deg)");
    // A report that changes nothing (the same counts, another current file) leaves the spinner still.
    emit({ entries: 15, bytesCompared: 0, current: "/again" });
    expect(spinner.style.transform).toBe(turns[14]);
    expect($("#main .spinner")).toBe(spinner);
    expect($("#main .scanning .current").textContent).toBe("/again");
    // Reports every 200 ms for 3 s: the start, then one at 2 s.
    expect(heard).toEqual(["Comparing: Starting…", "Comparing: 10 items · 0 B read"]);
    // A render while comparing, as a filter click makes, keeps the drawn view too.
    main.redraw();
    expect($("#main .spinner")).toBe(spinner);

    main.state.comparing = false;
    main.redraw();
    expect($("#status").hasAttribute("aria-busy")).toBe(false);
  });

  test("a folder page arriving while a comparison runs leaves the progress view in place", async () => {
    let answerPage: () => void = () => undefined;
    stubCompare({
      children: async (args) => {
        childCalls.push(args);
        if (args.id === 1) await new Promise<void>((resolve) => (answerPage = resolve));
        return JSON.stringify(PAGES[Number(args.id)]);
      },
      // The launch pair compares; the comparison started later never ends.
      start_compare: (args) =>
        log.filter((c) => c === "start_compare").length > 1
          ? new Promise(() => undefined)
          : json({ generation: 1, root: ROOT, leftRoot: args.left, rightRoot: args.right })(args),
    });
    const main = await start();
    pointer("click", rowOf("docs").querySelector("[data-toggle]")!);
    await vi.waitFor(() => expect(childCalls.map((c) => c.id)).toContain(1));
    void main.runCompare();
    expect(document.querySelector("#main .scanning")).not.toBeNull();
    answerPage();
    await vi.waitFor(() => expect(main.state.pages.has("docs")).toBe(true));
    expect(document.querySelector("#main .scanning")).not.toBeNull();
    expect(document.querySelector("#main .tree")).toBeNull();
  });
});

describe("the difference tree", () => {
  test("a launch pair compares at once and draws rows, pills, cells and the paging row", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();

    expect(childCalls).toEqual([
      { generation: 1, id: 0, filter: 14 },
      { generation: 1, id: 1, filter: 14 },
    ]);
    expect([...document.querySelectorAll("#main .row.head [role=columnheader]")].map((h) => h.textContent)).toEqual([
      "Name",
      "Left size",
      "Left modified",
      "Status",
      "Right size",
      "Right modified",
    ]);
    expect(rowKeysShown()).toEqual(["docs", "docs/x.txt", "docs/y.txt", "(more)", "a & <b>.txt", "b.txt"]);
    expect(tree().className).toBe("tree side-left");
    expect(tree().getAttribute("role")).toBe("treegrid");
    expect(tree().getAttribute("aria-activedescendant")).toBe("row-0");

    const docs = rowOf("docs");
    expect(docs.className).toBe("row st-different selected cursor");
    expect(docs.getAttribute("aria-expanded")).toBe("true");
    expect(docs.getAttribute("aria-level")).toBe("1");
    expect(docs.querySelector(".twisty")?.textContent).toBe("▾");
    expect(docs.querySelector(".ico")?.className).toBe("ico ico-dir");
    expect(docs.querySelector(".status-pill")?.textContent).toBe("≠4 differences");

    const onlyRight = rowOf("a & <b>.txt");
    expect(onlyRight.querySelector(".label")?.innerHTML).toBe(
      '<span class="head">a &amp; &lt;b&gt;.txt</span>',
    );
    expect(onlyRight.title).toBe("a & <b>.txt");
    expect(onlyRight.hasAttribute("aria-expanded")).toBe(false);
    expect(onlyRight.querySelector("[data-toggle]")).toBeNull();
    expect([...onlyRight.querySelectorAll("[data-cell]")].map((c) => [c.className, c.textContent])).toEqual([
      ["num missing cell-left", "—"],
      ["num missing cell-left", ""],
      ["num cell-right", "12 B"],
      ["num date cell-right", formatDate(MODIFIED)],
    ]);
    expect(rowOf("b.txt").querySelector(".status-pill")?.textContent).toBe("≠Different · right newer");
    expect(rowOf("b.txt").querySelector(".date.cell-right")?.classList.contains("newer")).toBe(true);

    const more = $("#main .row-more");
    expect(more.getAttribute("aria-level")).toBe("2");
    expect(more.id).toBe("");
    expect(more.querySelector(".label")?.textContent).toBe("2 more items not shown");
    expect(more.querySelector(".more-action")?.textContent).toBe("Show 2 more");
    expect($("#status").textContent).toBe("2 different · 1 only left · 1 only right · 4 same");
    expect($("#status").title).toBe("Left: /l\nRight: /r");
    expect([...document.querySelectorAll(".chips b")].map((b) => b.textContent)).toEqual(["2", "1", "1", "4"]);
    expect(main.els.compareBtn.textContent).toBe("Compare again");
    expect(document.activeElement).toBe(tree());
  });

  test.each([
    ["no differences", { same: 1234, different: 0, onlyLeft: 0, onlyRight: 0 }, "The folders match", "1,234 identical items · 30 B"],
    ["differences hidden by the filter", SUMMARY, "Nothing matches the filter", "Turn on more of the filters above to see the 4 differences."],
  ])("an empty root page with %s shows the empty-result view", async (_name, summary, heading, line) => {
    stubCompare({}, { 0: { items: [], moreCount: 0 } });
    const root = { ...ROOT, summary };
    stubCompare(
      {
        start_compare: async (args) =>
          JSON.stringify({ generation: 1, root, leftRoot: args.left, rightRoot: args.right }),
      },
      { 0: { items: [], moreCount: 0 } },
    );
    await start();
    expect($("#main .empty h2").textContent).toBe(heading);
    expect($("#main .empty p").textContent).toBe(line);
    expect(document.querySelector("#main .empty .big") !== null).toBe(heading === "The folders match");
  });
});

describe("a large folder page", () => {
  // Root: big (5000 listed children and 100 more), note.txt, other.txt. Rows: 0 big, 1 to 5000 its
  // children, 5001 the paging row, 5002 note.txt, 5003 other.txt; the header makes 5005 for assistive
  // technology.
  const files = Array.from({ length: 5000 }, (_, i) =>
    item(10 + i, `big/f${String(i).padStart(4, "0")}`, "onlyLeft"),
  );
  const BIG_PAGES = {
    0: {
      items: [
        item(1, "big", "different", { dir: true }),
        item(2, "note.txt", "onlyLeft"),
        item(3, "other.txt", "onlyRight"),
      ],
      moreCount: 0,
    },
    1: { items: files, moreCount: 100 },
    "1@5000": {
      items: Array.from({ length: 100 }, (_, i) => item(5010 + i, `big/f${5000 + i}`, "onlyLeft")),
      moreCount: 0,
    },
  };
  const drawnIndexes = () =>
    [...document.querySelectorAll<HTMLElement>("#main .tree-body .row")].map(
      (r) => Number(r.getAttribute("aria-rowindex")) - 2,
    );
  const body = () => $("#main .tree-body");

  async function openBig(): Promise<Main> {
    stubCompare({}, BIG_PAGES);
    const main = await comparedWithDocsOpen();
    expect(main.state.rows).toHaveLength(5004);
    return main;
  }

  function expectBoundedWindowAround(index: number) {
    const drawn = drawnIndexes();
    // The viewport assumed without layout, an overscan on either side, and one row for rounding.
    expect(drawn.length).toBeLessThanOrEqual(30 + 2 * 40 + 1);
    expect(drawn).toContain(index);
    // One unbroken run, placed where the full list would have it.
    expect(drawn).toEqual(Array.from({ length: drawn.length }, (_, i) => drawn[0]! + i));
    const block = body().firstElementChild as HTMLElement;
    expect(block.style.height).toBe(`${5004 * 28}px`);
    expect(block.style.paddingTop).toBe(`${drawn[0]! * 28}px`);
  }

  test("puts only a window of rows in the document while telling the full count", async () => {
    await openBig();
    expect(tree().getAttribute("aria-rowcount")).toBe("5005");
    expect($("#main .row.head").getAttribute("aria-rowindex")).toBe("1");
    expectBoundedWindowAround(0);
    expect(drawnIndexes()[0]).toBe(0);
    expect(rowOf("big/f0000").getAttribute("aria-rowindex")).toBe("3");
  });

  test.each([
    ["End", "End", {}, "other.txt", ["other.txt"]],
    ["PageDown", "PageDown", {}, "big/f0014", ["big/f0014"]],
    ["Shift+End", "End", { shift: true }, "other.txt", null],
  ])("%s draws the cursor row, points the active descendant at it and patches the marks", async (
    _name,
    key,
    mods,
    cursor,
    keys,
  ) => {
    const main = await openBig();
    press(tree(), key, mods);
    expect(main.state.selection.cursor).toBe(cursor);
    const row = rowOf(cursor);
    expect(row.classList.contains("cursor")).toBe(true);
    expect(tree().getAttribute("aria-activedescendant")).toBe(row.id);
    expectBoundedWindowAround(main.cursorIndex());
    if (keys) expect(selectedKeys(main)).toEqual(keys);
    else expect(main.state.selection.keys.size).toBe(5003);
    const marked = [...document.querySelectorAll<HTMLElement>("#main .row[data-key]")].filter(
      (r) => r.classList.contains("selected") !== main.state.selection.keys.has(r.dataset.key!),
    );
    expect(marked).toEqual([]);
  });

  test("End then Home comes back to the top, and the paging row is drawn near the end", async () => {
    await openBig();
    press(tree(), "End");
    expect($("#main .row-more .label").textContent).toBe("100 more items not shown");
    expect($("#main .row-more").getAttribute("aria-rowindex")).toBe("5003");
    press(tree(), "Home");
    expectBoundedWindowAround(0);
    expect(drawnIndexes()[0]).toBe(0);
    expect(document.querySelector("#main .row-more")).toBeNull();
  });

  test("the paging row, once keys bring it near, loads the rest, and keys then reach every item", async () => {
    const main = await openBig();
    expect(childCalls.some((c) => c.offset !== undefined)).toBe(false);
    press(tree(), "End");
    await vi.waitFor(() => expect(document.querySelector("#main .row-more")).toBeNull());
    expect(childCalls.at(-1)).toEqual({ generation: 1, id: 1, filter: 14, offset: 5000 });
    expect(main.state.rows).toHaveLength(5103);
    expect(main.state.selection.cursor).toBe("other.txt");
    press(tree(), "ArrowUp");
    press(tree(), "ArrowUp");
    expect(main.state.selection.cursor).toBe("big/f5099");
    expect(rowOf("big/f5099").classList.contains("cursor")).toBe(true);
  });

  test("scrolling moves the window; the menu key brings a cursor scrolled out of it back", async () => {
    const main = await openBig();
    body().scrollTop = 2500 * 28;
    body().dispatchEvent(new Event("scroll"));
    expectBoundedWindowAround(2500);
    expect(main.state.selection.cursor).toBe("big");
    expect(document.getElementById("row-0")).toBeNull();
    // No reference to a row that has no element.
    expect(tree().hasAttribute("aria-activedescendant")).toBe(false);

    press(tree(), "ContextMenu");
    expect(main.els.itemMenu.hidden).toBe(false);
    expectBoundedWindowAround(main.cursorIndex());
    expect(rowOf("big").classList.contains("cursor")).toBe(true);
  });

  test("a sort brings the cursor's row back into view after the user scrolled away from it", async () => {
    const main = await openBig();
    press(tree(), "PageDown");
    expect(main.state.selection.cursor).toBe("big/f0014");
    body().scrollTop = 2500 * 28;
    body().dispatchEvent(new Event("scroll"));
    expect(drawnIndexes()).not.toContain(main.cursorIndex());

    const nameHeader = [...document.querySelectorAll<HTMLElement>("#main .row.head [role=columnheader]")].find(
      (h) => h.textContent === "Name",
    )!;
    pointer("click", nameHeader.querySelector("button")!);
    await vi.waitFor(() => expect(main.state.sort).toEqual({ key: "name", descending: false }));
    await vi.waitFor(() => expect(drawnIndexes()).toContain(main.cursorIndex()));
    expectBoundedWindowAround(main.cursorIndex());
    expect(main.state.selection.cursor).toBe("big/f0014");
    expect(body().scrollTop).toBeLessThanOrEqual(15 * 28);
  });
});

describe("a root with more items than one page", () => {
  const first = Array.from({ length: 3 }, (_, i) => item(1 + i, `p${i}.txt`, "onlyLeft"));
  const rest = Array.from({ length: 2 }, (_, i) => item(4 + i, `p${3 + i}.txt`, "onlyLeft"));

  test("a click on the paging row loads the rest, and asks again after a failed load", async () => {
    const pages: typeof PAGES = { 0: { items: first, moreCount: 2 } };
    stubCompare({}, pages);
    await start();
    expect($("#main .row-more .label").textContent).toBe("2 more items not shown");
    expect(childCalls.filter((c) => c.offset !== undefined)).toHaveLength(0);
    $("#main .row-more .label").click();
    await vi.waitFor(() => expect(toasts().map((t) => t.text)).toEqual(["no page 0@3"]));
    expect(rowKeysShown()).toEqual(["p0.txt", "p1.txt", "p2.txt", "(more)"]);
    pages["0@3"] = { items: rest, moreCount: 0 };
    $("#main .row-more .label").click();
    await vi.waitFor(() => expect(rowKeysShown()).toEqual(["p0.txt", "p1.txt", "p2.txt", "p3.txt", "p4.txt"]));
    expect(childCalls.filter((c) => c.offset === 3)).toHaveLength(2);
  });
});

describe("the render-time measurement", () => {
  test.each([
    ["an automation session publishes it", true],
    ["an ordinary session leaves the window alone", false],
  ])("%s", async (_name, timing) => {
    const rafSpy = vi.spyOn(window, "requestAnimationFrame");
    stubCompare();
    await start({ timing });
    expect(Object.hasOwn(window, "__foldmatchLastRenderMs")).toBe(timing);
    expect(rafSpy.mock.calls.length > 0).toBe(timing);
    delete (window as unknown as Record<string, unknown>).__foldmatchLastRenderMs;
    delete (window as unknown as Record<string, unknown>).__foldmatchLastPaintMs;
  });
});

describe("sorting by a column", () => {
  const heads = () => [...document.querySelectorAll<HTMLElement>("#main .row.head [role=columnheader]")];
  const sortShown = () =>
    heads()
      .filter((h) => h.hasAttribute("aria-sort"))
      .map((h) => `${h.textContent} ${h.getAttribute("aria-sort")}`);
  const button = (title: string) => heads().find((h) => h.textContent === title)!.querySelector("button")!;

  test("a click sorts ascending, a second descending; every page is asked again in that order", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    expect(sortShown()).toEqual([]);
    childCalls.length = 0;

    pointer("click", button("Left size"));
    await vi.waitFor(() => expect(sortShown()).toEqual(["Left size ascending"]));
    await vi.waitFor(() => expect(childCalls).toHaveLength(2));
    expect(childCalls).toEqual([
      { generation: 1, id: 0, filter: 14, sort: "leftSize", descending: false },
      { generation: 1, id: 1, filter: 14, sort: "leftSize", descending: false },
    ]);
    expect(main.state.expanded.has("docs")).toBe(true);
    expect(JSON.parse(localStorage.getItem("foldmatch.prefs")!).sort).toEqual({ key: "leftSize", descending: false });

    childCalls.length = 0;
    pointer("click", button("Left size"));
    await vi.waitFor(() => expect(childCalls).toHaveLength(2));
    await vi.waitFor(() => expect(sortShown()).toEqual(["Left size descending"]));
    expect(childCalls[0]).toEqual({ generation: 1, id: 0, filter: 14, sort: "leftSize", descending: true });
    // The next page of a folder comes in the order its first did.
    childCalls.length = 0;
    await main.app.flows.loadMore("docs");
    expect(childCalls[0]).toMatchObject({ id: 1, offset: 2, sort: "leftSize", descending: true });

    childCalls.length = 0;
    pointer("click", button("Status"));
    await vi.waitFor(() => expect(sortShown()).toEqual(["Status ascending"]));
    await vi.waitFor(() => expect(childCalls).toHaveLength(2));
    expect(childCalls[1]).toEqual({ generation: 1, id: 1, filter: 14, sort: "status", descending: false });
  });

  test("the remembered order is used from the first comparison on", async () => {
    localStorage.setItem("foldmatch.prefs", JSON.stringify({ filter: 14, sort: { key: "rightModified", descending: true } }));
    stubCompare();
    await comparedWithDocsOpen();
    expect(childCalls[0]).toEqual({ generation: 1, id: 0, filter: 14, sort: "rightModified", descending: true });
    expect(sortShown()).toEqual(["Right modified descending"]);
  });
});

describe("unreadable items", () => {
  test("their rows' titles say which side could not be read and why; other rows keep the path", async () => {
    const reason = "The left folder could not be read: Permission denied";
    const fileReason = "The right file could not be read: Input/output error";
    stubCompare({}, {
      0: {
        items: [
          item(1, "locked", "different", { dir: true, error: true, errorText: reason, hasChildren: false }),
          item(2, "broken.bin", "different", { error: true, errorText: fileReason }),
          item(3, "fine.txt", "different"),
        ],
        moreCount: 0,
      },
    });
    await start();
    expect(rowKeysShown()).toEqual(["locked", "broken.bin", "fine.txt"]);
    expect(
      ["locked", "broken.bin", "fine.txt"].map((key) => [
        rowOf(key).title,
        rowOf(key).querySelector(".label")?.textContent,
        rowOf(key).classList.contains("st-error"),
      ]),
    ).toEqual([
      [`locked\n${reason}`, "locked", true],
      [`broken.bin\n${fileReason}`, "broken.bin", true],
      ["fine.txt", "fine.txt", false],
    ]);
  });
});
