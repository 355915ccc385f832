// The central area's views as markup text: tree rows, the tree's frame, the start, progress and empty
// views. Every interpolated text goes through escapeHtml; nothing here reads the document.

import type { HelpSection } from "../dialogs/help_texts";
import type { DiffNode, ProgressInfo, RecentPair, Side, SortKey, SortOrder, Status } from "../types";
import { recentStartMarkup } from "../recent/recent_pairs";
import type { NodeRow } from "../state";
import { escapeHtml, formatBytes, formatCount, formatDate, splitName, statusLabel } from "../format";
import { differenceCount, isFolderItem, metaOn } from "../nodes";
import type { Selection } from "./selection";
import type { TreeRow } from "./tree_rows";
import { TEXTS } from "../texts";

export const CONFIRM_LIST_MAX = 6;

export const STATUS_MARKS: Readonly<Record<Status, string>> = {
  same: "=",
  different: "≠",
  onlyLeft: "◀",
  onlyRight: "▶",
  typeMismatch: "⚠",
};

export function rowClass(row: NodeRow, selection: Selection): string {
  const node = row.node;
  let classes = `row st-${node.status}`;
  if (selection.keys.has(node.relPath)) classes += " selected";
  if (selection.cursor === node.relPath) classes += " cursor";
  if (row.loading) classes += " loading";
  if (node.error) classes += " st-error";
  return classes;
}

function sizeCell(node: DiffNode, side: Side): string {
  const meta = metaOn(node, side);
  return meta
    ? `<div role="gridcell" class="num cell-${side}" data-cell="${side}">${escapeHtml(formatBytes(meta.size))}</div>`
    : `<div role="gridcell" class="num missing cell-${side}" data-cell="${side}">—</div>`;
}

function dateCell(node: DiffNode, side: Side): string {
  const meta = metaOn(node, side);
  if (!meta) return `<div role="gridcell" class="num missing cell-${side}" data-cell="${side}"></div>`;
  const newer = node.newer === side ? " newer" : "";
  return (
    `<div role="gridcell" class="num date cell-${side}${newer}" data-cell="${side}">` +
    `${escapeHtml(formatDate(meta.modified))}</div>`
  );
}

/**
 * What stands in a name cell for what the cell would not show: a space at either end of a name, which the
 * eye cannot see, and a line break, which a one-line cell draws as a space. Only the cell shows them; the
 * name that commands, sorting and the report use stays as it is.
 */
export const NAME_MARKS = { space: "␠", lineBreak: "⏎" } as const;

const LINE_BREAK = /\r\n|[\n\r\u2028\u2029]/u;

function nameMark(text: string): string {
  return text === "" ? "" : `<span class="name-mark">${text}</span>`;
}

/** A part of a name as markup with its marks; `atStart` and `atEnd` say whether it begins or ends the name. */
function markedName(part: string, atStart: boolean, atEnd: boolean): string {
  const lead = atStart ? /^ */u.exec(part)![0].length : 0;
  const trail = atEnd ? / *$/u.exec(part.slice(lead))![0].length : 0;
  const middle = part.slice(lead, part.length - trail);
  return (
    nameMark(NAME_MARKS.space.repeat(lead)) +
    middle.split(LINE_BREAK).map(escapeHtml).join(nameMark(NAME_MARKS.lineBreak)) +
    nameMark(NAME_MARKS.space.repeat(trail))
  );
}

/**
 * The name, cut in the middle when the cell is too narrow, so that its end stays in view. splitName never
 * cuts beside a blank, so each end's run of spaces lies whole in one part.
 */
function nameLabel(name: string): string {
  const [head, tail] = splitName(name);
  return (
    `<span class="label"><span class="head">${markedName(head, true, !tail)}</span>` +
    (tail ? `<span class="tail">${markedName(tail, false, true)}</span>` : "") +
    `</span>`
  );
}

/** A paging row's count, which a click on the row loads ("Show … more" says so beside it). */
export function moreRowText(count: number): string {
  return TEXTS.moreNotShown(formatCount(count), count === 1);
}

/** The lines that name both spellings of an item the sides spell otherwise; none for any other item. */
function spellingLines(node: DiffNode): string[] {
  if (node.rightName === undefined) return [];
  const lines = [TEXTS.spellingLeft(node.name), TEXTS.spellingRight(node.rightName)];
  // Composed and decomposed letters look alike: without this the two lines would read the same.
  if (node.name !== node.rightName && node.name.normalize("NFC") === node.rightName.normalize("NFC"))
    lines.push(TEXTS.spellingUnicodeForm);
  return lines;
}

/** A node row's tooltip: its path; both spellings where the sides spell it otherwise; and for an item that
 * could not be read, on a line of its own, which side and why. */
export function rowTitle(node: DiffNode): string {
  const lines = [node.relPath, ...spellingLines(node)];
  if (node.error && node.errorText) lines.push(node.errorText);
  return lines.join("\n");
}

/** The mark beside a name the sides spell otherwise, so that the right side's spelling is not hidden. */
function spellingMark(node: DiffNode): string {
  if (node.rightName === undefined) return "";
  return `<span class="spelling-mark" role="img" aria-label="${escapeHtml(TEXTS.spelledOtherwise)}">Aa</span>`;
}

/** One row at position `index` of the full row list; `classes` saves recomputing a node row's classes. */
export function renderRow(row: TreeRow, index: number, selection: Selection, classes?: string): string {
  if (row.kind === "more") {
    return (
      `<div role="row" class="row row-more" aria-rowindex="${index + 2}" aria-level="${row.depth + 1}"` +
      ` data-more="${escapeHtml(row.parentPath)}">` +
      `<div role="gridcell" class="name" style="--depth:${row.depth}">` +
      `<span class="twisty" aria-hidden="true"></span>` +
      `<span class="label">${escapeHtml(moreRowText(row.count))}</span>` +
      `<span class="more-action">${escapeHtml(TEXTS.showMore(formatCount(row.count)))}</span></div></div>`
    );
  }
  const node = row.node;
  const key = escapeHtml(node.relPath);
  const selected = selection.keys.has(node.relPath);
  const expanded = node.hasChildren ? ` aria-expanded="${row.expanded}"` : "";
  const twisty = node.hasChildren
    ? `<span class="twisty" aria-hidden="true" data-toggle>${row.expanded ? "▾" : "▸"}</span>`
    : `<span class="twisty" aria-hidden="true"></span>`;
  return (
    `<div role="row" id="row-${index}" class="${classes ?? rowClass(row, selection)}" data-index="${index}" ` +
    `data-key="${key}" aria-rowindex="${index + 2}" aria-level="${row.depth + 1}" ` +
    `aria-selected="${selected}"${expanded} title="${escapeHtml(rowTitle(node))}">` +
    `<div role="gridcell" class="name" style="--depth:${row.depth}">${twisty}` +
    `<span class="ico ${isFolderItem(node) ? "ico-dir" : "ico-file"}" aria-hidden="true"></span>` +
    nameLabel(node.name) +
    spellingMark(node) +
    `</div>` +
    sizeCell(node, "left") +
    dateCell(node, "left") +
    `<div role="gridcell" class="status-pill"><span class="mark" aria-hidden="true">` +
    `${escapeHtml(STATUS_MARKS[node.status] ?? "")}</span>${escapeHtml(statusLabel(node))}</div>` +
    sizeCell(node, "right") +
    dateCell(node, "right") +
    `</div>`
  );
}

const HEAD_COLUMNS: ReadonlyArray<{ key: SortKey; title: string; className: string }> = [
  { key: "name", title: "Name", className: "" },
  { key: "leftSize", title: "Left size", className: "num col-left" },
  { key: "leftModified", title: "Left modified", className: "num col-left" },
  { key: "status", title: "Status", className: "status-pill" },
  { key: "rightSize", title: "Right size", className: "num col-right" },
  { key: "rightModified", title: "Right modified", className: "num col-right" },
];

/** The aria-sort of the header of column `key` under `sort`; null for a column not sorted by. */
export function ariaSort(sort: SortOrder | null, key: SortKey): "ascending" | "descending" | null {
  if (sort === null || sort.key !== key) return null;
  return sort.descending ? "descending" : "ascending";
}

// Row indexes count from the header row, which is row 1 for assistive technology. Each title is a button
// that sorts by its column.
export function treeHead(sort: SortOrder | null): string {
  let cells = "";
  for (const column of HEAD_COLUMNS) {
    const order = ariaSort(sort, column.key);
    cells +=
      `<div role="columnheader"${column.className ? ` class="${column.className}"` : ""}` +
      `${order ? ` aria-sort="${order}"` : ""}>` +
      `<button type="button" class="sort-button" data-sort="${column.key}" tabindex="-1">${column.title}</button></div>`;
  }
  return `<div class="row head" role="row" aria-rowindex="1">${cells}</div>`;
}

export function treeClass(side: Side): string {
  return `tree side-${side}`;
}

/** The tree with its header and an empty row block as tall as all `rowCount` rows. */
export function treeFrame(rowCount: number, side: Side, rowHeight: number, sort: SortOrder | null = null): string {
  return (
    `<div class="${treeClass(side)}" role="treegrid" aria-label="${TEXTS.treeLabel}" aria-multiselectable="true" ` +
    `aria-rowcount="${rowCount + 1}" tabindex="0">${treeHead(sort)}` +
    `<div class="tree-body"><div class="tree-rows" role="rowgroup" ` +
    `style="height:${rowCount * rowHeight}px"></div></div></div>`
  );
}

function startPane(side: Side, path: string): string {
  const title = TEXTS.startPaneTitle(side);
  return (
    `<button type="button" class="start-pane side-${side}" data-pick="${side}">` +
    `<strong>${title}</strong>` +
    `<span>${path ? TEXTS.startPaneChange : TEXTS.startPaneChoose}</span>` +
    (path ? `<small>${escapeHtml(path)}</small>` : "") +
    `</button>`
  );
}

/** The start view for the two folder fields' texts, trimmed here, and the recent comparisons. */
export function startView(left: string, right: string, recent: readonly RecentPair[] = []): string {
  return (
    `<section class="start" aria-labelledby="start-title"><div class="start-card">` +
    `<h2 id="start-title">${TEXTS.startTitle}</h2>` +
    `<p>${TEXTS.startLead}</p>` +
    `<div class="start-panes">${startPane("left", left.trim())}` +
    `<span class="start-swap" aria-hidden="true">⇄</span>${startPane("right", right.trim())}</div>` +
    `<p class="tips">Drop two folders at once to compare them right away · ` +
    `<kbd>Size + date</kbd> is fast, <kbd>Content</kbd> checks every byte.</p>` +
    recentStartMarkup(recent) +
    `</div></section>`
  );
}

export function progressCounts(progress: ProgressInfo | null): string {
  return progress
    ? TEXTS.progressCounts(formatCount(progress.entries), formatBytes(progress.bytesCompared))
    : TEXTS.starting;
}

/**
 * The progress view's frame, drawn once per comparison: reports then change only the texts of
 * `.counts` and `.current` and turn the spinner a step. The visible lines are no live region; the
 * separate `.announce` line is, and it is written only now and then.
 */
export const PROGRESS_FRAME =
  `<section class="scanning">` +
  `<div class="spinner" aria-hidden="true"></div>` +
  `<h2>Comparing</h2>` +
  `<p class="counts"></p>` +
  `<p class="current"></p>` +
  `<p class="announce sr-only" role="status" aria-live="polite"></p>` +
  `</section>`;

/** The view for a loaded root page without any node row (under a find: that nothing matched it). */
export function emptyView(root: DiffNode, find = ""): string {
  if (find !== "")
    return `<section class="empty"><h2>${escapeHtml(TEXTS.noNameMatches(find))}</h2><p>${TEXTS.endFind}</p></section>`;
  const summary = root.summary;
  const differences = differenceCount(summary);
  return differences === 0
    ? `<section class="empty"><div class="big" aria-hidden="true">✓</div>` +
        `<h2>${TEXTS.foldersMatch}</h2>` +
        `<p>${escapeHtml(TEXTS.identicalItems(formatCount(summary.same), summary.same === 1, formatBytes(root.left?.size)))}</p>` +
        `</section>`
    : `<section class="empty"><h2>${TEXTS.nothingMatchesFilter}</h2>` +
        `<p>${escapeHtml(TEXTS.turnOnFilters(formatCount(differences)))}</p>` +
        `</section>`;
}

/** The help dialog's body: each section's heading, its keys as a table, then its notes. */
export function helpView(sections: readonly HelpSection[]): string {
  return sections
    .map((section) => {
      const rows = section.keys
        .map(
          (line) =>
            `<tr><th scope="row">${line.keys.map((key) => `<kbd>${escapeHtml(key)}</kbd>`).join(" or ")}</th>` +
            `<td>${escapeHtml(line.text)}</td></tr>`,
        )
        .join("");
      return (
        `<section><h3>${escapeHtml(section.heading)}</h3>` +
        (rows ? `<table class="help-keys"><tbody>${rows}</tbody></table>` : "") +
        section.notes.map((note) => `<p>${escapeHtml(note)}</p>`).join("") +
        `</section>`
      );
    })
    .join("");
}
