import { describe, expect, test } from "vitest";
import { createStore } from "./store";

describe("the store", () => {
  test("an update reaches every subscriber in order, after the derived values follow", () => {
    const store = createStore({ count: 1, twice: 2 }, (s) => (s.twice = s.count * 2));
    const heard: string[] = [];
    store.subscribe((s) => heard.push(`a ${s.count} ${s.twice}`));
    store.subscribe((s) => heard.push(`b ${s.count} ${s.twice}`));
    store.update((s) => (s.count = 5));
    expect(heard).toEqual(["a 5 10", "b 5 10"]);
  });

  test("a staged step changes the state without a word; the update that ends it is heard", () => {
    const store = createStore({ count: 0 });
    const heard: number[] = [];
    store.subscribe((s) => heard.push(s.count));
    store.stage((s) => (s.count += 1));
    expect(heard).toEqual([]);
    expect(store.get().count).toBe(1);
    store.update((s) => (s.count += 1));
    expect(heard).toEqual([2]);
  });

  test("the disposer stops a subscriber, also one that stops itself while the others are told", () => {
    const store = createStore({ count: 0 });
    const heard: string[] = [];
    const stopA = store.subscribe(() => (heard.push("a"), stopA()));
    store.subscribe(() => heard.push("b"));
    store.update(() => undefined);
    store.update(() => undefined);
    expect(heard).toEqual(["a", "b", "b"]);
  });
});
