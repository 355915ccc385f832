#!/usr/bin/env node
// Times what the file-differences view does between file_diff's answer and its first rows: parsing the
// answer's JSON and building the side-by-side rows, for a whole-file answer of 200,000 lines with a
// changed line every 50 (the size the view must scroll smoothly), and for an answer with three lines of
// context. Drawing then touches only the rows in view (rows_window), a few dozen whatever the file's size.
// Prints the best and median milliseconds of each step: the answer's parsing (done by the bridge for every
// answer, the tree's too) and the rows' building; the goal is the first rows within 100 ms of the answer.
//
// Usage: node bench/diff_view_bench.mjs [--lines N] [--runs N]   (needs page/node_modules: tools/setup.sh)
import { build } from "../page/node_modules/esbuild/lib/main.js";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const LINES = arg("--lines", 200_000);
const RUNS = arg("--runs", 9);

const bundled = await build({
  entryPoints: [join(here, "../page/src/diff_rows.ts")],
  bundle: true,
  format: "esm",
  platform: "node",
  write: false,
});
const { buildDiffRows } = await import(
  "data:text/javascript;base64," + Buffer.from(bundled.outputFiles[0].text).toString("base64")
);

// One hunk over the whole files (context 1,000,000): every line is in it, a pair of changed lines every
// 50 lines, each with one changed word.
function wholeFileAnswer(lines) {
  const hunkLines = [];
  for (let i = 1; i <= lines; i++) {
    const text = `    const value${i} = compute(${i}, "some text that makes the line as long as real code is");`;
    if (i % 50 === 0) {
      hunkLines.push({ kind: "left", text, changes: [[10, 6]] });
      hunkLines.push({ kind: "right", text: text.replace("value", "VALUE"), changes: [[10, 6]] });
    } else hunkLines.push({ kind: "same", text, changes: [] });
  }
  return answer([{ leftStart: 1, leftCount: lines, rightStart: 1, rightCount: lines, lines: hunkLines }], lines);
}

// The same changes with three lines of context: a hunk per change.
function contextAnswer(lines) {
  const hunks = [];
  for (let i = 50; i <= lines; i += 50) {
    const around = (n) => ({ kind: "same", text: `    line ${n}`, changes: [] });
    hunks.push({
      leftStart: i - 3,
      leftCount: 7,
      rightStart: i - 3,
      rightCount: 7,
      lines: [around(i - 3), around(i - 2), around(i - 1),
        { kind: "left", text: `    value ${i}`, changes: [[4, 5]] }, { kind: "right", text: `    VALUE ${i}`, changes: [[4, 5]] },
        around(i + 1), around(i + 2), around(i + 3)],
    });
  }
  return answer(hunks, lines);
}

function answer(hunks, lines) {
  const side = { size: lines * 80, lines, encoding: "UTF-8", eol: "LF" };
  return JSON.stringify({ binary: false, firstDifference: 3920, left: side, right: side, hunks, truncated: false });
}

function stats(times) {
  times.sort((a, b) => a - b);
  return { best: times[0], median: times[Math.floor(times.length / 2)] };
}

function time(name, text) {
  const parsing = [];
  const building = [];
  let rows = 0;
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    const diff = JSON.parse(text);
    const parsed = performance.now();
    const built = buildDiffRows(diff, new Set());
    building.push(performance.now() - parsed);
    parsing.push(parsed - start);
    rows = built.rows.length;
  }
  const parse = stats(parsing);
  const rowsTime = stats(building);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`${name}: ${(text.length / 1e6).toFixed(1)} MB of JSON, ${rows} rows`);
  console.log(`  the answer parsed: best ${ms(parse.best)}, median ${ms(parse.median)}`);
  console.log(
    `  the rows built:    best ${ms(rowsTime.best)}, median ${ms(rowsTime.median)}` +
      (rowsTime.median <= 100 ? "" : "  (over the 100 ms goal)"),
  );
}

time(`whole files, ${LINES} lines`, wholeFileAnswer(LINES));
time(`context 3, ${LINES} lines`, contextAnswer(LINES));
