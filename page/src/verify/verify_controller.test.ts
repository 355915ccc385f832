import { describe, expect, test } from "vitest";
import { createVerify, type VerifyNative } from "./verify_controller";
import { createPageStore } from "../state";
import { comparedState, folder } from "../../test/test_support";
import type { DiffNode, VerifyStart } from "../types";

function setUp(reply: VerifyStart | Error = { total: 4, sharedTime: null }) {
  const state = comparedState({ generation: 3 });
  const store = createPageStore(state);
  const log: string[] = [];
  const native: VerifyNative = {
    verifyContents: async (generation) => {
      log.push(`verify ${generation}`);
      if (reply instanceof Error) throw reply;
      return reply;
    },
    cancelVerify: async () => (log.push("cancel"), null),
  };
  const loaded: DiffNode[] = [];
  let release: () => void = () => undefined;
  const verify = createVerify(store, native, {
    loadTree: (root) => {
      loaded.push(root);
      return new Promise((resolve) => (release = () => resolve(true)));
    },
  });
  return { state, store, log, loaded, verify, finishLoad: () => release() };
}

const rootWith = (different: number) => folder("", { id: 0, summary: { same: 4 - different, different, onlyLeft: 0, onlyRight: 0 } });

describe("the content check's controller", () => {
  test.each<["quick" | "content", string[]]>([
    ["quick", ["verify 3"]],
    ["content", []],
  ])("a %s comparison asks for a check: %j", async (mode, calls) => {
    const { state, log, verify } = setUp();
    await verify.compared(3, mode);
    expect(log).toEqual(calls);
    expect(state.verify === null).toBe(mode === "content");
  });

  test("a refused check leaves the quick verdicts without a status", async () => {
    const { state, verify } = setUp(new Error("Unknown command verify_contents"));
    await verify.compared(3, "quick");
    expect(state.verify).toBeNull();
  });

  test("changes reload the open folders once at a time, the newest root last", async () => {
    const { state, loaded, verify, finishLoad } = setUp();
    await verify.compared(3, "quick");
    verify.event({ kind: "changed", generation: 3, ids: [2], root: rootWith(1) });
    verify.event({ kind: "changed", generation: 3, ids: [5], root: rootWith(2) });
    verify.event({ kind: "changed", generation: 3, ids: [4], root: rootWith(3) });
    expect(loaded.map((root) => root.summary.different)).toEqual([1]);
    finishLoad();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(loaded.map((root) => root.summary.different)).toEqual([1, 3]);
    finishLoad();
    await verify.settled();
    expect(state.verify).toMatchObject({ changed: 3, done: false });
    expect(state.expanded).toEqual(new Set(["docs"]));
  });

  test("events of another comparison and changes during an action load nothing", async () => {
    const { state, store, loaded, verify } = setUp();
    await verify.compared(3, "quick");
    verify.event({ kind: "changed", generation: 2, ids: [2], root: rootWith(1) });
    store.update((s) => (s.working = true));
    verify.event({ kind: "changed", generation: 3, ids: [2], root: rootWith(1) });
    await verify.settled();
    expect(loaded).toEqual([]);
    expect(state.verify?.changed).toBe(1);
  });

  test("stop asks the native side only while a check runs", async () => {
    const { log, verify } = setUp();
    verify.stop();
    await verify.compared(3, "quick");
    verify.stop();
    verify.event({ kind: "done", generation: 3, checked: 1, total: 4, changed: 0, stopped: true });
    verify.stop();
    await Promise.resolve();
    expect(log).toEqual(["verify 3", "cancel"]);
  });
});
