import { test } from 'node:test';
import assert from 'node:assert/strict';
import { click, key, launch, tempTree, typeText, waitFor } from './harness.mjs';

const rowKeys = (session) =>
  session.execute('return [...document.querySelectorAll("#main .tree-body .row[data-key]")].map((r) => r.dataset.key)');
const findCount = (session) => session.execute('return document.querySelector("#find-count").textContent');
const focused = (session, selector) =>
  session.execute(`return document.activeElement === document.querySelector(${JSON.stringify(selector)})`);

async function rowsAre(session, what, expected) {
  await waitFor(what, async () => JSON.stringify(await rowKeys(session)) === JSON.stringify(expected));
}

test('typing in the tree finds by name across folders, opening them; Escape and Ctrl+F', async (t) => {
  const folders = tempTree({
    'L/docs/readme.md': 'left words',
    'R/docs/readme.md': 'the right words',
    'L/docs/guide.md': 'left guide',
    'R/docs/guide.md': 'the right guide',
    'L/src/keep.txt': 'same',
    'R/src/keep.txt': 'same',
    'L/src/app/Readme.txt': 'only on the left',
    'L/other.txt': 'x',
    'R/other.txt': 'xy',
    'R/zeta/none.bin': 'only on the right',
  });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  const topLevel = ['docs', 'src', 'zeta', 'other.txt'];
  await rowsAre(session, 'the top-level rows', topLevel);
  await click(session, window, await session.find('#main .tree-body .row[data-key="other.txt"] .label'));
  await waitFor('the tree to hold the focus', () => focused(session, '#main .tree'));

  // The first letter typed in the tree moves to the find field, the rest follows it there.
  typeText(window, 'README');
  await waitFor('the find field to hold the text', () =>
    session.execute('return document.querySelector("#find-input").value === "README"'));
  await rowsAre(session, 'the matches with the folders holding them opened', [
    'docs',
    'docs/readme.md',
    'src',
    'src/app',
    'src/app/Readme.txt',
  ]);
  await waitFor('the count', async () => (await findCount(session)) === '2 matches');

  // Escape ends the find: the tree as it was, the focus back on it.
  key(window, 'Escape');
  await rowsAre(session, 'the tree as before the find', topLevel);
  assert.equal(await findCount(session), '');
  await waitFor('the focus back on the tree', () => focused(session, '#main .tree'));

  // Ctrl+F goes to the field; a wildcard pattern matches whole names, whatever their case.
  key(window, 'ctrl+f');
  await waitFor('the find field to hold the focus', () => focused(session, '#find-input'));
  typeText(window, '*.BIN');
  await rowsAre(session, 'the one match of the pattern', ['zeta', 'zeta/none.bin']);
  await waitFor('the count of one', async () => (await findCount(session)) === '1 match');
  key(window, 'Return');
  await waitFor('Enter to hand the focus to the tree', () => focused(session, '#main .tree'));
});
