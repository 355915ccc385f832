// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import { $, childCalls, comparedWithDocsOpen, handlers, json, log, press, ROOT, settle, stubCompare, tree, usePageHarness } from "../../test/page_harness";

usePageHarness();

const SHARED = { modified: 499132800000, files: 180, sameLooking: 200 };

describe("the content check on the page", () => {
  test("starts after a quick comparison, shows its progress, reloads the open folders it changed and keeps the cursor", async () => {
    stubCompare({ verify_contents: json({ total: 3, sharedTime: SHARED }), cancel_verify: json(null) });
    const main = await comparedWithDocsOpen();
    await settle();
    expect(log.filter((entry) => !entry.startsWith("listen"))).toContain("verify_contents");
    const cursor = main.state.selection.cursor;
    expect(main.state.expanded.has("docs")).toBe(true);

    handlers.get("verify-progress")?.({ generation: 1, checked: 1, total: 3, bytesCompared: 10 });
    const status = $("#status").textContent ?? "";
    expect(status).toContain("Checking contents… 1 of 3");
    expect(status).toContain("180 of 200 files that look the same share one modification time");

    const before = childCalls.length;
    const root = { ...ROOT, summary: { same: 3, different: 3, onlyLeft: 1, onlyRight: 1 } };
    handlers.get("verify-changed")?.({ generation: 1, ids: [3], root });
    await settle();
    expect(childCalls.slice(before).map((call) => call.id)).toEqual([0, 1]);
    expect(main.state.root?.summary.different).toBe(3);
    expect(main.state.expanded.has("docs")).toBe(true);
    expect(main.state.selection.cursor).toBe(cursor);

    // Esc in the list stops the check.
    press(tree(), "Escape");
    await settle();
    expect(log).toContain("cancel_verify");

    handlers.get("verify-done")?.({ generation: 1, checked: 3, total: 3, changed: 1, stopped: false });
    expect($("#status").textContent).toContain("Contents checked: 1 more different");
    expect($("#status").textContent).not.toContain("share one modification time");
  });

  test("a content comparison starts no check", async () => {
    stubCompare({ verify_contents: json({ total: 0, sharedTime: null }) });
    localStorage.setItem("foldmatch.prefs", JSON.stringify({ left: "/l", right: "/r", mode: "content" }));
    await comparedWithDocsOpen();
    await settle();
    expect(log).not.toContain("verify_contents");
  });
});
