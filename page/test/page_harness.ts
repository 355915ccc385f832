// The page on a test document, driven through a stubbed native side: shared by the tests that exercise
// the page as a whole (the app's, the components' and the features' page tests).

import { afterEach, beforeEach, vi } from "vitest";
import indexHtml from "../index.html?raw";
import { api } from "../src/api";
import { createApp, type App, type AppOptions } from "../src/app";
import { cursorIndex, nodeRows } from "../src/state";

export type Reply = (args: Record<string, unknown>) => Promise<unknown>;

export type Handler = (payload: unknown) => void;

// What the native side answers to app_info, with a stand-in version: the page shows whatever it is given
// (the build's own version is the CMake project's).
export const APP_INFO = {
  name: "Foldmatch",
  version: "2.7.1",
  copyright: "Copyright © 2026 The Foldmatch developers",
  pathSeparator: "/",
};

/** Records commands and event subscriptions in one log, so their order can be checked. */
export let log: string[];

export let handlers: Map<string, Handler>;

export function loadDocument(): void {
  const parsed = new DOMParser().parseFromString(indexHtml, "text/html");
  document.title = parsed.title;
  document.body.innerHTML = parsed.body.innerHTML;
}

export function stubNative(replies: Record<string, Reply>): void {
  vi.stubGlobal("webkit", {
    messageHandlers: {
      foldmatch: {
        postMessage: ({ cmd, args }: { cmd: string; args: Record<string, unknown> }) => {
          // The recent comparisons are asked for at start and after each comparison; a test that does not
          // answer them itself gets none, and its log of commands stays about what it tests.
          if (cmd === "recent" && !replies.recent) return Promise.resolve(JSON.stringify({ pairs: [] }));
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

/** Lets the page's chains of awaited native answers run out. */
export const settle = async () => {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

export const json = (value: unknown): Reply => async () => JSON.stringify(value);

export let app: App | null = null;
/** The page's clock in milliseconds, moved only by the tests. */
export let clock = 0;

export function advanceClock(ms: number): void {
  clock += ms;
}

/** The page on the test document, with the handles the tests use. */
export async function start(options: AppOptions = {}) {
  const page = await startWithoutWaiting(options);
  await page.app.started;
  return page;
}

/** The page, returned while its start-up may still wait for the native side. */
export async function startWithoutWaiting(options: AppOptions = {}) {
  app = createApp(document, api, () => localStorage, { now: () => clock, ...options });
  const page = app;
  return {
    app: page,
    els: page.els,
    state: page.state,
    redraw: page.redraw,
    showToast: page.showToast,
    setSide: page.setSide,
    runCompare: page.flows.runCompare,
    toggleExpand: page.flows.toggleExpand,
    nodeRows: () => nodeRows(page.state),
    cursorIndex: () => cursorIndex(page.state),
  };
}

export const $ = <T extends HTMLElement = HTMLElement>(selector: string) => {
  const element = document.querySelector<T>(selector);
  if (!element) throw new Error(`no ${selector}`);
  return element;
};

export function panes() {
  return [...document.querySelectorAll<HTMLElement>("#main .start-pane")].map((pane) => ({
    side: pane.dataset.pick,
    lines: [...pane.children].map((child) => `${child.tagName.toLowerCase()}:${child.textContent}`),
  }));
}

export const toasts = () =>
  [...document.querySelectorAll<HTMLElement>("#toasts .toast")].map((t) => ({
    text: t.textContent,
    role: t.getAttribute("role"),
    className: t.className,
  }));

/** Registers the per-test set-up: a fresh document, log, storage and clock, and the page disposed after. */
// jsdom has the dialog element without its modal behaviour: enough of it to open, close and answer.
export function useModalDialogs(): void {
  beforeEach(() => {
    HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
      this.setAttribute("open", "");
    };
    HTMLDialogElement.prototype.close = function (this: HTMLDialogElement, value?: string) {
      if (!this.hasAttribute("open")) return;
      if (value !== undefined) this.returnValue = value;
      this.removeAttribute("open");
      this.dispatchEvent(new Event("close"));
    };
  });
}

export function usePageHarness(): void {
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
}

export const MODIFIED = Date.UTC(2024, 0, 2, 3, 4);

export const meta = (size: number, isDir = false) => ({ isDir, size, modified: MODIFIED });

export const SUMMARY = { same: 4, different: 2, onlyLeft: 1, onlyRight: 1 };

export function item(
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

export const ROOT = { ...item(0, "", "different", { dir: true }), name: "" };

/** Pages by folder id: docs holds two listed items and two more that its page leaves out. */
/** Pages by folder id; a later page of a folder by "id@offset". */
export const PAGES: Record<number | string, { items: Array<Record<string, unknown>>; moreCount: number }> = {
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

export let childCalls: Array<Record<string, unknown>>;

/** A native side that compares any pair into the tree above, naming the roots it was given. */
export function stubCompare(overrides: Record<string, Reply> = {}, pages = PAGES): void {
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
      const offset = Number(args.offset ?? 0);
      const page = offset > 0 ? pages[`${String(args.id)}@${offset}`] : pages[Number(args.id)];
      if (!page) throw new Error(`no page ${String(args.id)}@${offset}`);
      return JSON.stringify(page);
    },
    cancel_compare: json(null),
    ...overrides,
  });
}

export type Main = Awaited<ReturnType<typeof start>>;

export async function comparedWithDocsOpen(): Promise<Main> {
  const main = await start();
  const docs = main.nodeRows()[0]!.node;
  await main.toggleExpand(docs);
  return main;
}

export const tree = () => $("#main .tree");

export const rowKeysShown = () =>
  [...document.querySelectorAll<HTMLElement>("#main .tree-body .row")].map((r) => r.dataset.key ?? "(more)");

export const selectedKeys = (main: Main) => [...main.state.selection.keys];

export function press(target: HTMLElement, key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) {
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

export function pointer(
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

export function rowOf(key: string): HTMLElement {
  const row = [...document.querySelectorAll<HTMLElement>("#main .tree-body .row[data-key]")].find(
    (r) => r.dataset.key === key,
  );
  if (!row) throw new Error(`no row ${key}`);
  return row;
}
