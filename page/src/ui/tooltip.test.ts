// @vitest-environment jsdom
import { describe, expect, test, vi } from "vitest";
import { $, start, stubCompare, usePageHarness, type Main } from "../../test/page_harness";
import { TOOLTIP_DELAY_MS } from "./tooltip";

usePageHarness();

function mouse(type: "mouseover" | "mouseout" | "mousemove" | "mousedown", target: Element, related?: Element) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: 120, clientY: 760, relatedTarget: related ?? null }));
}

const tip = () => document.querySelector<HTMLElement>(".tooltip")!;
const shown = () => !tip().hidden;

async function compared(): Promise<Main> {
  stubCompare();
  const main = await start();
  vi.useFakeTimers();
  return main;
}

describe("the page's own tooltips", () => {
  test("a title shows after a rest, inside the window, and is given back when the pointer leaves", async () => {
    const main = await compared();
    const status = $("#status");
    const title = status.title;
    expect(title).toBe("Left: /l\nRight: /r");

    mouse("mouseover", status);
    // Held back, so the desktop has no tooltip of its own to draw.
    expect(status.hasAttribute("title")).toBe(false);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(true);
    expect(tip().textContent).toBe(title);
    expect(tip().getAttribute("role")).toBe("tooltip");
    // Near the bottom edge it goes above the pointer, and never past the window's edges.
    const top = parseFloat(tip().style.top);
    expect(window.innerHeight).toBe(768);
    expect(top).toBeLessThan(760);
    expect(top).toBeGreaterThanOrEqual(0);

    mouse("mouseout", status, main.els.main);
    expect(shown()).toBe(false);
    expect(status.title).toBe(title);
    expect(status.dataset.tip).toBeUndefined();
  });

  test("leaving before the rest is over shows nothing", async () => {
    const main = await compared();
    mouse("mouseover", main.els.reportBtn);
    mouse("mouseout", main.els.reportBtn, main.els.main);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS * 2);
    expect(shown()).toBe(false);
    expect(main.els.reportBtn.title).toMatch(/^Copy the list of differences/);
  });

  test("moving within the element or onto a child keeps it; a click hides it", async () => {
    const main = await compared();
    const chip = $(".chip-left");
    chip.title = "Only on the left";
    mouse("mouseover", chip);
    mouse("mouseover", chip.querySelector("b")!);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect([shown(), tip().textContent]).toEqual([true, "Only on the left"]);
    mouse("mouseout", chip, chip.querySelector("b")!);
    expect(shown()).toBe(true);
    mouse("mousedown", chip);
    expect(shown()).toBe(false);
    // Still over the element: the desktop must not get the title back yet.
    expect(chip.hasAttribute("title")).toBe(false);
    mouse("mouseout", chip, main.els.main);
    expect(chip.title).toBe("Only on the left");
  });

  test("a title the page sets meanwhile is the one shown, and stays after the pointer leaves", async () => {
    const main = await compared();
    const button = main.els.copyAcrossBtn;
    mouse("mouseover", button);
    button.title = "Copy 3 items to the right (F6)";
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().textContent).toBe("Copy 3 items to the right (F6)");
    expect(button.hasAttribute("title")).toBe(false);
    // Set again while shown: the pointer's next move takes it over, so the desktop never gets it.
    button.title = "Copy 4 items to the right (F6)";
    mouse("mousemove", button);
    expect([button.hasAttribute("title"), tip().textContent]).toEqual([false, "Copy 4 items to the right (F6)"]);
    mouse("mouseout", button, main.els.main);
    expect(button.title).toBe("Copy 4 items to the right (F6)");
  });

  test("a path field being hovered gets its new path's tooltip", async () => {
    const main = await compared();
    const input = main.els.leftInput;
    mouse("mouseover", input);
    input.value = "/elsewhere/left";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    expect(input.hasAttribute("title")).toBe(false);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tip().textContent).toBe("/elsewhere/left");
    mouse("mouseout", input, main.els.main);
    expect(input.title).toBe("/elsewhere/left");
  });

  test("disposing the page removes the tooltip and gives every held title back", async () => {
    const main = await compared();
    mouse("mouseover", main.els.reportBtn);
    main.app.dispose();
    expect(document.querySelector(".tooltip")).toBeNull();
    expect(main.els.reportBtn.title).toMatch(/^Copy the list of differences/);
  });
});
