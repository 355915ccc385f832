// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { $, json, pointer, ROOT, settle, start, stubCompare, usePageHarness, type Reply } from "../../test/page_harness";

usePageHarness();

const OLDER = { left: "/old/a", right: "/old/b", mode: "content", ignore: "*.tmp", time: 1_600_000_000_000 };
const NEWER = { left: "/new/a", right: "/new/b", mode: "quick", ignore: "", time: 1_700_000_000_000 };

let compares: Array<Record<string, unknown>>;
let recentAsked: number;

/** The page without a launch pair (so it starts on the start view), the native side listing `pairs`. */
async function startPage(pairs: unknown[], overrides: Record<string, Reply> = {}) {
  compares = [];
  recentAsked = 0;
  stubCompare({
    take_launch_pair: json([null, null]),
    recent: async () => ((recentAsked += 1), JSON.stringify({ pairs })),
    start_compare: async (args) => {
      compares.push(args);
      return JSON.stringify({ generation: compares.length, root: ROOT, leftRoot: args.left, rightRoot: args.right });
    },
    ...overrides,
  });
  const main = await start();
  await settle();
  return main;
}

const startEntries = () => [...document.querySelectorAll<HTMLElement>("#main .start-recent [data-recent]")];
const menuEntries = () => [...document.querySelectorAll<HTMLElement>("#recent-menu [data-recent]")];

describe("recent comparisons", () => {
  test("the start view lists them, and a click fills the form with one and compares it", async () => {
    const main = await startPage([NEWER, OLDER]);
    expect(startEntries().map((e) => e.querySelector(".recent-folders")?.textContent)).toEqual(["/new/a ⇄ /new/b", "/old/a ⇄ /old/b"]);

    pointer("click", startEntries()[1]!.querySelector(".recent-details")!);
    await settle();
    expect(compares).toEqual([{ left: "/old/a", right: "/old/b", mode: "content", ignore: "*.tmp" }]);
    expect([main.els.leftInput.value, main.els.rightInput.value, main.els.modeSelect.value, main.els.ignoreInput.value]).toEqual([
      "/old/a",
      "/old/b",
      "content",
      "*.tmp",
    ]);
    // The comparison moved to the top of the native list: the page asks for it again.
    expect(recentAsked).toBe(2);
  });

  test("no list on the start view while there are none", async () => {
    await startPage([]);
    expect(document.querySelector("#main .start-recent")).toBeNull();
    expect(document.querySelector("#main .start-pane")).not.toBeNull();
  });

  test("the toolbar button opens the menu, Escape closes it, and an item compares", async () => {
    await startPage([NEWER, OLDER]);
    const button = $<HTMLButtonElement>("#recent-btn");
    pointer("click", button);
    expect($("#recent-menu").hidden).toBe(false);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(menuEntries().map((e) => e.querySelector(".recent-details")?.textContent?.split(" · ")[0])).toEqual(["Size + date", "Content"]);

    $("#recent-menu").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect($("#recent-menu").hidden).toBe(true);

    pointer("click", button);
    pointer("click", menuEntries()[0]!);
    await settle();
    expect($("#recent-menu").hidden).toBe(true);
    expect(compares).toEqual([{ left: "/new/a", right: "/new/b", mode: "quick", ignore: "" }]);
  });

  test("a list that cannot be read is only a warning, and the start view stays as it is", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await startPage([], { recent: async () => Promise.reject(new Error("broken")) });
    expect(warn.mock.calls.map((call) => call[0])).toContain("The recent comparisons could not be read: broken");
    expect(document.querySelectorAll("#toasts .toast")).toHaveLength(0);
    expect(document.querySelector("#main .start-pane")).not.toBeNull();
  });
});
