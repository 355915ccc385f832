// The recent comparisons as the page shows them: read from the native `recent` answer, and drawn as the
// start view's list and the toolbar menu's items. Pure: no document, no waiting.

import { escapeHtml, formatDate } from "../format";
import type { CompareMode, RecentPair } from "../types";

/** How many the native side keeps; the page shows what it is given. */
export const RECENT_PAIRS_MAX = 10;

export const RECENT_TEXTS = {
  title: "Recent comparisons",
  empty: "No comparisons yet.",
  menuLabel: "Recent comparisons",
  modeNames: { quick: "Size + date", content: "Content" } satisfies Record<CompareMode, string>,
  ignore: (patterns: string) => `ignore ${patterns}`,
  again: (left: string, right: string) => `Compare ${left} with ${right} again`,
  failed: (message: string) => `The recent comparisons could not be read: ${message}`,
};

function isPair(value: unknown): value is RecentPair {
  if (typeof value !== "object" || value === null) return false;
  const pair = value as Record<string, unknown>;
  return (
    typeof pair.left === "string" &&
    pair.left !== "" &&
    typeof pair.right === "string" &&
    pair.right !== "" &&
    (pair.mode === "quick" || pair.mode === "content") &&
    typeof pair.ignore === "string" &&
    typeof pair.time === "number"
  );
}

/** The answer's pairs, newest first; an entry the page cannot use is left out, not the whole list. */
export function readRecentPairs(answer: unknown): RecentPair[] {
  const pairs = (answer as { pairs?: unknown } | null)?.pairs;
  if (!Array.isArray(pairs)) return [];
  return pairs.filter(isPair).slice(0, RECENT_PAIRS_MAX);
}

/** One entry's texts: the two folders, and a line of its mode, ignore patterns and time. */
export function recentPairLine(pair: RecentPair): { folders: string; details: string; label: string } {
  const details = [RECENT_TEXTS.modeNames[pair.mode]];
  if (pair.ignore.trim() !== "") details.push(RECENT_TEXTS.ignore(pair.ignore.trim()));
  details.push(formatDate(pair.time));
  return {
    folders: `${pair.left} ⇄ ${pair.right}`,
    details: details.join(" · "),
    label: RECENT_TEXTS.again(pair.left, pair.right),
  };
}

/** The button of one entry; `index` is its place in the list, which a click hands back. */
export function recentPairButton(pair: RecentPair, index: number, role: "menuitem" | null): string {
  const line = recentPairLine(pair);
  const roleAttribute = role ? ` role="${role}"` : "";
  return (
    `<button type="button" class="recent-pair"${roleAttribute} data-recent="${index}" ` +
    `title="${escapeHtml(line.label)}">` +
    `<span class="recent-folders">${escapeHtml(line.folders)}</span>` +
    `<small class="recent-details">${escapeHtml(line.details)}</small></button>`
  );
}

/** The start view's list; nothing at all while there are none. */
export function recentStartMarkup(pairs: readonly RecentPair[]): string {
  if (pairs.length === 0) return "";
  return (
    `<section class="start-recent" aria-labelledby="start-recent-title">` +
    `<h3 id="start-recent-title">${RECENT_TEXTS.title}</h3>` +
    `<ul>${pairs.map((pair, index) => `<li>${recentPairButton(pair, index, null)}</li>`).join("")}</ul></section>`
  );
}

/** The toolbar menu's items, or its note that there are none. */
export function recentMenuMarkup(pairs: readonly RecentPair[]): string {
  if (pairs.length === 0) return `<p class="recent-empty">${RECENT_TEXTS.empty}</p>`;
  return pairs.map((pair, index) => recentPairButton(pair, index, "menuitem")).join("");
}

/** The index a clicked entry carries, or null for a click elsewhere or an index out of the list. */
export function clickedRecentIndex(value: string | undefined, count: number): number | null {
  if (value === undefined || !/^\d+$/.test(value)) return null;
  const index = Number(value);
  return index < count ? index : null;
}
