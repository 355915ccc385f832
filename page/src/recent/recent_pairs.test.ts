// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { formatDate } from "../format";
import type { RecentPair } from "../types";
import { clickedRecentIndex, readRecentPairs, recentMenuMarkup, recentPairLine, recentStartMarkup } from "./recent_pairs";

const PAIR: RecentPair = { left: "/l", right: "/r", mode: "quick", ignore: "", time: 1_700_000_000_000 };

describe("reading the native list", () => {
  test.each([
    ["no answer", null, []],
    ["no pairs", {}, []],
    ["pairs not a list", { pairs: "x" }, []],
    ["a good pair", { pairs: [PAIR] }, [PAIR]],
    ["unusable entries left out", { pairs: [{ ...PAIR, mode: "fast" }, { ...PAIR, left: "" }, 7, { ...PAIR, time: "x" }, PAIR] }, [PAIR]],
    ["at most ten", { pairs: Array.from({ length: 12 }, (_, i) => ({ ...PAIR, left: `/${i}` })) }, Array.from({ length: 10 }, (_, i) => ({ ...PAIR, left: `/${i}` }))],
  ])("%s", (_what, answer, pairs) => {
    expect(readRecentPairs(answer)).toEqual(pairs);
  });
});

describe("an entry's texts", () => {
  test.each([
    [PAIR, "Size + date · " + formatDate(PAIR.time)],
    [{ ...PAIR, mode: "content" as const, ignore: " .git, *.tmp " }, "Content · ignore .git, *.tmp · " + formatDate(PAIR.time)],
  ])("mode, ignore patterns and time", (pair, details) => {
    const line = recentPairLine(pair);
    expect(line.folders).toBe("/l ⇄ /r");
    expect(line.details).toBe(details);
    expect(line.label).toBe("Compare /l with /r again");
  });

  test("names are text, never markup", () => {
    const markup = recentStartMarkup([{ ...PAIR, left: '/a <b> & "c"', ignore: "<i>" }]);
    const doc = new DOMParser().parseFromString(markup, "text/html");
    expect(doc.querySelector("b, i")).toBeNull();
    expect(doc.querySelector(".recent-folders")?.textContent).toBe('/a <b> & "c" ⇄ /r');
    expect(doc.querySelector("[data-recent]")?.getAttribute("title")).toBe('Compare /a <b> & "c" with /r again');
  });
});

describe("the lists", () => {
  test("the start view shows nothing without pairs, else one button per pair in order", () => {
    expect(recentStartMarkup([])).toBe("");
    const doc = new DOMParser().parseFromString(recentStartMarkup([PAIR, { ...PAIR, left: "/m" }]), "text/html");
    expect([...doc.querySelectorAll<HTMLElement>("button[data-recent]")].map((b) => [b.dataset.recent, b.getAttribute("role")])).toEqual([
      ["0", null],
      ["1", null],
    ]);
    expect(doc.querySelector("h3")?.textContent).toBe("Recent comparisons");
  });

  test("the menu's items are menu items, or a note when there are none", () => {
    const doc = new DOMParser().parseFromString(recentMenuMarkup([PAIR]), "text/html");
    expect(doc.querySelector("[data-recent]")?.getAttribute("role")).toBe("menuitem");
    expect(recentMenuMarkup([])).toContain("No comparisons yet.");
  });

  test.each([
    [undefined, 3, null],
    ["", 3, null],
    ["0", 3, 0],
    ["2", 3, 2],
    ["3", 3, null],
    ["-1", 3, null],
    ["1.5", 3, null],
  ])("a click on index %j of %i entries", (value, count, index) => {
    expect(clickedRecentIndex(value, count)).toBe(index);
  });
});
