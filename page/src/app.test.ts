// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import indexHtml from "../index.html?raw";
import { api } from "./api";
import { createApp, type App } from "./app";
import { commandFor, TREE_KEYMAP, type TreeCommand } from "./keymap";
import { cursorIndex, nodeRows } from "./state";
import { formatDate } from "./view";
import { WINDOWS_WORDS } from "./words";

type Reply = (args: Record<string, unknown>) => Promise<unknown>;
type Handler = (payload: unknown) => void;

const APP_INFO = {
  name: "Foldmatch",
  version: "0.1.0",
  copyright: "Copyright © 2026 The Foldmatch developers",
  pathSeparator: "/",
};

/** Records commands and event subscriptions in one log, so their order can be checked. */
let log: string[];
let handlers: Map<string, Handler>;

function loadDocument(): void {
  const parsed = new DOMParser().parseFromString(indexHtml, "text/html");
  document.title = parsed.title;
  document.body.innerHTML = parsed.body.innerHTML;
}

function stubNative(replies: Record<string, Reply>): void {
  vi.stubGlobal("webkit", {
    messageHandlers: {
      foldmatch: {
        postMessage: ({ cmd, args }: { cmd: string; args: Record<string, unknown> }) => {
          log.push(cmd);
          const reply = replies[cmd];
          return reply ? reply(args) : Promise.reject(new Error(`unexpected command ${cmd}`));
        },
      },
    },
  });
  vi.stubGlobal("foldmatchShell", {
    listen(name: string, handler: Handler) {
      log.push(`listen ${name}`);
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
  });
}

const json = (value: unknown): Reply => async () => JSON.stringify(value);

let app: App | null = null;
let clock = 0;

/** The page on the test document, with the handles the tests use. */
async function start() {
  const page = await startWithoutWaiting();
  await page.app.started;
  return page;
}

/** The page, returned while its start-up may still wait for the native side. */
async function startWithoutWaiting() {
  app = createApp(document, api, () => localStorage, { now: () => clock });
  const page = app;
  return {
    app: page,
    els: page.els,
    state: page.state,
    renderAll: page.renderAll,
    renderTree: page.renderTree,
    showToast: page.showToast,
    setSide: page.setSide,
    runCompare: page.flows.runCompare,
    toggleExpand: page.flows.toggleExpand,
    nodeRows: () => nodeRows(page.state),
    cursorIndex: () => cursorIndex(page.state),
  };
}

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => {
  const element = document.querySelector<T>(selector);
  if (!element) throw new Error(`no ${selector}`);
  return element;
};

function panes() {
  return [...document.querySelectorAll<HTMLElement>("#main .start-pane")].map((pane) => ({
    side: pane.dataset.pick,
    lines: [...pane.children].map((child) => `${child.tagName.toLowerCase()}:${child.textContent}`),
  }));
}

const toasts = () =>
  [...document.querySelectorAll<HTMLElement>("#toasts .toast")].map((t) => ({
    text: t.textContent,
    role: t.getAttribute("role"),
    className: t.className,
  }));

beforeEach(() => {
  clock = 0;
  // jsdom lays nothing out and has no scrolling into view.
  Element.prototype.scrollIntoView = () => undefined;
  log = [];
  handlers = new Map();
  localStorage.clear();
  loadDocument();
});

afterEach(() => {
  app?.dispose();
  app = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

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

    expect($("#about").textContent).toBe("Foldmatch v0.1.0 · Copyright © 2026 The Foldmatch developers");
    expect(document.title).toBe("Foldmatch 0.1.0");
    expect(log).toEqual([
      "app_info",
      "listen compare-progress",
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
    expect($("#status").textContent).toBe("Pick two folders to compare.");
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

describe("progress reports", () => {
  test("are stored always and drawn only while a comparison runs", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const emit = handlers.get("compare-progress");

    emit?.({ entries: 10, bytesCompared: 0, current: "/a" });
    expect(main.state.progress).toEqual({ entries: 10, bytesCompared: 0, current: "/a" });
    expect(document.querySelector("#main .scanning")).toBeNull();

    main.state.comparing = true;
    main.renderAll();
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
    main.renderAll();
    expect($("#main .scanning .counts").textContent).toBe("Starting…");
    expect($("#status").textContent).toBe("Comparing…");
  });
});

describe("toasts", () => {
  test("carry their text as plain text, the status role or, for errors, the alert role", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    main.showToast("<b>3 items</b> copied");
    main.showToast("Disk full", "error");
    expect(toasts()).toEqual([
      { text: "<b>3 items</b> copied", role: "status", className: "toast toast-ok" },
      { text: "Disk full", role: "alert", className: "toast toast-error" },
    ]);
    expect(document.querySelector("#toasts b")).toBeNull();
  });

  test("three in quick succession stack, newest last, each leaving 6000 ms after it appeared", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    vi.useFakeTimers();
    main.showToast("one");
    vi.advanceTimersByTime(1000);
    main.showToast("two");
    vi.advanceTimersByTime(1000);
    main.showToast("three");
    expect(toasts().map((t) => t.text)).toEqual(["one", "two", "three"]);
    vi.advanceTimersByTime(3999);
    expect(toasts().map((t) => t.text)).toEqual(["one", "two", "three"]);
    vi.advanceTimersByTime(1);
    expect(toasts().map((t) => t.text)).toEqual(["two", "three"]);
    vi.advanceTimersByTime(1000);
    expect(toasts().map((t) => t.text)).toEqual(["three"]);
    vi.advanceTimersByTime(1000);
    expect(toasts()).toEqual([]);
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

const MODIFIED = Date.UTC(2024, 0, 2, 3, 4);
const meta = (size: number, isDir = false) => ({ isDir, size, modified: MODIFIED });
const SUMMARY = { same: 4, different: 2, onlyLeft: 1, onlyRight: 1 };

function item(
  id: number,
  relPath: string,
  status: string,
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  const name = relPath.split("/").at(-1);
  const dir = extra.dir === true;
  return {
    id,
    name,
    relPath,
    left: status === "onlyRight" ? null : meta(dir ? 30 : 10, dir),
    right: status === "onlyLeft" ? null : meta(dir ? 20 : 12, dir),
    status,
    newer: null,
    error: false,
    summary: dir ? SUMMARY : { same: 0, different: 0, onlyLeft: 0, onlyRight: 0 },
    hasChildren: dir,
    ...extra,
  };
}

const ROOT = { ...item(0, "", "different", { dir: true }), name: "" };
/** Pages by folder id: docs holds two listed items and two more that its page leaves out. */
const PAGES: Record<number, { items: Array<Record<string, unknown>>; moreCount: number }> = {
  0: {
    items: [
      item(1, "docs", "different", { dir: true }),
      item(4, "a & <b>.txt", "onlyRight"),
      item(5, "b.txt", "different", { newer: "right" }),
    ],
    moreCount: 0,
  },
  1: {
    items: [item(2, "docs/x.txt", "onlyLeft"), item(3, "docs/y.txt", "different")],
    moreCount: 2,
  },
};

let childCalls: Array<Record<string, unknown>>;

/** A native side that compares any pair into the tree above, naming the roots it was given. */
function stubCompare(overrides: Record<string, Reply> = {}, pages = PAGES): void {
  childCalls = [];
  let generation = 0;
  stubNative({
    app_info: json(APP_INFO),
    take_launch_pair: json(["/l", "/r"]),
    start_compare: async (args) => {
      generation += 1;
      return JSON.stringify({ generation, root: ROOT, leftRoot: args.left, rightRoot: args.right });
    },
    children: async (args) => {
      childCalls.push(args);
      const page = pages[Number(args.id)];
      if (!page) throw new Error(`no page ${String(args.id)}`);
      return JSON.stringify(page);
    },
    cancel_compare: json(null),
    ...overrides,
  });
}

type Main = Awaited<ReturnType<typeof start>>;

async function comparedWithDocsOpen(): Promise<Main> {
  const main = await start();
  const docs = main.nodeRows()[0]!.node;
  await main.toggleExpand(docs);
  return main;
}

const tree = () => $("#main .tree");
const rowKeysShown = () =>
  [...document.querySelectorAll<HTMLElement>("#main .tree-body .row")].map((r) => r.dataset.key ?? "(more)");
const selectedKeys = (main: Main) => [...main.state.selection.keys];

function press(target: HTMLElement, key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) {
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: !!mods.ctrl,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(event);
  return event;
}

function pointer(
  type: "click" | "contextmenu" | "dblclick",
  target: Element,
  mods: { ctrl?: boolean; shift?: boolean; x?: number; y?: number } = {},
) {
  const event = new MouseEvent(type, {
    bubbles: true,
    cancelable: true,
    ctrlKey: !!mods.ctrl,
    shiftKey: !!mods.shift,
    clientX: mods.x ?? 0,
    clientY: mods.y ?? 0,
    button: type === "contextmenu" ? 2 : 0,
  });
  target.dispatchEvent(event);
  return event;
}

function rowOf(key: string): HTMLElement {
  const row = [...document.querySelectorAll<HTMLElement>("#main .tree-body .row[data-key]")].find(
    (r) => r.dataset.key === key,
  );
  if (!row) throw new Error(`no row ${key}`);
  return row;
}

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
    expect(onlyRight.querySelector(".label")?.innerHTML).toBe("a &amp; &lt;b&gt;.txt");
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
    expect(more.textContent).toBe("2 more items not shown");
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
    expect($("#main .row-more").textContent).toBe("100 more items not shown");
    expect($("#main .row-more").getAttribute("aria-rowindex")).toBe("5003");
    press(tree(), "Home");
    expectBoundedWindowAround(0);
    expect(drawnIndexes()[0]).toBe(0);
    expect(document.querySelector("#main .row-more")).toBeNull();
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
});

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

describe("selection with the pointer", () => {
  test.each([
    ["plain click selects the row alone", [["b.txt", {}]], ["b.txt"], "b.txt"],
    ["Ctrl+click adds a row", [["b.txt", { ctrl: true }]], ["docs", "b.txt"], "b.txt"],
    ["Ctrl+click on the only selected row empties the selection", [["docs", { ctrl: true }]], [], "docs"],
    ["Shift+click selects the range in visible order", [["b.txt", { shift: true }]], ["docs", "docs/x.txt", "docs/y.txt", "a & <b>.txt", "b.txt"], "b.txt"],
    [
      "Ctrl+Shift+click adds a range",
      [
        ["a & <b>.txt", {}],
        ["b.txt", { ctrl: true }],
        ["docs/x.txt", { ctrl: true, shift: true }],
      ],
      ["a & <b>.txt", "b.txt", "docs/x.txt", "docs/y.txt"],
      "docs/x.txt",
    ],
  ])("%s", async (_name, clicks, keys, cursor) => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    for (const [key, mods] of clicks as Array<[string, { ctrl?: boolean; shift?: boolean }]>) {
      pointer("click", rowOf(key).querySelector(".label")!, mods);
    }
    expect(selectedKeys(main)).toEqual(keys);
    expect(main.state.selection.cursor).toBe(cursor);
    const marked = [...document.querySelectorAll<HTMLElement>("#main .row.selected")].map((r) => r.dataset.key);
    expect(new Set(marked)).toEqual(new Set(keys));
    expect($("#status").textContent?.endsWith(` · ${keys.length} selected`)).toBe(keys.length > 1);
    expect(document.activeElement).toBe(tree());
  });

  test("an empty selection disables Copy and Delete while Open stays enabled", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("docs"), { ctrl: true });
    expect([main.els.copyAcrossBtn.disabled, main.els.deleteBtn.disabled, main.els.revealBtn.disabled]).toEqual([
      true,
      true,
      false,
    ]);
  });

  test("a click into the right size column makes the right the acting side", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("a & <b>.txt").querySelector(".num.cell-right")!);
    expect(main.state.side).toBe("right");
    expect(selectedKeys(main)).toEqual(["a & <b>.txt"]);
    expect(main.els.deleteBtn.textContent).toBe("Delete right");
    expect(main.els.deleteBtn.disabled).toBe(false);
    expect(tree().className).toBe("tree side-right");
    // An empty cell on the left counts as well.
    pointer("click", rowOf("a & <b>.txt").querySelector(".missing.cell-left")!);
    expect(main.state.side).toBe("left");
    expect(main.els.deleteBtn.disabled).toBe(true);
  });

  test("a double click on a folder row opens it", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("docs"));
    pointer("dblclick", rowOf("docs"));
    await vi.waitFor(() => expect(rowKeysShown()).toContain("docs/x.txt"));
    expect(main.state.expanded.has("docs")).toBe(true);
  });
});

describe("the tree's key map", () => {
  // Rows: 0 docs, 1 docs/x.txt, 2 docs/y.txt, 3 paging row, 4 a & <b>.txt, 5 b.txt.
  test.each([
    ["↓ steps over the paging row", "docs/y.txt", "ArrowDown", {}, "a & <b>.txt", ["a & <b>.txt"]],
    ["↑ steps back over it", "a & <b>.txt", "ArrowUp", {}, "docs/y.txt", ["docs/y.txt"]],
    ["↓ on the last row stays", "b.txt", "ArrowDown", {}, "b.txt", ["b.txt"]],
    ["Home goes to the first row", "b.txt", "Home", {}, "docs", ["docs"]],
    ["End goes to the last row", "docs", "End", {}, "b.txt", ["b.txt"]],
    ["PageDown clamps to the last row", "docs", "PageDown", {}, "b.txt", ["b.txt"]],
    ["PageUp clamps to the first row", "b.txt", "PageUp", {}, "docs", ["docs"]],
    ["Shift+↓ extends the range", "docs/x.txt", "ArrowDown", { shift: true }, "docs/y.txt", ["docs/x.txt", "docs/y.txt"]],
    ["Ctrl+↓ moves only the cursor", "docs/y.txt", "ArrowDown", { ctrl: true }, "a & <b>.txt", ["docs/y.txt"]],
    ["← on a file inside a folder goes to the folder", "docs/y.txt", "ArrowLeft", {}, "docs", ["docs"]],
    ["→ on an open folder goes to its first child", "docs", "ArrowRight", {}, "docs/x.txt", ["docs/x.txt"]],
    ["← at the top level does nothing", "b.txt", "ArrowLeft", {}, "b.txt", ["b.txt"]],
  ])("%s", async (_name, from, key, mods, cursor, keys) => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf(from));
    const event = press(tree(), key, mods);
    expect(event.defaultPrevented).toBe(true);
    expect(main.state.selection.cursor).toBe(cursor);
    expect(selectedKeys(main)).toEqual(keys);
    expect(tree().getAttribute("aria-activedescendant")).toBe(`row-${main.cursorIndex()}`);
    expect(document.activeElement).toBe(tree());
  });

  test("End leaves the cursor where it is when the last row is a paging row", async () => {
    const pages = { 0: { items: [PAGES[0]!.items[1]!, PAGES[0]!.items[2]!], moreCount: 9 } };
    stubCompare({}, pages);
    const main = await start();
    press(tree(), "End");
    expect(main.state.selection.cursor).toBe("a & <b>.txt");
    press(tree(), "ArrowDown");
    expect(main.state.selection.cursor).toBe("b.txt");
    press(tree(), "ArrowDown");
    expect(main.state.selection.cursor).toBe("b.txt");
  });

  test("Ctrl+↓ then Space adds the new cursor row; Ctrl+A selects every row shown", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    press(tree(), "ArrowDown", { ctrl: true });
    press(tree(), " ");
    expect(selectedKeys(main)).toEqual(["docs", "docs/x.txt"]);
    press(tree(), "A", { ctrl: true });
    expect(selectedKeys(main)).toEqual(["docs", "docs/x.txt", "docs/y.txt", "a & <b>.txt", "b.txt"]);
    expect(main.state.selection.cursor).toBe("docs/x.txt");
    expect($("#status").textContent).toMatch(/ · 5 selected$/);
  });

  test("← closes an open folder, → opens it again from the loaded page without a command", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    childCalls.length = 0;
    press(tree(), "ArrowLeft");
    await vi.waitFor(() => expect(rowKeysShown()).toEqual(["docs", "a & <b>.txt", "b.txt"]));
    press(tree(), "ArrowRight");
    await vi.waitFor(() => expect(rowKeysShown()).toHaveLength(6));
    expect(childCalls).toEqual([]);
    expect(main.state.expanded.has("docs")).toBe(true);
  });

  test.each([
    ["ArrowRight", "right"],
    ["ArrowLeft", "left"],
  ])("Ctrl+%s sets the acting side", async (key, side) => {
    stubCompare();
    const main = await start();
    main.setSide(side === "left" ? "right" : "left");
    press(tree(), key, { ctrl: true, shift: true });
    expect(main.state.side).toBe(side);
    expect(tree().classList.contains(`side-${side}`)).toBe(true);
  });

  test("keys pass through when the tree is not their target, and unknown keys are not handled", async () => {
    stubCompare();
    const main = await start();
    const fromRow = press(rowOf("b.txt"), "ArrowDown");
    expect(fromRow.defaultPrevented).toBe(false);
    expect(main.state.selection.cursor).toBe("docs");
    expect(press(tree(), "q").defaultPrevented).toBe(false);
  });

  test("F5 in a text field compares again instead of reloading; in the tree it is the key map's", async () => {
    const compared: string[] = [];
    stubCompare({
      start_compare: async (args) => {
        compared.push(String(args.left));
        return JSON.stringify({ generation: compared.length, root: ROOT, leftRoot: args.left, rightRoot: args.right });
      },
    });
    const main = await start();
    main.els.leftInput.value = "/l-now";
    const fromField = press($("#ignore-input"), "F5");
    expect(fromField.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(compared.filter((l) => l === "/l-now")).toHaveLength(1));
    await vi.waitFor(() => expect(main.state.comparing).toBe(false));
    expect(press(tree(), "F5").defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(compared.filter((l) => l === "/l-now")).toHaveLength(2));
  });

});

describe("the item menu", () => {
  function setViewport(width: number, height: number) {
    Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
  }

  const enabled = () =>
    [...document.querySelectorAll<HTMLButtonElement>("#item-menu [role=menuitem]")]
      .filter((b) => !b.disabled)
      .map((b) => b.dataset.action);

  test("a right-click near the corner opens it up and to the left, inside the margins", async () => {
    stubCompare();
    const main = await start();
    setViewport(1200, 800);
    vi.spyOn(main.els.itemMenu, "getBoundingClientRect").mockReturnValue({ width: 230, height: 300 } as DOMRect);
    const event = pointer("contextmenu", rowOf("b.txt"), { x: 1000, y: 700 });
    expect(event.defaultPrevented).toBe(true);
    expect(main.els.itemMenu.hidden).toBe(false);
    expect([main.els.itemMenu.style.left, main.els.itemMenu.style.top]).toEqual(["770px", "400px"]);
    expect(selectedKeys(main)).toEqual(["b.txt"]);
    expect(document.activeElement).toBe($("#item-menu [data-action=reveal]"));
  });

  test("a right-click on a row of a multiple selection keeps the selection and moves the cursor", async () => {
    stubCompare();
    const main = await start();
    pointer("click", rowOf("b.txt"), { shift: true });
    pointer("contextmenu", rowOf("a & <b>.txt"));
    expect(selectedKeys(main)).toEqual(["docs", "a & <b>.txt", "b.txt"]);
    expect(main.state.selection.cursor).toBe("a & <b>.txt");
  });

  test("its items follow the selection and the acting side, and its side row switches the side", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("a & <b>.txt"));
    // Only on the right: nothing to act on on the left.
    expect(enabled()).toEqual(["reveal", "select-all", "refresh", "properties"]);
    $("#item-menu .menu-side [data-side=right]").click();
    expect(main.state.side).toBe("right");
    expect(enabled()).toEqual([
      "reveal",
      "copy-across",
      "cut",
      "copy",
      "delete",
      "delete-permanent",
      "select-all",
      "refresh",
      "properties",
    ]);
    expect($("#item-menu [data-action=copy-across]").firstChild?.textContent).toBe("Copy to left");
    expect($("#item-menu [data-action=copy-across] kbd").textContent).toBe("F6");
    expect($("#item-menu .menu-side [data-side=right]").getAttribute("aria-checked")).toBe("true");
    expect(main.els.itemMenu.hidden).toBe(false);
  });

  test("its key map wraps, switches sides in place and closes back to the tree", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("a & <b>.txt"));
    const menu = main.els.itemMenu;
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.action;
    press(menu, "ArrowUp");
    expect(focused()).toBe("properties");
    press(menu, "ArrowDown");
    expect(focused()).toBe("reveal");
    press(menu, "End");
    expect(focused()).toBe("properties");
    press(menu, "ArrowRight");
    expect(main.state.side).toBe("right");
    expect(enabled()).toContain("delete");
    // From a side button, above the items, ↓ goes to the first item and ↑ wraps to the last.
    $("#item-menu .menu-side [data-side=left]").focus();
    press(menu, "ArrowDown");
    expect(focused()).toBe("reveal");
    $("#item-menu .menu-side [data-side=left]").focus();
    press(menu, "ArrowUp");
    expect(focused()).toBe("properties");
    press(menu, "Escape");
    expect(menu.hidden).toBe(true);
    expect(document.activeElement).toBe(tree());
  });

  test.each([
    ["the context-menu key", "ContextMenu", {}],
    ["Shift+F10", "F10", { shift: true }],
  ])("%s opens it at the cursor row", async (_name, key, mods) => {
    stubCompare();
    const main = await start();
    expect(press(tree(), key, mods).defaultPrevented).toBe(true);
    expect(main.els.itemMenu.hidden).toBe(false);
  });

  test("choosing Select all closes it and runs the action; a pointer press outside closes it", async () => {
    stubCompare();
    const main = await start();
    pointer("contextmenu", rowOf("docs"));
    $("#item-menu [data-action=select-all]").click();
    expect(main.els.itemMenu.hidden).toBe(true);
    expect(selectedKeys(main)).toEqual(["docs", "a & <b>.txt", "b.txt"]);
    expect(document.activeElement).toBe(tree());

    pointer("contextmenu", rowOf("docs"));
    main.els.itemMenu.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(main.els.itemMenu.hidden).toBe(false);
    $("#status").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect(main.els.itemMenu.hidden).toBe(true);
  });

  test("the webview's own menu is left only to the text fields", async () => {
    stubCompare();
    await start();
    expect(pointer("contextmenu", $("#ignore-input")).defaultPrevented).toBe(false);
    expect(pointer("contextmenu", $("#status")).defaultPrevented).toBe(true);
    expect(pointer("contextmenu", $("#main .row.head")).defaultPrevented).toBe(true);
  });
});

describe("the progress view", () => {
  test("is drawn once: reports change its texts, not its elements, and are announced at most every 2 s", async () => {
    stubNative({ app_info: json(APP_INFO), take_launch_pair: json([null, null]) });
    const main = await start();
    const emit = handlers.get("compare-progress")!;
    main.state.comparing = true;
    main.renderAll();
    const spinner = $("#main .spinner");
    const announce = $("#main .scanning .announce");
    expect(announce.textContent).toBe("Comparing: Starting…");
    expect($("#status").getAttribute("aria-busy")).toBe("true");

    const heard: string[] = [];
    for (let report = 1; report <= 15; report += 1) {
      clock += 200;
      emit({ entries: report, bytesCompared: 0, current: `/f${report}` });
      if (heard.at(-1) !== announce.textContent) heard.push(announce.textContent ?? "");
      expect($("#main .scanning .counts").textContent).toBe(`${report} items · 0 B read`);
    }
    expect($("#main .spinner")).toBe(spinner);
    expect($("#main .scanning .current").textContent).toBe("/f15");
    // Reports every 200 ms for 3 s: the start, then one at 2 s.
    expect(heard).toEqual(["Comparing: Starting…", "Comparing: 10 items · 0 B read"]);
    // A render while comparing, as a filter click makes, keeps the drawn view too.
    main.renderAll();
    expect($("#main .spinner")).toBe(spinner);

    main.state.comparing = false;
    main.renderAll();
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

describe("collapsing the folder that holds the cursor", () => {
  test("by its twisty brings the cursor to the folder; the keys and the menu act from there", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("docs/x.txt"));
    pointer("click", rowOf("docs/y.txt"), { ctrl: true });
    pointer("click", rowOf("docs").querySelector("[data-toggle]")!);
    await vi.waitFor(() => expect(rowKeysShown()).toEqual(["docs", "a & <b>.txt", "b.txt"]));

    expect(main.state.selection.cursor).toBe("docs");
    expect(rowOf("docs").classList.contains("cursor")).toBe(true);
    expect(tree().getAttribute("aria-activedescendant")).toBe(rowOf("docs").id);
    // The hidden keys stay selected and counted.
    expect(selectedKeys(main)).toEqual(["docs/x.txt", "docs/y.txt"]);
    expect($("#status").textContent).toMatch(/ · 2 selected$/);
    expect(main.els.revealBtn.disabled).toBe(false);

    tree().focus();
    press(tree(), "ContextMenu");
    expect(main.els.itemMenu.hidden).toBe(false);
    press(main.els.itemMenu, "Escape");
    press(tree(), "ArrowDown");
    expect(main.state.selection.cursor).toBe("a & <b>.txt");
  });
});

describe("the item menu for assistive technology", () => {
  /** The name a screen reader reads: the item's text without what is hidden from it. */
  function accessibleName(element: Element): string {
    return [...element.childNodes]
      .map((child) =>
        child.nodeType === Node.TEXT_NODE
          ? child.textContent
          : child instanceof Element && child.getAttribute("aria-hidden") !== "true"
            ? accessibleName(child)
            : "",
      )
      .join("");
  }

  const MENU_COMMANDS: Record<string, TreeCommand> = {
    reveal: "reveal",
    "copy-across": "copyAcross",
    cut: "cut",
    copy: "copy",
    delete: "delete",
    "delete-permanent": "deletePermanent",
    "select-all": "selectAll",
    refresh: "compare",
    properties: "properties",
  };

  test("each item is named by its label alone and announces the shortcut that the tree runs it by", () => {
    const items = [...document.querySelectorAll<HTMLElement>("#item-menu [role=menuitem]")];
    expect(items.map((item) => [item.dataset.action, accessibleName(item)])).toEqual([
      ["reveal", "Open in Explorer"],
      ["copy-across", "Copy to right"],
      ["cut", "Cut"],
      ["copy", "Copy"],
      ["delete", "Delete"],
      ["delete-permanent", "Delete permanently"],
      ["select-all", "Select all"],
      ["refresh", "Refresh"],
      ["properties", "Properties"],
    ]);
    for (const item of items) {
      const parts = item.getAttribute("aria-keyshortcuts")?.split("+") ?? [];
      const key = parts.at(-1)!;
      const shortcut = {
        key: key.length === 1 ? key.toLowerCase() : key,
        ctrlKey: parts.includes("Control"),
        shiftKey: parts.includes("Shift"),
        altKey: parts.includes("Alt"),
      };
      expect(commandFor(TREE_KEYMAP, shortcut), item.dataset.action).toBe(MENU_COMMANDS[item.dataset.action!]);
    }
  });
});

describe("the render-time measurement", () => {
  test.each([
    ["an automation session publishes it", true],
    ["an ordinary session leaves the window alone", false],
  ])("%s", async (_name, timing) => {
    const rafSpy = vi.spyOn(window, "requestAnimationFrame");
    stubCompare();
    app = createApp(document, api, () => localStorage, { timing, now: () => clock });
    await app.started;
    expect(Object.hasOwn(window, "__foldmatchLastRenderMs")).toBe(timing);
    expect(rafSpy.mock.calls.length > 0).toBe(timing);
    delete (window as unknown as Record<string, unknown>).__foldmatchLastRenderMs;
    delete (window as unknown as Record<string, unknown>).__foldmatchLastPaintMs;
  });
});

describe("while a file action runs", () => {
  test("Open, the menu's Refresh and F5 outside the tree stay off; Copy to the clipboard stays on", async () => {
    stubCompare();
    const main = await start();
    main.state.working = true;
    main.renderAll();
    expect(main.els.revealBtn.disabled).toBe(true);
    pointer("contextmenu", rowOf("b.txt"));
    const enabled = [...document.querySelectorAll<HTMLButtonElement>("#item-menu [role=menuitem]")]
      .filter((b) => !b.disabled)
      .map((b) => b.dataset.action);
    expect(enabled).toEqual(["reveal", "copy", "select-all", "properties"]);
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

describe("keys and ranges", () => {
  test("Ctrl+Shift+↓ makes the range the whole selection; Ctrl adds only with the pointer", async () => {
    stubCompare();
    const main = await comparedWithDocsOpen();
    pointer("click", rowOf("b.txt"));
    pointer("click", rowOf("docs/x.txt"), { ctrl: true });
    press(tree(), "ArrowDown", { ctrl: true, shift: true });
    expect(selectedKeys(main)).toEqual(["docs/x.txt", "docs/y.txt"]);
    expect(main.state.selection.anchor).toBe("docs/x.txt");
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
    await import("./ui/input");
    expect(document.body.innerHTML).toBe(before);

    stubCompare();
    const main = await start();
    expect(handlers.has("compare-progress")).toBe(true);
    main.app.dispose();
    app = null;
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
    app = createApp(document, api, () => localStorage, words ? { words } : {});
    await app.started;
    const reveal = $("#item-menu [data-action=reveal]");
    expect(reveal.firstChild?.textContent).toBe(item);
    expect(reveal.querySelector("kbd")?.textContent).toBe("Enter");
    expect(app.els.revealBtn.title).toBe(`${item} (Enter)`);
    expect(app.els.deleteBtn.title).toBe(deleteTitle);
    expect(app.els.reportBtn.title.endsWith(report)).toBe(true);
  });
});
