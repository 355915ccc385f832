// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import {
  emptyView,
  NAME_MARKS,
  PROGRESS_FRAME,
  progressCounts,
  renderRow,
  rowClass,
  rowTitle,
  startView,
  STATUS_MARKS,
  treeFrame,
} from "./markup";
import { file, folder, selection } from "../../test/test_support";
import type { NodeRow } from "../state";

function parse(markup: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = markup;
  return host.firstElementChild as HTMLElement;
}

const nodeRow = (extra: Partial<NodeRow> = {}): NodeRow => ({
  kind: "node",
  node: file("x"),
  depth: 0,
  expanded: false,
  loading: false,
  ...extra,
});

describe("row classes", () => {
  test.each([
    ["plain", nodeRow(), selection([], null, null), "row st-different"],
    ["selected cursor", nodeRow(), selection(["x"], "x", "x"), "row st-different selected cursor"],
    ["cursor only", nodeRow(), selection([], null, "x"), "row st-different cursor"],
    ["loading and unreadable", nodeRow({ loading: true, node: file("x", { error: true }) }), selection([], null, null), "row st-different loading st-error"],
    ["status", nodeRow({ node: file("x", { status: "typeMismatch" }) }), selection([], null, null), "row st-typeMismatch"],
  ])("%s", (_name, row, sel, classes) => {
    expect(rowClass(row, sel)).toBe(classes);
  });
});

describe("row markup", () => {
  test("a node row carries its position, key, level and state, its texts escaped", () => {
    const row = nodeRow({ node: folder("d/<b> & c", { name: "<b> & c" }), depth: 1, expanded: true });
    const element = parse(renderRow(row, 7, selection(["d/<b> & c"], null, null)));
    expect(element.id).toBe("row-7");
    expect(element.dataset).toMatchObject({ index: "7", key: "d/<b> & c" });
    expect(element.title).toBe("d/<b> & c");
    expect(
      ["aria-rowindex", "aria-level", "aria-selected", "aria-expanded"].map((a) => element.getAttribute(a)),
    ).toEqual(["9", "2", "true", "true"]);
    expect(element.querySelector(".label")?.textContent).toBe("<b> & c");
    expect(element.querySelector("[data-toggle]")?.textContent).toBe("▾");
    expect(element.querySelector(".mark")?.textContent).toBe(STATUS_MARKS.different);
  });

  test.each([
    ["a readable item", {}, "d/a \"x\".txt"],
    [
      "an unreadable folder",
      { error: true, errorText: "The left folder could not be read: Permission denied" },
      "d/a \"x\".txt\nThe left folder could not be read: Permission denied",
    ],
    [
      "a pair of files neither of which could be read",
      { error: true, errorText: "Neither file could be read: Permission denied on the left, Input/output error on the right" },
      "d/a \"x\".txt\nNeither file could be read: Permission denied on the left, Input/output error on the right",
    ],
    ["an error without a reason from the native side", { error: true }, "d/a \"x\".txt"],
    ["a reason without an error", { errorText: "The left folder could not be read: Permission denied" }, "d/a \"x\".txt"],
  ])("the title of %s is its path, then why it could not be read", (_name, extra, title) => {
    const node = file('d/a "x".txt', { name: 'a "x".txt', ...extra });
    expect(rowTitle(node)).toBe(title);
    const element = parse(renderRow(nodeRow({ node }), 0, selection([], null, null)));
    expect(element.title).toBe(title);
    // The name cell shows the name alone, whatever the title says.
    expect(element.querySelector(".name")?.textContent).toBe('a "x".txt');
  });

  test.each([
    ["another case", "README.TXT", "readme.txt", "d/README.TXT\nLeft: README.TXT\nRight: readme.txt"],
    [
      "another Unicode form",
      "R\u00e9sum\u00e9",
      "Re\u0301sume\u0301",
      "d/R\u00e9sum\u00e9\nLeft: R\u00e9sum\u00e9\nRight: Re\u0301sume\u0301\nThe same letters, stored in another Unicode form",
    ],
  ])("a name spelled in %s on the right shows a mark, and both spellings in the title", (_name, name, rightName, title) => {
    const node = file(`d/${name}`, { name, rightName, status: "same" });
    expect(rowTitle(node)).toBe(title);
    const element = parse(renderRow(nodeRow({ node }), 0, selection([], null, null)));
    expect(element.title).toBe(title);
    expect(element.querySelector(".label")?.textContent).toBe(name);
    expect(element.querySelector(".spelling-mark")?.getAttribute("aria-label")).toBe("Spelled otherwise on each side");
    // The unreadable reason still follows the spellings.
    expect(rowTitle({ ...node, error: true, errorText: "Why" })).toBe(`${title}\nWhy`);
  });

  test("a name spelled alike on both sides has no spelling mark", () => {
    const element = parse(renderRow(nodeRow({ node: file("d/a", { name: "a" }) }), 0, selection([], null, null)));
    expect(element.querySelector(".spelling-mark")).toBeNull();
  });

  test.each([
    ["a name too long for its cell", "quarterly-figures-for-the-board-final.xlsx", ["quarterly-figures-for-the-board-f", "inal.xlsx"]],
    ["a short name", "a.txt", ["a.txt"]],
  ])("%s is drawn as the part that may be cut and the end that stays", (_name, name, parts) => {
    const element = parse(renderRow(nodeRow({ node: file(`d/${name}`, { name }) }), 0, selection([], null, null)));
    const label = element.querySelector(".label")!;
    expect([...label.children].map((part) => part.className)).toEqual(["head", "tail"].slice(0, parts.length));
    expect([...label.children].map((part) => part.textContent)).toEqual(parts);
    expect(label.textContent).toBe(name);
  });

  // Shown: what the cell reads, with each mark in brackets.
  test.each([
    ["a plain name", "a b.txt", "a b.txt"],
    ["spaces at both ends", "  a b ", "[␠␠]a b[␠]"],
    ["a name of spaces alone", "   ", "[␠␠␠]"],
    ["line breaks of each kind", "a\nb\r\nc\rd", "a[⏎]b[⏎]c[⏎]d"],
    ["a line break at the end after a space", "a \n", "a [⏎]"],
    ["markup in a name beside a mark", " <b>&\n", "[␠]<b>&[⏎]"],
    ["a long name cut in two with a space at each end", " quarterly-figures-for-the-board-final.xlsx ", "[␠]quarterly-figures-for-the-board-final.xlsx[␠]"],
  ])("%s is drawn with marks for what the cell would not show", (_name, name, shown) => {
    const node = file(`d/${name}`, { name });
    const element = parse(renderRow(nodeRow({ node }), 0, selection([], null, null)));
    const label = element.querySelector(".label")!;
    const marked = [...label.querySelectorAll(".head, .tail")]
      .flatMap((part) => [...part.childNodes])
      .map((child) => ((child as Element).className === "name-mark" ? `[${child.textContent}]` : child.textContent))
      .join("");
    expect(marked).toBe(shown);
    for (const mark of label.querySelectorAll(".name-mark")) {
      expect([NAME_MARKS.space, NAME_MARKS.lineBreak]).toContain(mark.textContent![0]);
    }
    // The row's key and title keep the real name, which the commands and the sorting use.
    expect([element.dataset.key, element.title]).toEqual([`d/${name}`, `d/${name}`]);
  });

  test("a paging row has no id or key and names the count", () => {
    const element = parse(renderRow({ kind: "more", depth: 2, parentPath: "d", count: 1234 }, 3, selection([], null, null)));
    expect([element.id, element.dataset.key, element.getAttribute("aria-level")]).toEqual(["", undefined, "3"]);
    expect(element.querySelector(".label")?.textContent).toBe("1,234 more items not shown");
    expect(element.querySelector(".more-action")?.textContent).toBe("Show 1,234 more");
    expect(element.textContent).toBe("1,234 more items not shownShow 1,234 more");
  });

  test("the frame is as tall as every row, with the header counted by assistive technology", () => {
    const tree = parse(treeFrame(5000, "right", 28));
    expect(tree.className).toBe("tree side-right");
    expect(tree.getAttribute("aria-rowcount")).toBe("5001");
    expect(tree.hasAttribute("aria-activedescendant")).toBe(false);
    expect((tree.querySelector(".tree-rows") as HTMLElement).style.height).toBe(`${5000 * 28}px`);
  });
});

describe("the other views", () => {
  test("start panes show a trimmed path as text", () => {
    const view = parse(startView("  /a/<x>  ", " "));
    const panes = [...view.querySelectorAll<HTMLElement>(".start-pane")].map((p) => [
      p.dataset.pick,
      p.querySelector("span")?.textContent,
      p.querySelector("small")?.textContent ?? null,
    ]);
    expect(panes).toEqual([
      ["left", "Click to change", "/a/<x>"],
      ["right", "Click to choose, or drop a folder here", null],
    ]);
  });

  test("the progress frame has one live region, apart from the lines every report rewrites", () => {
    const view = parse(PROGRESS_FRAME);
    const live = [...view.querySelectorAll("[aria-live]")];
    expect(live).toHaveLength(1);
    expect(live[0]!.classList.contains("announce")).toBe(true);
    expect(view.hasAttribute("aria-live")).toBe(false);
    expect(view.querySelector(".counts")?.closest("[aria-live]")).toBeNull();
    expect(view.querySelector(".current")?.closest("[aria-live]")).toBeNull();
  });

  test.each([
    [null, "Starting…"],
    [{ entries: 12345, bytesCompared: 1536, current: "" }, "12,345 items · 1.50 KB read"],
  ])("progress %j reads %j", (progress, text) => {
    expect(progressCounts(progress)).toBe(text);
  });

  test.each([
    ["no differences", { same: 3, different: 0, onlyLeft: 0, onlyRight: 0 }, "The folders match", "3 identical items · 0 B"],
    ["one identical item", { same: 1, different: 0, onlyLeft: 0, onlyRight: 0 }, "The folders match", "1 identical item · 0 B"],
    ["one hidden difference", { same: 3, different: 0, onlyLeft: 1, onlyRight: 0 }, "Nothing matches the filter", "Turn on more of the filters above to see the 1 differences."],
  ])("empty with %s", (_name, summary, heading, line) => {
    const view = parse(emptyView(folder("", { summary })));
    expect([view.querySelector("h2")?.textContent, view.querySelector("p")?.textContent]).toEqual([heading, line]);
  });
});
