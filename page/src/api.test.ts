import { afterEach, describe, expect, test, vi } from "vitest";
import { api, BRIDGE_MISSING, EVENTS_MISSING, onDragDrop, onActionProgress, onProgress, onVerify, type DragInfo } from "./api";
import { BUSY, CANCELLED, errorMessage, NO_RECYCLE_BIN, STALE } from "./refusals";

interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}

/** A stand-in for the WebKit message handler: records every message and answers with `reply`. */
function stubBridge(reply: (message: Sent) => Promise<unknown>) {
  const sent: Sent[] = [];
  vi.stubGlobal("webkit", {
    messageHandlers: {
      foldmatch: {
        postMessage: (message: Sent) => {
          sent.push(message);
          return reply(message);
        },
      },
    },
  });
  return sent;
}

type Handler = (payload: unknown) => void;

/** A stand-in for the injected event dispatcher. */
function stubShell(refuse: (name: string) => boolean = () => false) {
  const handlers = new Map<string, Handler>();
  const stopped: string[] = [];
  vi.stubGlobal("foldmatchShell", {
    listen(name: string, handler: Handler) {
      if (refuse(name)) throw new Error(`cannot listen to ${name}`);
      handlers.set(name, handler);
      return () => {
        stopped.push(name);
        handlers.delete(name);
      };
    },
  });
  return { handlers, stopped };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const ROOT = {
  id: 0,
  name: "",
  relPath: "",
  left: { isDir: true, size: 5, modified: null },
  right: { isDir: true, size: 7, modified: 1765800000000 },
  status: "different",
  newer: null,
  error: false,
  summary: { same: 1, different: 1, onlyLeft: 0, onlyRight: 0 },
  hasChildren: true,
};

describe("command wrappers", () => {
  // Each wrapper's call, and the command with its argument keys in order, exactly as sent.
  test.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["appInfo", () => api.appInfo(), "app_info", {}],
    ["takeLaunchPair", () => api.takeLaunchPair(), "take_launch_pair", {}],
    ["pickFolder", () => api.pickFolder("right", null), "pick_folder", { side: "right", current: null }],
    ["pickFolder with a start", () => api.pickFolder("left", "/data"), "pick_folder", { side: "left", current: "/data" }],
    [
      "startCompare",
      () => api.startCompare("/a", "/b", "content", " *.tmp, .git "),
      "start_compare",
      { left: "/a", right: "/b", mode: "content", ignore: " *.tmp, .git " },
    ],
    ["cancelCompare", () => api.cancelCompare(), "cancel_compare", {}],
    ["children", () => api.children(3, 17, 14), "children", { generation: 3, id: 17, filter: 14 }],
    ["children from an offset", () => api.children(3, 17, 14, 5000), "children", { generation: 3, id: 17, filter: 14, offset: 5000 }],
    ["children of a find", () => api.children(3, 17, 14, 0, null, "*.md"), "children", { generation: 3, id: 17, filter: 14, name: "*.md" }],
    ["children without a find", () => api.children(3, 17, 14, 0, null, ""), "children", { generation: 3, id: 17, filter: 14 }],
    ["reveal", () => api.reveal(3, 4, "left"), "reveal", { generation: 3, id: 4, side: "left" }],
    [
      "clipboard",
      () => api.clipboard(3, [5, 2], "right", true),
      "clipboard_items",
      { generation: 3, ids: [5, 2], side: "right", cut: true },
    ],
    [
      "deleteItems",
      () => api.deleteItems(3, [9], "left", false),
      "delete_items",
      { generation: 3, ids: [9], side: "left", permanent: false },
    ],
    ["noTrashItems", () => api.noTrashItems(3, [9, 4], "left"), "no_trash_items", { generation: 3, ids: [9, 4], side: "left" }],
    ["copyAcross", () => api.copyAcross(3, [1, 8], "right"), "copy_across", { generation: 3, ids: [1, 8], from: "right" }],
    ["copyCheck", () => api.copyCheck(3, [1, 8], "left"), "copy_check", { generation: 3, ids: [1, 8], from: "left" }],
    [
      "sync, a dry run",
      () => api.sync(3, [0], "newer", false, 14, true),
      "sync",
      { generation: 3, ids: [0], from: "newer", mirror: false, filter: 14, dryRun: true },
    ],
    [
      "sync, a run",
      () => api.sync(3, [4, 2], "right", true, 8, false),
      "sync",
      { generation: 3, ids: [4, 2], from: "right", mirror: true, filter: 8, dryRun: false },
    ],
    ["refreshFolders", () => api.refreshFolders(3, [0]), "refresh_folders", { generation: 3, ids: [0] }],
    ["properties", () => api.properties(3, 6, "right"), "properties", { generation: 3, id: 6, side: "right" }],
    ["report", () => api.report(3, 15), "report", { generation: 3, filter: 15 }],
    ["saveReport", () => api.saveReport(3, 14), "save_report", { generation: 3, filter: 14 }],
    ["recent", () => api.recent(), "recent", {}],
    ["clipboardText", () => api.clipboardText("H\na\n"), "clipboard_text", { text: "H\na\n" }],
    ["cancelAction", () => api.cancelAction(), "cancel_action", {}],
    ["fileDiff", () => api.fileDiff(3, 12), "file_diff", { generation: 3, id: 12 }],
    ["fileDiff with context", () => api.fileDiff(3, 12, 1_000_000), "file_diff", { generation: 3, id: 12, context: 1_000_000 }],
    ["undo of one action", () => api.undo("a7", 3), "undo", { action: "a7", generation: 3 }],
    ["undo of the newest action, no comparison", () => api.undo(null, null), "undo", {}],
    ["history", () => api.history(), "history", {}],
  ])("%s sends its command with the argument keys in order", async (_name, call, cmd, args) => {
    const sent = stubBridge(async () => "null");
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0]?.cmd).toBe(cmd);
    expect(sent[0]?.args).toEqual(args);
    expect(Object.keys(sent[0]?.args ?? {})).toEqual(Object.keys(args));
  });

  test("there is one wrapper per command: the fourteen, cancel_action, file_diff, sync, copy_check, undo, history, save_report, recent and the content check's two", () => {
    expect(Object.keys(api).sort()).toEqual(
      [
        "appInfo",
        "takeLaunchPair",
        "pickFolder",
        "startCompare",
        "cancelCompare",
        "children",
        "reveal",
        "clipboard",
        "deleteItems",
        "noTrashItems",
        "copyAcross",
        "copyCheck",
        "sync",
        "refreshFolders",
        "properties",
        "report",
        "clipboardText",
        "cancelAction",
        "fileDiff",
        "undo",
        "history",
        "saveReport",
        "recent",
        "verifyContents",
        "cancelVerify",
      ].sort(),
    );
  });

  test.each<[string, () => Promise<unknown>, string, unknown]>([
    [
      "app_info",
      () => api.appInfo(),
      `{"name":"Foldmatch","version":"2.7.1","copyright":"(c) us","pathSeparator":"/"}`,
      { name: "Foldmatch", version: "2.7.1", copyright: "(c) us", pathSeparator: "/" },
    ],
    ["take_launch_pair", () => api.takeLaunchPair(), `["/l",null]`, ["/l", null]],
    [
      "verify_contents",
      () => api.verifyContents(4),
      `{"total":12,"sharedTime":{"modified":499132800000,"files":10,"sameLooking":12}}`,
      { total: 12, sharedTime: { modified: 499132800000, files: 10, sameLooking: 12 } },
    ],
    ["pick_folder cancelled", () => api.pickFolder("left", null), "null", null],
    [
      "start_compare",
      () => api.startCompare("/a", "/b", "quick", ""),
      JSON.stringify({ generation: 2, root: ROOT, leftRoot: "/a", rightRoot: "/b" }),
      { generation: 2, root: ROOT, leftRoot: "/a", rightRoot: "/b" },
    ],
    ["children", () => api.children(2, 0, 14), JSON.stringify({ items: [ROOT], moreCount: 4 }), { items: [ROOT], moreCount: 4 }],
    // The report is a JSON string whose text holds tabs and line breaks.
    ["report", () => api.report(2, 14), JSON.stringify("Status\tPath\nsame\ta"), "Status\tPath\nsame\ta"],
    ["save_report cancelled", () => api.saveReport(2, 14), "null", null],
    ["save_report", () => api.saveReport(2, 14), `{"path":"/h/r.html","format":"html"}`, { path: "/h/r.html", format: "html" }],
  ])("%s resolves with the parsed JSON result", async (_name, call, reply, expected) => {
    stubBridge(async () => reply);
    await expect(call()).resolves.toEqual(expected);
  });

  test.each([STALE, BUSY, CANCELLED, NO_RECYCLE_BIN, "Left and right are the same folder."])(
    "a rejection with %j reaches the caller unchanged",
    async (text) => {
      const error = new Error(text);
      stubBridge(async () => {
        throw error;
      });
      const outcome = api.copyAcross(1, [1], "left").catch((reason: unknown) => reason);
      await expect(outcome).resolves.toBe(error);
      expect(errorMessage(await outcome)).toBe(text);
    },
  );

  test("a reply that is not JSON rejects with a readable message", async () => {
    stubBridge(async () => "{not json");
    await expect(api.children(1, 0, 14)).rejects.toThrow("The answer to children could not be read.");
  });

  test("without the native bridge every call rejects with a clear error", async () => {
    await expect(api.appInfo()).rejects.toThrow(BRIDGE_MISSING);
    vi.stubGlobal("webkit", { messageHandlers: {} });
    await expect(api.startCompare("/a", "/b", "quick", "")).rejects.toThrow(BRIDGE_MISSING);
  });

  test("a bridge that throws at once still gives a rejected promise", async () => {
    stubBridge(() => {
      throw new Error("handler gone");
    });
    const call = api.cancelCompare();
    expect(call).toBeInstanceOf(Promise);
    await expect(call).rejects.toThrow("handler gone");
  });
});

describe("onProgress", () => {
  test("subscribes to compare-progress and passes each report on", async () => {
    const { handlers, stopped } = stubShell();
    const reports: unknown[] = [];
    const stop = await onProgress((info) => reports.push(info));
    const emit = handlers.get("compare-progress");
    expect(emit).toBeDefined();
    emit?.({ entries: 5120, bytesCompared: 1536, current: "/data/a/src" });
    emit?.(JSON.stringify({ entries: 6000, bytesCompared: 2048, current: "/data/a/lib" }));
    expect(reports).toEqual([
      { entries: 5120, bytesCompared: 1536, current: "/data/a/src" },
      { entries: 6000, bytesCompared: 2048, current: "/data/a/lib" },
    ]);
    stop();
    expect(stopped).toEqual(["compare-progress"]);
  });

  test("a malformed report is made safe to draw", async () => {
    const { handlers } = stubShell();
    const reports: unknown[] = [];
    await onProgress((info) => reports.push(info));
    handlers.get("compare-progress")?.({ entries: "many", current: 7 });
    handlers.get("compare-progress")?.(null);
    expect(reports).toEqual([{ entries: 0, bytesCompared: 0, current: "" }]);
  });

  test("rejects when the event dispatcher is missing", async () => {
    await expect(onProgress(() => undefined)).rejects.toThrow(EVENTS_MISSING);
  });
});

describe("onActionProgress", () => {
  test("subscribes to action-progress and passes each report on, parsed or as text", async () => {
    const { handlers, stopped } = stubShell();
    const reports: unknown[] = [];
    const stop = await onActionProgress((info) => reports.push(info));
    const emit = handlers.get("action-progress");
    expect(emit).toBeDefined();
    const first = { itemsDone: 1, itemsTotal: 4, bytesDone: 512, bytesTotal: 4096, current: "/r/docs/a.bin" };
    emit?.(first);
    emit?.(JSON.stringify({ ...first, itemsDone: 4, bytesDone: 4096, current: "" }));
    expect(reports).toEqual([first, { ...first, itemsDone: 4, bytesDone: 4096, current: "" }]);
    stop();
    expect(stopped).toEqual(["action-progress"]);
  });

  test("a malformed report is made safe to draw", async () => {
    const { handlers } = stubShell();
    const reports: unknown[] = [];
    await onActionProgress((info) => reports.push(info));
    handlers.get("action-progress")?.({ itemsDone: "3", bytesTotal: Infinity, current: 9 });
    handlers.get("action-progress")?.("not json");
    expect(reports).toEqual([{ itemsDone: 0, itemsTotal: 0, bytesDone: 0, bytesTotal: 0, current: "" }]);
  });
});

describe("onVerify", () => {
  test("subscribes to the content check's three events and decodes each, malformed ones made safe", async () => {
    const { handlers, stopped } = stubShell();
    const seen: unknown[] = [];
    const stop = await onVerify((event) => seen.push(event));
    expect([...handlers.keys()]).toEqual(["verify-progress", "verify-changed", "verify-done"]);
    handlers.get("verify-progress")?.({ generation: 2, checked: 40, total: 90, bytesCompared: 4096 });
    handlers.get("verify-changed")?.(JSON.stringify({ generation: 2, ids: [7, "x", 9], root: ROOT }));
    handlers.get("verify-changed")?.({ generation: 2, ids: "none", root: 5 });
    handlers.get("verify-done")?.({ generation: 2, checked: 90, total: 90, changed: 2, stopped: false });
    handlers.get("verify-done")?.("not json");
    expect(seen).toEqual([
      { kind: "progress", generation: 2, checked: 40, total: 90 },
      { kind: "changed", generation: 2, ids: [7, 9], root: ROOT },
      { kind: "changed", generation: 2, ids: [], root: null },
      { kind: "done", generation: 2, checked: 90, total: 90, changed: 2, stopped: false },
    ]);
    stop();
    expect(stopped).toEqual(["verify-progress", "verify-changed", "verify-done"]);
  });
});

describe("onDragDrop", () => {
  test("subscribes to the four drag events and reports kind, position and dropped paths", async () => {
    const { handlers, stopped } = stubShell();
    const seen: DragInfo[] = [];
    const stop = await onDragDrop((info) => seen.push(info));
    expect([...handlers.keys()]).toEqual(["drag-enter", "drag-over", "drag-drop", "drag-leave"]);
    handlers.get("drag-enter")?.({ x: 0, y: 0 });
    handlers.get("drag-over")?.({ x: 300, y: 150 });
    handlers.get("drag-drop")?.({ x: 310, y: 152, paths: ["/a", 5, "", "/b"] });
    handlers.get("drag-leave")?.({ x: 0, y: 0, paths: ["/ignored"] });
    expect(seen).toEqual([
      { kind: "enter", x: 0, y: 0, paths: [] },
      { kind: "over", x: 300, y: 150, paths: [] },
      { kind: "drop", x: 310, y: 152, paths: ["/a", "/b"] },
      { kind: "leave", x: 0, y: 0, paths: [] },
    ]);
    stop();
    expect(stopped.sort()).toEqual(["drag-drop", "drag-enter", "drag-leave", "drag-over"]);
  });

  test("a failed subscription leaves nothing subscribed", async () => {
    const { handlers, stopped } = stubShell((name) => name === "drag-drop");
    await expect(onDragDrop(() => undefined)).rejects.toThrow("cannot listen to drag-drop");
    expect(handlers.size).toBe(0);
    expect(stopped).toEqual(["drag-enter", "drag-over"]);
  });
});
