// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import {
  APP_INFO,
  json,
  start,
  stubNative,
  toasts,
  usePageHarness,
} from "../page_harness";

usePageHarness();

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
