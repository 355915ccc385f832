// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { api } from "./api";
import { createApp } from "./app";
import { WINDOWS_THINGS } from "../test/test_support";
import { WINDOWS_WORDS } from "./words";
import {
  $,
  APP_INFO,
  childCalls,
  comparedWithDocsOpen,
  handlers,
  json,
  log,
  PAGES,
  panes,
  pointer,
  press,
  rowKeysShown,
  rowOf,
  selectedKeys,
  start,
  startWithoutWaiting,
  stubCompare,
  stubNative,
  toasts,
  usePageHarness,
} from "../test/page_harness";

usePageHarness();

describe("the document", () => {
  test("a missing fixed element stops the page at start, naming the element", () => {
    document.getElementById("confirm-note")?.remove();
    stubNative({});
    expect(() => createApp(document, api, () => localStorage)).toThrow(/"confirm-note"/);
    expect(log).toEqual([]);
  });

  test("the item menu is hidden at load and its copy-across label is a text node before the key hint", () => {
    const item = $("#item-menu [data-action='copy-across']");
    expect($("#item-menu").hidden).toBe(true);
    expect(item.firstChild?.nodeType).toBe(Node.TEXT_NODE);
    expect(item.firstChild?.textContent).toBe("Copy to right");
    expect(item.querySelector("kbd")?.textContent).toBe("F6");
  });

  test.each([
    [".chip-different", "2", "true", "different"],
    [".chip-left", "4", "true", "onlyLeft"],
    [".chip-right", "8", "true", "onlyRight"],
    [".chip-same", "1", "false", "same"],
  ])("chip %s toggles bit %s, pressed %s, counts %s", (selector, bit, pressed, count) => {
    const chip = $(`.chips ${selector}`);
    expect(chip.dataset.filter).toBe(bit);
    expect(chip.getAttribute("aria-pressed")).toBe(pressed);
    expect(chip.querySelector<HTMLElement>("b[data-count]")?.dataset.count).toBe(count);
  });
});

describe("start-up", () => {
  test("fills the about line and title, subscribes before taking the launch pair, and compares the pair", async () => {
    stubNative({
      app_info: json(APP_INFO),
      take_launch_pair: json(["/data/<left> & co", "/backup/right"]),
      start_compare: async () => {
        throw new Error("The left folder does not exist.");
      },
    });
    const main = await start();

    expect($("#about").textContent).toBe("Foldmatch v2.7.1 · Copyright © 2026 The Foldmatch developers");
    expect(document.title).toBe("Foldmatch 2.7.1");
    expect(log).toEqual([
      "app_info",
      "listen compare-progress",
      "listen action-progress",
      "listen verify-progress",
      "listen verify-changed",
      "listen verify-done",
      "listen drag-enter",
      "listen drag-over",
      "listen drag-drop",
      "listen drag-leave",
      "take_launch_pair",
      "start_compare",
    ]);
    expect(toasts().map((t) => [t.role, t.text])).toEqual([["alert", "The left folder does not exist."]]);
    expect(main.els.leftInput.value).toBe("/data/<left> & co");
    expect(main.els.rightInput.value).toBe("/backup/right");
    // The path is shown as text, never parsed as markup.
    expect(panes()).toEqual([
      { side: "left", lines: ["strong:Left folder", "span:Click to change", "small:/data/<left> & co"] },
      { side: "right", lines: ["strong:Right folder", "span:Click to change", "small:/backup/right"] },
    ]);
    expect(document.querySelector("#main left")).toBeNull();
    // The reason stays in the status line after its toast is gone, until the user acts next.
    expect($("#status").textContent).toBe("The left folder does not exist.");
  });

  test("a single launch folder fills only its field; the other keeps the remembered one", async () => {
    localStorage.setItem("foldmatch.prefs", JSON.stringify({ left: "/old/left", right: "/old/right" }));
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json(["/new/left", null]) });
    const main = await start();
    expect(main.els.leftInput.value).toBe("/new/left");
    expect(main.els.rightInput.value).toBe("/old/right");
    expect(panes().map((p) => p.lines[2])).toEqual(["small:/new/left", "small:/old/right"]);
  });

  test("without launch folders the panes ask for folders", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    await start();
    expect(panes()).toEqual([
      { side: "left", lines: ["strong:Left folder", "span:Click to choose, or drop a folder here"] },
      { side: "right", lines: ["strong:Right folder", "span:Click to choose, or drop a folder here"] },
    ]);
  });

  test("a failing app_info shows its message and leaves title and about line alone", async () => {
    stubNative({
      app_info: async () => {
        throw new Error("The about line is not available.");
      },
      take_launch_pair: async () => {
        throw new Error("no pair");
      },
    });
    await start();
    expect(toasts()).toEqual([
      { text: "The about line is not available.", role: "alert", className: "toast toast-error" },
    ]);
    expect(document.title).toBe("Foldmatch");
    expect($("#about").textContent).toBe("");
    expect(panes()).toHaveLength(2);
  });

  test("a start that repaired what a cut-off file action left says so", async () => {
    stubNative({
      app_info: json({ ...APP_INFO, repaired: ["removed the unfinished copy /r/.foldmatch-1.part"] }),
      take_launch_pair: json([null, null]),
    });
    await start();
    expect(toasts().map((t) => [t.role, t.text])).toEqual([
      [
        "alert",
        "A file action was cut off before it ended. Foldmatch repaired what it left: removed the unfinished copy /r/.foldmatch-1.part.",
      ],
    ]);
  });

  test("opened without the native side, the page still starts and says why nothing works", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const main = await start();
    expect(toasts().map((t) => [t.role, t.text])).toEqual([["alert", expect.stringContaining("not connected")]]);
    expect(warn.mock.calls.map((call) => call[0])).toContain("Foldmatch: drag and drop unavailable");
    expect($("#status").textContent).toBe("Pick two folders to compare.");
    expect(panes()).toHaveLength(2);
    expect(main.state.comparing).toBe(false);
  });

  test("remembered preferences fill the fields, the mode and the chips", async () => {
    localStorage.setItem(
      "foldmatch.prefs",
      JSON.stringify({ left: "/l", right: "/r", mode: "content", ignore: "*.tmp", filter: 3 }),
    );
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    expect([main.els.leftInput.value, main.els.rightInput.value, main.els.ignoreInput.value]).toEqual([
      "/l",
      "/r",
      "*.tmp",
    ]);
    expect(main.els.modeSelect.value).toBe("content");
    expect(main.state.filter).toBe(3);
    const pressed = [...document.querySelectorAll<HTMLElement>(".chips .chip")].map((c) => [
      c.dataset.filter,
      c.getAttribute("aria-pressed"),
    ]);
    expect(pressed).toEqual([
      ["2", "true"],
      ["4", "false"],
      ["8", "false"],
      ["1", "true"],
    ]);
  });

  test("a stored record that is not readable warns and keeps the defaults", async () => {
    localStorage.setItem("foldmatch.prefs", "null");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    expect(warn.mock.calls.map((call) => call[0])).toContain("Foldmatch: preferences not readable");
    expect(main.els.modeSelect.value).toBe("quick");
    expect(main.state.filter).toBe(14);
  });

  test("the toolbar starts idle: nothing to act on, compare ready, left side active", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    expect(
      [main.els.revealBtn, main.els.copyAcrossBtn, main.els.deleteBtn, main.els.reportBtn].map((b) => [
        b.textContent,
        b.disabled,
      ]),
    ).toEqual([
      ["Open", true],
      ["Copy →", true],
      ["Delete left", true],
      ["Copy report", true],
    ]);
    expect(main.els.copyAcrossBtn.title).toBe("Copy the selection from the left to the right side (F6)");
    expect([main.els.compareBtn.textContent, main.els.compareBtn.classList.contains("btn-stop")]).toEqual([
      "Compare",
      false,
    ]);
    const checked = [...document.querySelectorAll<HTMLElement>("[data-side][role]")].map(
      (b) => `${b.getAttribute("role")}:${b.dataset.side}=${b.getAttribute("aria-checked")}`,
    );
    expect(checked).toEqual([
      "radio:left=true",
      "radio:right=false",
      "menuitemradio:left=true",
      "menuitemradio:right=false",
    ]);
  });
});

describe("saving preferences", () => {
  test.each([
    ["the mode list", "#mode-select"],
    ["the ignore field", "#ignore-input"],
  ])("a change of %s saves the whole record", async (_name, selector) => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    main.els.leftInput.value = " /typed/left ";
    main.els.rightInput.value = "/r";
    main.els.modeSelect.value = "content";
    main.els.ignoreInput.value = ".git ";
    expect(localStorage.getItem("foldmatch.prefs")).toBeNull();
    $(selector).dispatchEvent(new Event("change"));
    expect(localStorage.getItem("foldmatch.prefs")).toBe(
      `{"left":" /typed/left ","right":"/r","mode":"content","ignore":".git ","filter":14}`,
    );
  });

  test("typing into a path field alone saves nothing", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    main.els.leftInput.value = "/typed";
    main.els.leftInput.dispatchEvent(new Event("input"));
    main.els.leftInput.dispatchEvent(new Event("change"));
    expect(localStorage.getItem("foldmatch.prefs")).toBeNull();
  });
});

describe("the folder form", () => {
  test("submitting it never reloads the page", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const event = new Event("submit", { cancelable: true });
    main.els.compareForm.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  test("submitting it while a comparison runs asks the native side to stop", async () => {
    stubNative({
      app_info: json(APP_INFO),
      take_launch_pair: json([null, null]),
      cancel_compare: json(null),
    });
    const main = await start();
    main.state.comparing = true;
    main.els.compareForm.dispatchEvent(new Event("submit", { cancelable: true }));
    expect(log.at(-1)).toBe("cancel_compare");
  });
});

// ---------- the compared tree ----------

describe("the compare flow", () => {
  const NOT_ERROR = { code: 7 };
  test.each([
    ["CANCELLED", "CANCELLED", "status", "Comparison stopped."],
    ["BUSY", "BUSY", "alert", "Foldmatch is still busy with another task."],
    ["another message", "The right folder does not exist.", "alert", "The right folder does not exist."],
    ["a reason that is no error", NOT_ERROR, "alert", "Unexpected error"],
  ])("a failure with %s shows its toast and keeps the previous result", async (_name, reason, role, text) => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    const before = { generation: main.state.generation, rows: rowKeysShown(), selection: selectedKeys(main) };
    stubCompare({
      start_compare: async () => {
        throw typeof reason === "string" ? new Error(reason) : reason;
      },
    });
    await main.runCompare();
    expect(toasts().map((t) => [t.role, t.text])).toEqual([[role, text]]);
    expect({ generation: main.state.generation, rows: rowKeysShown(), selection: selectedKeys(main) }).toEqual(before);
    expect(main.state.comparing).toBe(false);
    expect(main.els.compareBtn.textContent).toBe("Compare again");
    expect(childCalls).toEqual([]);
  });

  test("the compare button stops a running comparison, and the start view returns", async () => {
    let cancel: (reason: Error) => void = () => undefined;
    stubCompare({
      take_launch_pair: json([null, null]),
      start_compare: () => new Promise((_resolve, reject) => (cancel = reject)),
      cancel_compare: async () => {
        cancel(new Error("CANCELLED"));
        return "null";
      },
    });
    const main = await start();
    main.els.leftInput.value = "/l";
    main.els.rightInput.value = "/r";
    const running = main.runCompare();
    expect(main.els.compareBtn.textContent).toBe("Stop");
    expect(main.els.compareBtn.classList.contains("btn-stop")).toBe(true);
    expect(main.els.rightInput.disabled).toBe(true);
    expect($("#main .scanning .counts").textContent).toBe("Starting…");
    // A second compare while one runs is refused without a command.
    await main.runCompare();
    expect(log.filter((c) => c === "start_compare")).toHaveLength(1);

    main.els.compareBtn.click();
    await running;
    expect(log.slice(-2)).toEqual(["start_compare", "cancel_compare"]);
    expect(toasts().map((t) => [t.role, t.text])).toEqual([["status", "Comparison stopped."]]);
    expect(main.els.compareBtn.textContent).toBe("Compare");
    expect(main.els.rightInput.disabled).toBe(false);
    expect(document.querySelectorAll("#main .start-pane")).toHaveLength(2);
  });

  test.each([
    ["", "/r", "left-input"],
    ["  ", "/r", "left-input"],
    ["/l", " ", "right-input"],
  ])("left %j and right %j: no command, a toast, and focus on the empty field", async (left, right, focused) => {
    stubCompare({ take_launch_pair: json([null, null]) });
    const main = await start();
    main.els.leftInput.value = left;
    main.els.rightInput.value = right;
    await main.runCompare();
    expect(log).not.toContain("start_compare");
    expect(toasts().map((t) => [t.role, t.text])).toEqual([["alert", "Choose a left and a right folder first."]]);
    expect(document.activeElement?.id).toBe(focused);
  });

  test("comparing the same pair again reopens folders breadth first and keeps the selection", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("docs/y.txt"));
    pointer("click", rowOf("b.txt"), { ctrl: true });
    childCalls.length = 0;

    await main.runCompare();
    expect(childCalls.map((c) => [c.generation, c.id])).toEqual([
      [2, 0],
      [2, 1],
    ]);
    expect(rowKeysShown()).toEqual(["docs", "docs/x.txt", "docs/y.txt", "(more)", "a & <b>.txt", "b.txt"]);
    expect(selectedKeys(main)).toEqual(["docs/y.txt", "b.txt"]);
    expect(main.state.selection.cursor).toBe("b.txt");
    expect(rowOf("b.txt").className).toBe("row st-different selected cursor");
    expect($("#status").textContent).toMatch(/ · 2 selected$/);
  });

  test("comparing another pair closes every folder and selects the first row", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("docs/y.txt"));
    childCalls.length = 0;
    main.els.rightInput.value = "/other";
    await main.runCompare();
    expect(childCalls.map((c) => c.id)).toEqual([0]);
    expect(rowKeysShown()).toEqual(["docs", "a & <b>.txt", "b.txt"]);
    expect(main.state.expanded.size).toBe(0);
    expect(main.state.selection).toEqual({ keys: new Set(["docs"]), anchor: "docs", cursor: "docs" });
  });

  test.each([
    ["STALE", []],
    ["The folder is gone.", [["alert", "The folder is gone."]]],
  ])("opening a folder whose page fails with %s closes it again", async (message, shown) => {
    stubCompare({
      children: async (args) => {
        if (args.id !== 0) throw new Error(message);
        return JSON.stringify(PAGES[0]);
      },
    });
    const main = await start();
    pointer("click", rowOf("docs").querySelector("[data-toggle]")!);
    await vi.waitFor(() => expect(main.state.expanded.has("docs")).toBe(false));
    await vi.waitFor(() => expect(rowOf("docs").getAttribute("aria-expanded")).toBe("false"));
    expect(toasts().map((t) => [t.role, t.text])).toEqual(shown);
  });
});

describe("the filter chips", () => {
  test("turning off the last chip that is on is refused", async () => {
    localStorage.setItem("foldmatch.prefs", JSON.stringify({ filter: 2 }));
    stubCompare();
    const main = await start();
    childCalls.length = 0;
    $(".chip-different .chip-label").click();
    await Promise.resolve();
    expect(main.state.filter).toBe(2);
    expect($(".chip-different").getAttribute("aria-pressed")).toBe("true");
    expect(childCalls).toEqual([]);
    expect(localStorage.getItem("foldmatch.prefs")).toContain('"filter":2}');
  });

  test("a chip flips its bit, saves it and fetches every open folder again under the new filter", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    childCalls.length = 0;
    $(".chip-same").click();
    expect(main.state.filter).toBe(15);
    await vi.waitFor(() => expect(childCalls).toHaveLength(2));
    expect(childCalls).toEqual([
      { generation: 1, id: 0, filter: 15 },
      { generation: 1, id: 1, filter: 15 },
    ]);
    await vi.waitFor(() => expect($(".chip-same").getAttribute("aria-pressed")).toBe("true"));
    expect(JSON.parse(localStorage.getItem("foldmatch.prefs") ?? "{}").filter).toBe(15);
    expect(rowKeysShown()).toContain("docs/x.txt");
  });

  test("while a comparison runs the filter is only recorded", async () => {
    stubCompare();
    const main = await start();
    childCalls.length = 0;
    main.state.comparing = true;
    $(".chip-left").click();
    await Promise.resolve();
    expect(main.state.filter).toBe(10);
    expect(childCalls).toEqual([]);
  });
});

describe("while a file action runs", () => {
  test("Open, the menu's Refresh and F5 outside the tree stay off; Copy to the clipboard stays on", async () => {
    stubCompare();
    const main = await start();
    main.state.working = true;
    main.redraw();
    expect(main.els.revealBtn.disabled).toBe(true);
    pointer("contextmenu", rowOf("b.txt"));
    const enabled = [...document.querySelectorAll<HTMLButtonElement>("#item-menu [role=menuitem]")]
      .filter((b) => !b.disabled)
      .map((b) => b.dataset.action);
    expect(enabled).toEqual(["reveal", "diff", "copy", "history", "select-all", "properties"]);
    press(main.els.itemMenu, "Escape");
    const compares = log.filter((c) => c === "start_compare").length;
    expect(press($("#ignore-input"), "F5").defaultPrevented).toBe(true);
    await Promise.resolve();
    expect(log.filter((c) => c === "start_compare")).toHaveLength(compares);
  });

  test("a chip shows its new state at once, and the tree keeps its pages until a load", async () => {
    stubCompare();
    const main = await start();
    main.state.working = true;
    childCalls.length = 0;
    $(".chip-same").click();
    expect($(".chip-same").getAttribute("aria-pressed")).toBe("true");
    await Promise.resolve();
    expect(childCalls).toEqual([]);
    expect(main.state.pagesFilter).toBe(14);
  });
});

describe("a chip clicked while a comparison loads its pages", () => {
  test("shows at once, and every page of the finished tree comes under the new filter", async () => {
    let answerRoot: () => void = () => undefined;
    stubCompare({
      children: async (args) => {
        childCalls.push(args);
        if (args.id === 0 && childCalls.length === 1) await new Promise<void>((resolve) => (answerRoot = resolve));
        return JSON.stringify(PAGES[Number(args.id)]);
      },
    });
    const main = await startWithoutWaiting();
    await vi.waitFor(() => expect(childCalls).toHaveLength(1));
    $(".chip-same").click();
    expect($(".chip-same").getAttribute("aria-pressed")).toBe("true");
    answerRoot();
    await main.app.started;
    // Opened later, a folder's page comes under the same filter as the root's.
    await main.toggleExpand(main.nodeRows()[0]!.node);
    expect(childCalls.map((c) => [c.id, c.filter])).toEqual([
      [0, 14],
      [0, 15],
      [1, 15],
    ]);
    expect(main.state.pagesFilter).toBe(15);
  });
});

describe("the page's life", () => {
  test("importing the modules touches nothing; disposing removes every listener and subscription", async () => {
    const before = document.body.innerHTML;
    await import("./app");
    await import("./ui/compare_form");
    await import("./dialogs/menu");
    await import("./ui/page_rules");
    await import("./actions/toolbar");
    await import("./tree/tree_input");
    expect(document.body.innerHTML).toBe(before);

    stubCompare();
    const main = await start();
    expect(handlers.has("compare-progress")).toBe(true);
    main.app.dispose();
    expect([...handlers.keys()]).toEqual([]);
    pointer("click", rowOf("b.txt"));
    expect(main.state.selection.cursor).toBe("docs");
    expect(press($("#ignore-input"), "F5").defaultPrevented).toBe(false);
  });
});

describe("the platform's words", () => {
  test.each([
    ["the test document's agent gets Linux's", undefined, "Open in file manager", "Move to Trash (Del) · Shift+Del deletes permanently", "(paste into a spreadsheet)"],
    ["Windows's table", WINDOWS_WORDS, "Open in Explorer", "Move to Recycle Bin (Del) · Shift+Del deletes permanently", "(paste into Excel)"],
  ])("%s name the menu item and the toolbar titles", async (_name, words, item, deleteTitle, report) => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const { app } = await start(words ? { words } : {});
    const reveal = $("#item-menu [data-action=reveal]");
    expect(reveal.firstChild?.textContent).toBe(item);
    expect(reveal.querySelector("kbd")?.textContent).toBe("Enter");
    expect(app.els.revealBtn.title).toBe(`${item} (Enter)`);
    expect(app.els.deleteBtn.title).toBe(deleteTitle);
    expect(app.els.reportBtn.title.endsWith(report)).toBe(true);
  });

  // Every text a user can meet in the document: what it shows, its tooltips, names and placeholders.
  function documentTexts(): string[] {
    const texts = [document.title, document.body.textContent ?? ""];
    for (const element of document.querySelectorAll("*")) {
      for (const name of ["title", "aria-label", "placeholder", "alt"]) {
        const value = element.getAttribute(name);
        if (value) texts.push(value);
      }
    }
    return texts;
  }

  test("nothing in the started document names a Windows thing on Linux", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    await start();
    const texts = documentTexts();
    expect(texts.join("\n")).toContain("Open in file manager");
    for (const text of texts) expect(text).not.toMatch(WINDOWS_THINGS);
  });
});
