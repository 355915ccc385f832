// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from "vitest";
import { loadDocument, pointer } from "../../test/page_harness";
import { comparedState, selection } from "../../test/test_support";
import type { TreeCommand } from "../keymap";
import { createPageStore, type PageStore } from "../state";
import { isTreeCommand } from "../tree/tree_commands";
import { LINUX_WORDS } from "../words";
import { TOOLBAR_BUTTONS } from "./enabling";
import { mountToolbar } from "./toolbar";

const toolbar = () => document.querySelector<HTMLElement>(".toolbar")!;
const button = (command: string) => toolbar().querySelector<HTMLButtonElement>(`[data-command="${command}"]`)!;

function mount(store: PageStore) {
  const ran: string[] = [];
  const dispose = mountToolbar(toolbar(), store, LINUX_WORDS, {
    changeFilter: (bit) => ran.push(`filter ${bit}`),
    chooseSide: (side) => ran.push(`side ${side}`),
    run: (command: TreeCommand) => ran.push(command),
  });
  return { ran, dispose };
}

beforeEach(loadDocument);

describe("the toolbar's action buttons", () => {
  test("each button names a command with a rule, and each rule has its button", () => {
    const buttons = [...toolbar().querySelectorAll<HTMLButtonElement>("button[data-command]")];
    const commands = buttons.map((b) => b.dataset.command);
    expect(commands.sort()).toEqual(Object.keys(TOOLBAR_BUTTONS).sort());
    for (const b of buttons) {
      if (b.dataset.shiftCommand !== undefined) expect(isTreeCommand(b.dataset.shiftCommand)).toBe(true);
    }
  });

  test("a click runs the button's command, Shift its other one; a chip and a side button ask their own hooks", () => {
    const store = createPageStore(comparedState({ selection: selection(["b.txt"], "b.txt", "b.txt") }));
    const { ran } = mount(store);
    pointer("click", button("copyAcross"));
    pointer("click", button("delete"));
    pointer("click", button("delete"), { shift: true });
    pointer("click", button("report"), { shift: true });
    pointer("click", toolbar().querySelector(".chip-same b")!);
    pointer("click", toolbar().querySelector('.segmented [data-side="right"]')!);
    expect(ran).toEqual(["copyAcross", "delete", "deletePermanent", "report", "filter 1", "side right"]);
  });

  test("the buttons follow the state at each change, and stop when disposed", () => {
    const store = createPageStore(comparedState({ selection: selection(["b.txt"], "b.txt", "b.txt") }));
    const { ran, dispose } = mount(store);
    expect([button("delete").disabled, button("delete").textContent]).toEqual([false, "Delete left"]);
    store.update((s) => (s.side = "right"));
    expect([button("delete").textContent, button("copyAcross").textContent]).toEqual(["Delete right", "← Copy"]);
    store.update((s) => (s.working = true));
    expect(button("delete").disabled).toBe(true);
    // A disabled button runs nothing, whatever reaches it.
    button("delete").dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect(ran).toEqual([]);

    dispose();
    store.update((s) => (s.working = false));
    expect(button("delete").disabled).toBe(true);
    button("report").disabled = false;
    pointer("click", button("report"));
    expect(ran).toEqual([]);
  });
});
