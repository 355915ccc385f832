import { describe, expect, test } from "vitest";
import { LINUX_WORDS, WINDOWS_WORDS, wordsFor } from "./words";

describe("the platform's words", () => {
  test.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0", WINDOWS_WORDS],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", LINUX_WORDS],
    ["Mozilla/5.0 (linux) AppleWebKit/537.36 (KHTML, like Gecko) jsdom/29.1.1", LINUX_WORDS],
    ["", LINUX_WORDS],
  ])("%s", (agent, words) => {
    expect(wordsFor(agent)).toBe(words);
  });

  test("Linux's table names none of Windows's things", () => {
    for (const text of Object.values(LINUX_WORDS)) expect(text).not.toMatch(/Explorer|Recycle Bin|Excel/);
  });

  test("both tables hold the same texts", () => {
    expect(Object.keys(LINUX_WORDS)).toEqual(Object.keys(WINDOWS_WORDS));
  });
});
