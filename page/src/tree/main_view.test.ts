// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { comparedState } from "../../test/test_support";
import { createPageStore } from "../state";
import { mountMainView } from "./main_view";
import { TreeView } from "./tree_view";

function setUp() {
  const main = document.createElement("main");
  document.body.replaceChildren(main);
  const store = createPageStore();
  const fields = { left: "/a", right: "" };
  const view = new TreeView(main, window, { timing: false, now: () => 0 });
  const dispose = mountMainView(view, store, () => fields);
  return { main, store, fields, dispose };
}

describe("the central area as a component", () => {
  test("draws nothing before the first update, then the start view, again only when a field's text changed", () => {
    const { main, store, fields } = setUp();
    expect(main.innerHTML).toBe("");
    store.update(() => undefined);
    const pane = main.querySelector<HTMLElement>('[data-pick="left"]')!;
    expect(pane.textContent).toContain("/a");
    pane.focus();
    store.update((s) => (s.compareError = "x"));
    // The same texts: the pane and its focus stay.
    expect(main.querySelector('[data-pick="left"]')).toBe(pane);
    expect(document.activeElement).toBe(pane);
    fields.right = "/b";
    store.update(() => undefined);
    expect(main.querySelector('[data-pick="right"]')!.textContent).toContain("/b");
  });

  test("a comparison shows the progress view, drawn again only for a new report; its end shows the tree", () => {
    const { main, store } = setUp();
    store.update((s) => (s.comparing = true));
    const section = main.querySelector(".scanning");
    expect(section).not.toBeNull();
    store.update((s) => (s.selection = { ...s.selection }));
    expect(main.querySelector(".scanning")).toBe(section);
    store.update((s) => (s.progress = { entries: 3, bytesCompared: 0, current: "/a/x" }));
    expect(main.querySelector(".scanning .counts")!.textContent).toBe("3 items · 0 B read");

    const compared = comparedState();
    store.update((s) => Object.assign(s, { ...compared, comparing: false }));
    expect(main.querySelector(".scanning")).toBeNull();
    expect(main.querySelectorAll(".tree-body .row[data-key]").length).toBeGreaterThan(0);
  });

  test("stops redrawing once disposed", () => {
    const { main, store, dispose } = setUp();
    dispose();
    store.update(() => undefined);
    expect(main.innerHTML).toBe("");
  });
});
