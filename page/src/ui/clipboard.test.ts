// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { writeClipboard } from "./chrome";

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = "";
});

/** The document's copy command, recording the selected text it would copy. */
function stubCopyCommand(works: boolean) {
  const copied: string[] = [];
  document.execCommand = (command: string) => {
    const holder = document.activeElement as HTMLTextAreaElement | null;
    if (command === "copy" && works && holder?.tagName === "TEXTAREA") copied.push(holder.value);
    return command === "copy" && works;
  };
  return copied;
}

describe("writing the report to the clipboard", () => {
  test("the asynchronous clipboard takes the text when it can", async () => {
    const written: string[] = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: async (text: string) => void written.push(text) } });
    const copied = stubCopyCommand(true);
    await writeClipboard(document, "H\na\n");
    expect(written).toEqual(["H\na\n"]);
    expect(copied).toEqual([]);
  });

  test.each<[string, unknown]>([
    ["missing", undefined],
    ["refusing", { writeText: async () => Promise.reject(new Error("NotAllowedError")) }],
  ])("with the asynchronous clipboard %s the copy command takes it, and the focus comes back", async (_name, clipboard) => {
    vi.stubGlobal("navigator", { clipboard });
    document.body.innerHTML = '<button id="b">x</button>';
    const button = document.getElementById("b")!;
    button.focus();
    const copied = stubCopyCommand(true);
    await writeClipboard(document, "H\na\n");
    expect(copied).toEqual(["H\na\n"]);
    expect(document.activeElement).toBe(button);
    expect(document.querySelector("textarea")).toBeNull();
  });

  test.each<[string, boolean, boolean, string]>([
    ["the native side takes it; the page's clipboards are not asked", true, true, "native"],
    ["the native side refuses: the asynchronous clipboard takes it", false, true, "asynchronous"],
    ["the native side and the asynchronous clipboard refuse: the copy command takes it", false, false, "copy command"],
  ])("%s", async (_name, nativeWorks, asyncWorks, taker) => {
    const native: string[] = [];
    const written: string[] = [];
    vi.stubGlobal("navigator", {
      clipboard: {
        writeText: async (text: string) => {
          if (!asyncWorks) throw new Error("NotAllowedError");
          written.push(text);
        },
      },
    });
    const copied = stubCopyCommand(true);
    await writeClipboard(document, "H\na\n", async (text) => {
      if (!nativeWorks) throw new Error("The clipboard is busy or unavailable: there is no display");
      native.push(text);
    });
    const takers = { native, asynchronous: written, "copy command": copied };
    for (const [name, got] of Object.entries(takers)) expect(got, name).toEqual(name === taker ? ["H\na\n"] : []);
  });

  test("when the native side and both of the page's clipboards refuse, the native failure is passed on", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("NotAllowedError")) } });
    stubCopyCommand(false);
    const native = async () => Promise.reject(new Error("The clipboard is busy or unavailable: there is no display"));
    await expect(writeClipboard(document, "x", native)).rejects.toThrow("there is no display");
    expect(document.querySelector("textarea")).toBeNull();
  });

  test("when both refuse, the first failure is passed on", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("NotAllowedError")) } });
    stubCopyCommand(false);
    await expect(writeClipboard(document, "x")).rejects.toThrow("NotAllowedError");
    expect(document.querySelector("textarea")).toBeNull();
  });
});
