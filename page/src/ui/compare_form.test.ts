// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { json, log, press, ROOT, start, startWithoutWaiting, stubCompare, usePageHarness } from "../../test/page_harness";

usePageHarness();

describe("Enter in the ignore field", () => {
  function startCalls() {
    return log.filter((command) => command === "start_compare").length;
  }

  test.each([
    ["Enter compares again with the field's text", "Enter", {}, 2],
    ["Shift+Enter does the same", "Enter", { shift: true }, 2],
    ["Ctrl+Enter is left alone", "Enter", { ctrl: true }, 1],
    ["another key is only typing", "a", {}, 1],
  ])("%s", async (_name, key, mods, calls) => {
    const seen: Array<Record<string, unknown>> = [];
    stubCompare({
      start_compare: async (args) => {
        seen.push(args);
        return JSON.stringify({ generation: seen.length, root: ROOT, leftRoot: args.left, rightRoot: args.right });
      },
    });
    const main = await start();
    main.els.ignoreInput.value = "*.tmp, build";
    const event = press(main.els.ignoreInput, key, mods);
    await vi.waitFor(() => expect(main.state.comparing).toBe(false));
    expect(startCalls()).toBe(calls);
    expect(event.defaultPrevented).toBe(calls === 2);
    if (calls === 2) expect(seen.at(-1)).toEqual({ left: "/l", right: "/r", mode: "quick", ignore: "*.tmp, build" });
  });

  test("while a file action runs, Enter leaves the tree to the action's own reload", async () => {
    stubCompare();
    const main = await start();
    main.state.working = true;
    const event = press(main.els.ignoreInput, "Enter");
    await Promise.resolve();
    expect(startCalls()).toBe(1);
    expect(event.defaultPrevented).toBe(true);
  });

  test("while a comparison runs, Enter starts no second one", async () => {
    stubCompare({ start_compare: () => new Promise(() => undefined), take_launch_pair: json(["/l", "/r"]) });
    const main = await startWithoutWaiting();
    await vi.waitFor(() => expect(main.state.comparing).toBe(true));
    press(main.els.ignoreInput, "Enter");
    await Promise.resolve();
    expect(startCalls()).toBe(1);
    expect(log).not.toContain("cancel_compare");
  });
});
