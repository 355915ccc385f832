// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import {
  $,
  childCalls,
  item,
  PAGES,
  press,
  rowKeysShown,
  settle,
  start,
  stubCompare,
  toasts,
  tree,
  usePageHarness,
} from "../../test/page_harness";
import { FIND_DEBOUNCE_MS } from "./find_rules";

usePageHarness();

type Page = { items: Array<Record<string, unknown>>; moreCount: number; matchCount?: number };

/** What the native side finds, by name and folder id. */
const FOUND: Record<string, Record<number, Page>> = {
  x: {
    0: { items: [item(1, "docs", "different", { dir: true })], moreCount: 0, matchCount: 1 },
    1: { items: [item(2, "docs/x.txt", "onlyLeft")], moreCount: 0, matchCount: 1 },
  },
  b: {
    0: { items: [item(4, "a & <b>.txt", "onlyRight"), item(5, "b.txt", "different")], moreCount: 0, matchCount: 2 },
  },
  zzz: { 0: { items: [], moreCount: 0, matchCount: 0 } },
};

/** A native side whose `children` finds by FOUND; `hold` keeps a name's answers until released. */
function stubFind(hold: Map<string, () => void> = new Map()) {
  stubCompare({
    children: async (args) => {
      childCalls.push(args);
      const name = typeof args.name === "string" ? args.name : "";
      if (name === "[") throw new Error("The name pattern has a [ without its ]: end the set with ], or leave out the [.");
      const page = name === "" ? PAGES[Number(args.id)] : FOUND[name]?.[Number(args.id)];
      if (!page) throw new Error(`no page ${name}/${String(args.id)}`);
      if (hold.has(name)) await new Promise<void>((resolve) => hold.set(name, resolve));
      return JSON.stringify(page);
    },
  });
}

const findInput = () => $<HTMLInputElement>("#find-input");
const findCount = () => $("#find-count").textContent;
const names = () => childCalls.map((args) => `${String(args.name ?? "")}@${String(args.id)}`);

async function pause() {
  await new Promise((resolve) => setTimeout(resolve, FIND_DEBOUNCE_MS + 30));
  await settle();
}

function type(text: string) {
  findInput().value = text;
  findInput().dispatchEvent(new Event("input", { bubbles: true }));
}

describe("find by name", () => {
  test("typing in the tree finds, opening the folders that hold matches; Escape brings the tree back", async () => {
    stubFind();
    const main = await start();
    await main.toggleExpand(main.nodeRows()[0]!.node);
    const before = rowKeysShown();
    childCalls.length = 0;

    press(tree(), "x");
    expect(document.activeElement).toBe(findInput());
    expect(findInput().value).toBe("x");
    await pause();
    expect(names()).toEqual(["x@0", "x@1"]);
    expect(rowKeysShown()).toEqual(["docs", "docs/x.txt"]);
    expect(findCount()).toBe("1 match");

    childCalls.length = 0;
    press(findInput(), "Escape");
    await settle();
    expect(findInput().value).toBe("");
    expect(document.activeElement).toBe(tree());
    expect(names()).toEqual(["@0", "@1"]);
    expect(rowKeysShown()).toEqual(before);
    expect(findCount()).toBe("");
  });

  test("Escape in the tree, with no content check running, ends the find too", async () => {
    stubFind();
    await start();
    const before = rowKeysShown();
    press(tree(), "x");
    await pause();
    press(findInput(), "Enter");
    await settle();
    expect(document.activeElement).toBe(tree());
    expect(rowKeysShown()).toEqual(["docs", "docs/x.txt"]);

    press(tree(), "Escape");
    await settle();
    expect(findInput().value).toBe("");
    expect(rowKeysShown()).toEqual(before);
    expect(findCount()).toBe("");
    expect(document.activeElement).toBe(tree());
  });

  test("typing fast asks once, for the last text", async () => {
    stubFind();
    await start();
    childCalls.length = 0;
    press(tree(), "f", { ctrl: true });
    expect(document.activeElement).toBe(findInput());
    for (const text of ["z", "zz", "zzz"]) type(text);
    await pause();
    expect(names()).toEqual(["zzz@0"]);
    expect(findCount()).toBe("No matches");
    expect($("#main .empty h2").textContent).toBe("No name matches “zzz” under the filter");
  });

  test("an older find that answers last does not replace a newer one", async () => {
    const hold = new Map<string, () => void>([["x", () => undefined]]);
    stubFind(hold);
    await start();
    type("x");
    await pause();
    type("b");
    await pause();
    expect(rowKeysShown()).toEqual(["a & <b>.txt", "b.txt"]);
    hold.get("x")!();
    await settle();
    expect(rowKeysShown()).toEqual(["a & <b>.txt", "b.txt"]);
    expect(findCount()).toBe("2 matches");
  });

  test("a pattern the native side refuses is shown as it says", async () => {
    stubFind();
    await start();
    type("[");
    await pause();
    expect(toasts().map((t) => t.text)).toContain(
      "The name pattern has a [ without its ]: end the set with ], or leave out the [.",
    );
  });
});
