import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { click, isolatedEnv, launchIn, PROGRAM, tempTree, waitFor } from './harness.mjs';

const rowKeys = (session) =>
  session.execute('return [...document.querySelectorAll("#main .tree-body .row")].map((row) => row.dataset.key)');

// What `foldmatch --recent` prints in the environment: one [mode, ignore, left, right] per line.
function recentOnTerminal(env) {
  const out = execFileSync(PROGRAM, ['--recent'], { env, encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((line) => line.split('\t').slice(1));
}

test('two comparisons, a new start: the older pair from the start view compares again and goes first', async (t) => {
  const folders = tempTree({
    'A/L/a-only.txt': 'a',
    'A/R/a-right.txt': 'r',
    'B/L/same.txt': 'b',
    'B/R/same.txt': 'b',
    'B/R/b-only.txt': 'x',
  });
  const run = isolatedEnv();
  t.after(() => {
    folders.remove();
    run.remove();
  });
  const [aLeft, aRight, bLeft, bRight] = ['A/L', 'A/R', 'B/L', 'B/R'].map(folders.path);

  for (const [left, right, key] of [[aLeft, aRight, 'a-only.txt'], [bLeft, bRight, 'b-only.txt']]) {
    const program = await launchIn(t, run, [left, right]);
    await waitFor(`the rows of ${left}`, async () => (await rowKeys(program.session)).includes(key));
    await program.quit();
  }
  assert.deepEqual(recentOnTerminal(run.env), [['quick', '', bLeft, bRight], ['quick', '', aLeft, aRight]]);

  // Started without folders: the start view lists both, newest first.
  const { session, window } = await launchIn(t, run, []);
  await waitFor('the recent list on the start view', () =>
    session.execute('return document.querySelectorAll("#main .start-recent [data-recent]").length === 2'),
  );
  const shown = await session.execute(
    'return [...document.querySelectorAll("#main .start-recent .recent-folders")].map((e) => e.textContent)',
  );
  assert.deepEqual(shown, [`${bLeft} ⇄ ${bRight}`, `${aLeft} ⇄ ${aRight}`]);

  await click(session, window, await session.find('#main .start-recent [data-recent="1"]'));
  await waitFor('the older pair compared', async () => {
    const keys = await rowKeys(session);
    return keys.includes('a-only.txt') && keys.includes('a-right.txt');
  });
  const fields = await session.execute('return [document.querySelector("#left-input").value, document.querySelector("#right-input").value]');
  assert.deepEqual(fields, [aLeft, aRight]);

  // The repeat moved to the top instead of being listed twice, in the toolbar's menu and on the terminal.
  await click(session, window, await session.find('#recent-btn'));
  await waitFor('the menu, the pair compared again first', async () => {
    const items = await session.execute(
      'const menu = document.querySelector("#recent-menu"); return menu.hidden ? [] : [...menu.querySelectorAll(".recent-folders")].map((e) => e.textContent)',
    );
    return items.length === 2 && items[0] === `${aLeft} ⇄ ${aRight}` && items[1] === `${bLeft} ⇄ ${bRight}`;
  });
  assert.deepEqual(recentOnTerminal(run.env), [['quick', '', aLeft, aRight], ['quick', '', bLeft, bRight]]);
});
