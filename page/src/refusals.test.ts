import { describe, expect, test } from "vitest";
import { BUSY, CANCELLED, errorMessage, NO_RECYCLE_BIN, STALE } from "./refusals";

describe("error codes and errorMessage", () => {
  test("the codes are the exact native texts", () => {
    expect([BUSY, CANCELLED, NO_RECYCLE_BIN, STALE]).toEqual(["BUSY", "CANCELLED", "NO_RECYCLE_BIN", "STALE"]);
  });

  test.each<[string, unknown, string]>([
    ["a string stays as it is", "STALE", "STALE"],
    ["an empty string stays empty", "", ""],
    ["an error gives its message", new Error("Could not copy everything: disk full"), "Could not copy everything: disk full"],
    ["an error-like object gives its message", { message: "BUSY" }, "BUSY"],
    ["an object whose message is not text", { message: 42 }, "Unexpected error"],
    ["null", null, "Unexpected error"],
    ["undefined", undefined, "Unexpected error"],
    ["a number", 404, "Unexpected error"],
  ])("%s", (_name, reason, expected) => {
    expect(errorMessage(reason)).toBe(expected);
  });
});
