import { afterEach, describe, expect, test, vi } from "vitest";
import {
  resolvedFolder,
  escapeHtml,
  formatBytes,
  formatCount,
  formatDate,
  SIZE_UNITS,
  splitName,
  statusLabel,
  summaryLine,
} from "./format";
import { DIR, FILE, NO_COUNTS, file as node } from "../test/test_support";
import type { DiffNode, Summary } from "./types";

describe("constants", () => {
  test("units", () => {
    expect(SIZE_UNITS).toEqual(["B", "KB", "MB", "GB", "TB", "PB"]);
  });
});

describe("escapeHtml", () => {
  test.each([
    ["plain name.txt", "plain name.txt"],
    [`<img src="x" onerror='y'>`, "&lt;img src=&quot;x&quot; onerror=&#39;y&#39;&gt;"],
    ["Tom & Jerry", "Tom &amp; Jerry"],
    // The ampersand goes first, so an existing entity is escaped once, not left as markup.
    ["&lt;b&gt;", "&amp;lt;b&amp;gt;"],
    ["", ""],
    ["a\r\nb\rc", "a&#13;\nb&#13;c"],
  ])("%j", (text, expected) => {
    expect(escapeHtml(text)).toBe(expected);
  });
});

describe("formatBytes", () => {
  test.each([
    [null, "—"],
    [undefined, "—"],
    [-1, "—"],
    [Infinity, "—"],
    [NaN, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [10240, "10.0 KB"],
    [102400, "100 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.00 MB"],
    [1.5 * 1024 ** 4, "1.50 TB"],
    [1024 ** 5, "1.00 PB"],
    [1024 ** 6, "1024 PB"],
  ])("%s bytes -> %s", (value, expected) => {
    expect(formatBytes(value)).toBe(expected);
  });
});

describe("formatCount", () => {
  test.each([
    [2.5, "3"],
    [2.4, "2"],
    [-7, "0"],
    [-0.4, "0"],
    [0, "0"],
    [999, "999"],
    [1000, "1,000"],
    [1234567, "1,234,567"],
    [NaN, "0"],
  ])("%s -> %s", (value, expected) => {
    expect(formatCount(value)).toBe(expected);
  });
});

describe("formatDate", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  test.each([
    ["UTC", 0, "1970-01-01 00:00"],
    ["America/New_York", 0, "1969-12-31 19:00"],
    ["Asia/Kolkata", 0, "1970-01-01 05:30"],
    // Leading zeros everywhere, seconds dropped rather than rounded.
    ["UTC", Date.UTC(2026, 0, 5, 3, 7, 59), "2026-01-05 03:07"],
    ["Europe/Berlin", Date.UTC(2026, 6, 31, 22, 45), "2026-08-01 00:45"],
  ])("in %s, %s ms is %s local time", (tz, ms, expected) => {
    vi.stubEnv("TZ", tz);
    expect(formatDate(ms)).toBe(expected);
  });

  test.each([null, undefined, NaN, Infinity, -Infinity])("%s gives the empty text", (value) => {
    expect(formatDate(value)).toBe("");
  });
});

describe("statusLabel", () => {
  test.each<[string, Partial<DiffNode>, string]>([
    ["same", { status: "same" }, "Same"],
    ["only left", { status: "onlyLeft", right: null }, "Only left"],
    ["only right", { status: "onlyRight", left: null }, "Only right"],
    ["type mismatch", { status: "typeMismatch", left: FILE, right: DIR }, "File vs folder"],
    ["different file, no newer side", { status: "different" }, "Different"],
    ["different file, right newer", { status: "different", newer: "right" }, "Different · right newer"],
    ["different file, left newer", { status: "different", newer: "left" }, "Different · left newer"],
    [
      "different folder with one difference",
      { status: "different", left: DIR, right: DIR, summary: { ...NO_COUNTS, onlyRight: 1, same: 5 } },
      "1 difference",
    ],
    [
      "different folder with many differences",
      { status: "different", left: DIR, right: DIR, summary: { same: 9, different: 2, onlyLeft: 1000, onlyRight: 1 } },
      "1,003 differences",
    ],
    [
      "different one-sided folder is not a folder pair",
      { status: "different", left: DIR, right: null, summary: { ...NO_COUNTS, different: 3 } },
      "Different",
    ],
    ["unreadable, whatever the status (different)", { status: "different", error: true, newer: "left" }, "Unreadable"],
    ["unreadable, whatever the status (only left)", { status: "onlyLeft", error: true }, "Unreadable"],
    ["unreadable, whatever the status (same)", { status: "same", error: true }, "Unreadable"],
  ])("%s", (_name, extra, expected) => {
    expect(statusLabel(node("x", extra))).toBe(expected);
  });
});

describe("summaryLine", () => {
  test.each<[Summary, string]>([
    [{ same: 1234, different: 0, onlyLeft: 0, onlyRight: 0 }, "No differences · 1,234 identical"],
    [{ same: 0, different: 0, onlyLeft: 0, onlyRight: 0 }, "No differences · 0 identical"],
    [{ same: 1, different: 2, onlyLeft: 3, onlyRight: 4 }, "2 different · 3 only left · 4 only right · 1 same"],
    [{ same: 0, different: 0, onlyLeft: 0, onlyRight: 1500 }, "0 different · 0 only left · 1,500 only right · 0 same"],
  ])("%j", (summary, expected) => {
    expect(summaryLine(summary)).toBe(expected);
  });
});

describe("cutting a long name in the middle", () => {
  test.each([
    ["a-really-long-file-name-final-version.docx", "a-really-long-file-name-final-ver", "sion.docx"],
    ["archive-2024-12-01.tar.gz", "archive-2024-12-01", ".tar.gz"],
    ["report.pdf", "re", "port.pdf"],
    // No extension: the last characters stay.
    ["a-folder-with-a-long-name", "a-folder-with-a-l", "ong-name"],
    ["version.1.2.3-with-a-long-suffix-and-no-extension", "version.1.2.3-with-a-long-suffix-and-no-e", "xtension"],
    // A leading dot marks a hidden name, not an extension.
    [".config-of-the-long-running-service", ".config-of-the-long-running", "-service"],
    // Short names stay whole.
    ["Makefile", "Makefile", ""],
    [".bashrc", ".bashrc", ""],
    ["a.b", "a.b", ""],
    ["", "", ""],
    // The cut never falls next to white space: it would vanish at the edge of either part.
    ["notes from the meeting.txt", "notes from the mee", "ting.txt"],
    ["the minutes of the meeting  2024.md", "the minutes of the meetin", "g  2024.md"],
    ["minutes of the meeting final.odt", "minutes of the meeting f", "inal.odt"],
    ["a-long-name-with-a-space-bef ore.txt", "a-long-name-with-a-space-be", "f ore.txt"],
  ])("%j", (name, head, tail) => {
    expect(splitName(name)).toEqual([head, tail]);
  });

  test.each([
    // Characters beyond one UTF-16 unit, and letters with combining marks, are never split apart.
    ["holiday-photos-😀😀😀😀😀😀.jpeg"],
    ["re\u0301sume\u0301-of-the-candidate-e\u0301e\u0301e\u0301e\u0301e\u0301.txt"],
    ["flags-🇩🇪🇫🇷🇮🇹🇪🇸🇵🇹🇳🇱🇧🇪🇦🇹"],
  ])("%j keeps every character whole", (name) => {
    const [head, tail] = splitName(name);
    expect(head + tail).toBe(name);
    expect(tail).not.toBe("");
    // A part that starts with a low surrogate or a combining mark has cut a character apart.
    expect(tail).not.toMatch(/^[\uDC00-\uDFFF\u0300-\u036F]/u);
    expect(tail).not.toMatch(/^\p{Regional_Indicator}(?!\p{Regional_Indicator})/u);
    expect(head).not.toMatch(/[\uD800-\uDBFF]$/u);
    const flags = (text: string) => [...text].filter((c) => /\p{Regional_Indicator}/u.test(c)).length;
    expect(flags(tail) % 2).toBe(0);
  });
});

describe("resolvedFolder", () => {
  test.each([
    ["/tmp/nc/home/../mix-b", "/", "/tmp/nc/mix-b"],
    ["/tmp//nc/./a/", "/", "/tmp/nc/a"],
    ["/a/b/../../c/..", "/", "/"],
    ["/../x", "/", "/x"],
    ["/data/a", "/", "/data/a"],
    ["/data/..a/b..", "/", "/data/..a/b.."],
    ["C:\\work\\old\\..\\new", "\\", "C:\\work\\new"],
    ["C:\\..\\x", "\\", "C:\\x"],
    ["C:\\a\\..", "\\", "C:\\"],
    ["\\\\server\\share\\..\\x", "\\", "\\\\server\\share\\..\\x"],
  ])("%s reads %s", (path, separator, shown) => {
    expect(resolvedFolder(path, separator)).toBe(shown);
  });
});
