// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import indexHtml from "../index.html?raw";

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

async function start() {
  const main = await import("./main");
  await main.started;
  return main;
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
  vi.resetModules();
  log = [];
  handlers = new Map();
  localStorage.clear();
  loadDocument();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the document", () => {
  test("a missing fixed element stops the page at load, naming the element", async () => {
    document.getElementById("confirm-note")?.remove();
    stubNative({});
    await expect(import("./main")).rejects.toThrow(/"confirm-note"/);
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
  test("fills the about line and title, subscribes before taking the launch pair, and shows both folders", async () => {
    stubNative({
      app_info: json(APP_INFO),
      take_launch_pair: json(["/data/<left> & co", "/backup/right"]),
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
    ]);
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
