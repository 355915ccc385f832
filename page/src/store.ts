// One small store: the page's state record, changed only through `update`, and the components that
// redraw from it. The record is mutable (the loading rules fill its maps in place), so a change is a
// function applied to it; every subscriber then sees the state after the change, in the order it
// subscribed. Nothing here knows the page's state type or the document.

export interface Store<T> {
  get(): T;
  /** Applies `change` and lets every subscriber redraw. */
  update(change: (state: T) => void): void;
  /**
   * Applies a change that is one step of a longer one (a page of a load under way), which the caller
   * ends with `update`: the views would show a half-made state in between. Returns what `change` returns.
   */
  stage<R>(change: (state: T) => R): R;
  /** Calls `listener` after every update; returns the function that stops it. */
  subscribe(listener: (state: T) => void): () => void;
}

/** `derive` brings the values computed from others up to date before the subscribers hear of a change. */
export function createStore<T>(state: T, derive: (state: T) => void = () => undefined): Store<T> {
  const listeners = new Set<(state: T) => void>();
  return {
    get: () => state,
    update(change) {
      change(state);
      derive(state);
      for (const listener of [...listeners]) listener(state);
    },
    stage(change) {
      return change(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
