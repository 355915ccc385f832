// The selection rules: a click, Ctrl and Shift on a row, and what is left when rows go away. Pure.

export interface Selection {
  /** relPaths in insertion order. */
  keys: Set<string>;
  anchor: string | null;
  cursor: string | null;
}

export interface Modifiers {
  shift: boolean;
  ctrl: boolean;
}

export function emptySelection(): Selection {
  return { keys: new Set(), anchor: null, cursor: null };
}

export function selectKey(
  selection: Selection,
  keys: readonly string[],
  key: string,
  modifiers: Modifiers,
): Selection {
  const from = selection.anchor === null ? -1 : keys.indexOf(selection.anchor);
  const to = keys.indexOf(key);
  if (modifiers.shift && from >= 0 && to >= 0) {
    const range = keys.slice(Math.min(from, to), Math.max(from, to) + 1);
    const next = modifiers.ctrl ? new Set(selection.keys) : new Set<string>();
    for (const k of range) next.add(k);
    return { keys: next, anchor: selection.anchor, cursor: key };
  }
  if (modifiers.ctrl) {
    const next = new Set(selection.keys);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return { keys: next, anchor: key, cursor: key };
  }
  return { keys: new Set([key]), anchor: key, cursor: key };
}

export function pruneSelection(selection: Selection, keys: readonly string[]): Selection {
  const shown = new Set(keys);
  const next = new Set<string>();
  for (const k of selection.keys) if (shown.has(k)) next.add(k);
  const anchor = selection.anchor !== null && shown.has(selection.anchor) ? selection.anchor : null;
  let cursor = selection.cursor !== null && shown.has(selection.cursor) ? selection.cursor : null;
  if (cursor === null) cursor = next.values().next().value ?? null;
  return { keys: next, anchor, cursor };
}
