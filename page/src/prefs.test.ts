import { describe, expect, test, vi } from "vitest";
import { DEFAULT_PREFS, loadPrefs, PREFS_KEY, savePrefs, type Prefs, type StorageLike } from "./prefs";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const storage: StorageLike = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      items.set(key, value);
    },
  };
  return { storage, items };
}

const stored = (text: string) => memoryStorage({ [PREFS_KEY]: text }).storage;

const FULL: Prefs = { left: "/data/left", right: "/data/right", mode: "content", ignore: " .git, *.tmp ", filter: 15 };
const { filter: _unused, ...FULL_BUT_FILTER } = FULL;

describe("loadPrefs", () => {
  test("the key and the defaults", () => {
    expect(PREFS_KEY).toBe("foldmatch.prefs");
    expect(DEFAULT_PREFS).toEqual({ left: "", right: "", mode: "quick", ignore: "", filter: 14 });
  });

  test.each<[string, unknown, Partial<Prefs>]>([
    ["a full valid record applies every field, texts untrimmed", FULL, FULL],
    ["filter 0 is refused, the rest applies", { ...FULL, filter: 0 }, FULL_BUT_FILTER],
    ["filter 16 is refused", { filter: 16, left: "/l" }, { left: "/l" }],
    ["a filter written as text is refused", { filter: "14", right: "/r" }, { right: "/r" }],
    ["a fractional filter is refused: the native side takes whole masks only", { filter: 2.5 }, {}],
    ["a negative filter is refused", { filter: -2 }, {}],
    ["filter 1, the lowest mask, applies", { filter: 1 }, { filter: 1 }],
    ["mode \"fast\" is refused, the rest applies", { mode: "fast", ignore: "x" }, { ignore: "x" }],
    ["mode \"quick\" applies", { mode: "quick" }, { mode: "quick" }],
    ["texts of other types are refused", { left: 5, right: null, ignore: ["a"] }, {}],
    ["empty texts are valid texts", { left: "", right: "" }, { left: "", right: "" }],
    ["missing fields keep their defaults", { mode: "content" }, { mode: "content" }],
    ["unknown fields are ignored", { extra: true, left: "/x" }, { left: "/x" }],
    ["an empty record applies nothing", {}, {}],
    ["an order by a known key applies", { sort: { key: "rightSize", descending: true } }, { sort: { key: "rightSize", descending: true } }],
    ["an order by an unknown key is refused: every children call would fail", { sort: { key: "size", descending: false }, left: "/l" }, { left: "/l" }],
    ["an order without a direction is refused", { sort: { key: "name" } }, {}],
    ["an order with a direction in text is refused", { sort: { key: "name", descending: "true" } }, {}],
    ["an order written as a word is refused", { sort: "name" }, {}],
    ["a null order applies nothing", { sort: null }, {}],
    ["each synchronization direction applies", { syncFrom: "newer" }, { syncFrom: "newer" }],
    ["a direction of neither side nor newer is refused", { syncFrom: "both", left: "/l" }, { left: "/l" }],
    ["a direction as a side's number is refused", { syncFrom: 1 }, {}],
  ])("%s", (_name, record, expected) => {
    const warn = vi.fn();
    const loaded = loadPrefs(() => stored(JSON.stringify(record)), warn);
    expect(loaded).toEqual(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  test("nothing stored keeps every default without a warning", () => {
    const warn = vi.fn();
    expect(loadPrefs(() => memoryStorage().storage, warn)).toEqual({});
    expect(warn).not.toHaveBeenCalled();
  });

  test.each<[string, () => StorageLike]>([
    ["text that is not JSON", () => stored("{left: /data")],
    ["the JSON null", () => stored("null")],
    ["a JSON number", () => stored("14")],
    ["a JSON text", () => stored(`"left"`)],
    ["a JSON array", () => stored(`["/l", "/r"]`)],
    [
      "storage that cannot be reached",
      () => {
        throw new DOMException("The operation is insecure.", "SecurityError");
      },
    ],
    [
      "storage that fails to read",
      () => ({
        getItem: () => {
          throw new Error("read failed");
        },
        setItem: () => undefined,
      }),
    ],
  ])("%s warns once and applies nothing", (_name, storage) => {
    const warn = vi.fn();
    expect(loadPrefs(storage, warn)).toEqual({});
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.[0]).toBe("Foldmatch: preferences not readable");
    expect(warn.mock.calls[0]?.[1]).toBeDefined();
  });
});

describe("savePrefs", () => {
  test("writes the whole record under the key, fields in their fixed order", () => {
    const { storage, items } = memoryStorage();
    // Keys deliberately shuffled: the stored text must not depend on the caller's order.
    const prefs = { filter: 3, ignore: "*.bak", mode: "content", right: " /r ", left: "/l" } as Prefs;
    savePrefs(() => storage, prefs);
    expect(items.get(PREFS_KEY)).toBe(`{"left":"/l","right":" /r ","mode":"content","ignore":"*.bak","filter":3}`);
  });

  test("an order is written after the filter when chosen, and left out when not", () => {
    const { storage, items } = memoryStorage();
    const prefs: Prefs = { left: "", right: "", mode: "quick", ignore: "", filter: 14 };
    savePrefs(() => storage, { ...prefs, sort: { descending: true, key: "status" } as Prefs["sort"] });
    expect(items.get(PREFS_KEY)).toBe(
      `{"left":"","right":"","mode":"quick","ignore":"","filter":14,"sort":{"key":"status","descending":true}}`,
    );
    savePrefs(() => storage, { ...prefs, sort: null });
    expect(items.get(PREFS_KEY)).toBe(`{"left":"","right":"","mode":"quick","ignore":"","filter":14}`);
  });

  test("the synchronization direction is written last when there is one, and loads back", () => {
    const { storage, items } = memoryStorage();
    const prefs: Prefs = { left: "", right: "", mode: "quick", ignore: "", filter: 14, sort: { key: "name", descending: false } };
    savePrefs(() => storage, { ...prefs, syncFrom: "right" });
    expect(items.get(PREFS_KEY)).toBe(
      `{"left":"","right":"","mode":"quick","ignore":"","filter":14,"sort":{"key":"name","descending":false},"syncFrom":"right"}`,
    );
    expect(loadPrefs(() => storage).syncFrom).toBe("right");
    savePrefs(() => storage, { ...prefs, syncFrom: null });
    expect(items.get(PREFS_KEY)).not.toContain("syncFrom");
  });

  test("what was saved loads back unchanged", () => {
    const { storage } = memoryStorage();
    const prefs: Prefs = { left: "/é/ü", right: "/日本", mode: "quick", ignore: 'a"b', filter: 9 };
    savePrefs(() => storage, prefs);
    expect(loadPrefs(() => storage)).toEqual(prefs);
  });

  test.each<[string, () => StorageLike]>([
    [
      "storage that cannot be reached",
      () => {
        throw new Error("no storage");
      },
    ],
    [
      "storage that is full",
      () => ({
        getItem: () => null,
        setItem: () => {
          throw new DOMException("quota", "QuotaExceededError");
        },
      }),
    ],
  ])("%s warns instead of failing", (_name, storage) => {
    const warn = vi.fn();
    expect(() => savePrefs(storage, { ...DEFAULT_PREFS }, warn)).not.toThrow();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.[0]).toBe("Foldmatch: preferences not saved");
  });
});
