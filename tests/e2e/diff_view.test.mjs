import { test } from 'node:test';
import assert from 'node:assert/strict';
import { click, key, launch, tempTree, waitFor } from './harness.mjs';

const lines = (count, change = {}) =>
  Array.from({ length: count }, (_, i) => change[i + 1] ?? `const line${i + 1} = ${i + 1};`).join('\n') + '\n';

const diffShown = (session) => session.execute('return !document.querySelector("#diff-view").hidden');
const cellTexts = (session, kind) =>
  session.execute(
    `return [...document.querySelectorAll('#diff-view .diff-cell[data-kind="${kind}"]')].map((c) => c.textContent)`,
  );

test('a changed text file: the item menu shows its differences side by side, and Escape returns to the tree', async (t) => {
  const folders = tempTree({
    'L/app.js': lines(40),
    'R/app.js': lines(40, { 20: 'const line20 = "twenty";' }),
    'L/same.txt': 'x',
    'R/same.txt': 'y',
  });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  const row = '#main .tree-body .row[data-key="app.js"]';
  await waitFor('the changed file in the tree', () => session.execute(`return document.querySelector('${row}') !== null`));

  await click(session, window, await session.find(`${row} .label`), { button: 3 });
  await waitFor('the item menu', () => session.execute('return !document.querySelector("#item-menu").hidden'));
  const item = await session.find('#item-menu [data-action="diff"]');
  assert.equal(await session.execute('return document.querySelector(\'#item-menu [data-action="diff"]\').disabled'), false);
  await click(session, window, item);

  await waitFor('the differences view', () => diffShown(session));
  assert.deepEqual(await cellTexts(session, 'left'), ['const line20 = 20;']);
  assert.deepEqual(await cellTexts(session, 'right'), ['const line20 = "twenty";']);
  const folds = await session.execute(
    'return [...document.querySelectorAll("#diff-view .diff-fold-btn")].map((b) => b.textContent)',
  );
  assert.deepEqual(folds, ['16 unchanged lines', '17 unchanged lines']);
  assert.equal(await session.execute('return document.querySelector("#main").hidden'), true);

  key(window, 'Escape');
  await waitFor('the tree again', async () => !(await diffShown(session)));
  await waitFor('the tree to hold the focus', () =>
    session.execute('return document.activeElement === document.querySelector("#main .tree")'),
  );
  assert.equal(await session.execute(`return document.querySelector('${row}').classList.contains('cursor')`), true);

  // The key reaches the page through the window: Ctrl+D opens the same view from the tree.
  key(window, 'ctrl+d');
  await waitFor('the differences view by its key', () => diffShown(session));
  assert.deepEqual(await cellTexts(session, 'right'), ['const line20 = "twenty";']);
  await click(session, window, await session.find('#diff-view .diff-back'));
  await waitFor('the tree after Back', async () => !(await diffShown(session)));
});
