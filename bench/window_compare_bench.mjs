#!/usr/bin/env node
// Times a quick comparison in the window next to the same comparison in the command mode, on one pair of
// trees: the window's time runs from the Compare click to the first rows drawn (the page's own clock), the
// command mode's from its start to its exit (`foldmatch-cli --summary`). Runs alternate, after one warm-up
// of each, so the disk cache is the same for both. Prints best and median seconds and the ratio; the goal
// is the window within 1.1 times the command mode. Run it under Xvfb with software rendering, the setting
// where painting costs a core:
//
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x800x24" node bench/window_compare_bench.mjs \
//       --build build-release [--files N] [--runs N] [--dir DIR]
//
// The pair is written under DIR (default /tmp/foldmatch-bench/window): N files a side (default 200,000) in
// folders of 100, every 1,000th file different, and reused while N is the same. The window program is
// driven as the journeys drive it (tests/e2e/harness.mjs: WebKitWebDriver and xdotool, see tools/setup.sh).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const build = resolve(arg('--build', 'build'));
const files = Number(arg('--files', 200_000));
const runs = Number(arg('--runs', 5));
const dir = resolve(arg('--dir', '/tmp/foldmatch-bench/window'));
process.env.FOLDMATCH_BUILD = build;
const { launch, waitFor } = await import('../tests/e2e/harness.mjs');

function writePair() {
  const stamp = join(dir, 'files');
  if (existsSync(stamp) && readFileSync(stamp, 'utf8') === String(files)) return;
  rmSync(dir, { recursive: true, force: true });
  for (const side of ['L', 'R']) {
    for (let i = 0; i < files; i += 1) {
      const folder = join(dir, side, `d${Math.floor(i / 100)}`);
      if (i % 100 === 0) mkdirSync(folder, { recursive: true });
      const path = join(folder, `f${i}.txt`);
      writeFileSync(path, side === 'R' && i % 1000 === 0 ? `changed ${i}\n` : `file ${i}\n`);
      utimesSync(path, 1_700_000_000, 1_700_000_000);
    }
  }
  writeFileSync(stamp, String(files));
}

function timeCommandMode() {
  const start = process.hrtime.bigint();
  const run = spawnSync(join(build, 'foldmatch-cli'), ['--summary', join(dir, 'L'), join(dir, 'R')], { encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0 && run.status !== 1) throw new Error(`foldmatch-cli failed: ${run.stderr}`);
  return seconds;
}

// Clicks Compare and answers the page's milliseconds until the progress view has given way to rows.
const COMPARE_AGAIN = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  let seenProgress = false;
  document.querySelector("#compare-btn").click();
  const poll = () => {
    if (document.querySelector("#main .scanning")) seenProgress = true;
    else if (seenProgress && document.querySelector("#main .tree-body .row")) return done(performance.now() - start);
    setTimeout(poll, 10);
  };
  poll();`;

const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return { best: sorted[0], median: sorted[Math.floor(sorted.length / 2)] };
};

writePair();
const after = [];
const t = { after: (fn) => after.push(fn) };
try {
  const { session } = await launch(t, [join(dir, 'L'), join(dir, 'R')]);
  await session.call('POST', '/timeouts', { script: 600_000 });
  await waitFor('the first comparison', () => session.execute('return !!document.querySelector("#main .tree-body .row")'), 600_000);
  timeCommandMode();
  const window = [];
  const command = [];
  for (let i = 0; i < runs; i += 1) {
    window.push((await session.executeAsync(COMPARE_AGAIN)) / 1000);
    command.push(timeCommandMode());
  }
  const w = stats(window);
  const c = stats(command);
  console.log(`files a side: ${files}, runs: ${runs}`);
  console.log(`window (Compare to first rows): best ${w.best.toFixed(2)} s, median ${w.median.toFixed(2)} s`);
  console.log(`command mode (foldmatch-cli --summary): best ${c.best.toFixed(2)} s, median ${c.median.toFixed(2)} s`);
  console.log(`ratio (median): ${(w.median / c.median).toFixed(2)}  (goal: at most 1.10)`);
} finally {
  for (const fn of after.reverse()) await fn();
}
