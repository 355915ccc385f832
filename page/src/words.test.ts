import { describe, expect, test } from "vitest";
import { WINDOWS_THINGS } from "../test/test_support";
import { allTexts, LINUX_WORDS, WINDOWS_WORDS, wordsFor, type Words } from "./words";

describe("the platform's words", () => {
  test.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0", WINDOWS_WORDS],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", LINUX_WORDS],
    ["Mozilla/5.0 (linux) AppleWebKit/537.36 (KHTML, like Gecko) jsdom/29.1.1", LINUX_WORDS],
    ["", LINUX_WORDS],
  ])("%s", (agent, words) => {
    expect(wordsFor(agent)).toBe(words);
  });

  test("Linux's table names none of Windows's things, in any of its texts", () => {
    const texts = allTexts(LINUX_WORDS);
    expect(texts).toHaveLength(Object.keys(LINUX_WORDS).length);
    for (const text of texts) expect(text).not.toMatch(WINDOWS_THINGS);
  });

  test("both tables hold the same texts, of the same kinds", () => {
    expect(Object.keys(LINUX_WORDS)).toEqual(Object.keys(WINDOWS_WORDS));
    for (const key of Object.keys(WINDOWS_WORDS) as Array<keyof Words>) {
      expect(typeof LINUX_WORDS[key], key).toBe(typeof WINDOWS_WORDS[key]);
    }
  });

  // The texts with values put in: the values land where the sentence names them, on both platforms.
  test.each([
    [(w: Words) => w.trashQuestion("2 items", "right"), "Move 2 items on the right to the Recycle Bin?", "Move 2 items on the right to the Trash?"],
    [(w: Words) => w.trashDone("1 item", "left"), "1 item moved to the Recycle Bin on the left.", "1 item moved to the Trash on the left."],
    [
      (w: Words) => w.replaceNote("4 items", "right"),
      "4 items already exist on the right and will be replaced (folders are merged). You can undo in Explorer with Ctrl+Z.",
      "4 items already exist on the right and will be replaced (folders are merged). Replaced files go to the Trash where the drive has one.",
    ],
    [
      (w: Words) => w.cutDone("2 items from the left"),
      "2 items from the left cut — paste in Explorer to move, then press F5 here.",
      "2 items from the left cut — paste in the file manager to move, then press F5 here.",
    ],
    [(w: Words) => w.copyDone("a.txt from the right"), "a.txt from the right copied — paste in Explorer.", "a.txt from the right copied — paste in the file manager."],
    [
      (w: Words) => w.reportDone("1,204"),
      "Report with 1,204 rows copied — paste it into Excel or a ticket.",
      "Report with 1,204 rows copied — paste it into a spreadsheet or a ticket.",
    ],
  ])("%#: a text with values", (text, windows, linux) => {
    expect(text(WINDOWS_WORDS)).toBe(windows);
    expect(text(LINUX_WORDS)).toBe(linux);
  });
});
