import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, key, launch, tempTree, waitFor } from './harness.mjs';

const rowKeys = (session) =>
  session.execute('return [...document.querySelectorAll("#main .tree-body .row[data-key]")].map((r) => r.dataset.key)');
const toastTexts = (session) =>
  session.execute(
    'return [...document.querySelectorAll("#toasts .toast")].map((t) => (t.querySelector(".toast-text") ?? t).textContent)',
  );
const focusedIsTree = (session) =>
  session.execute('return document.activeElement === document.querySelector("#main .tree")');

// What the dialog shows once the plan for its options has arrived (its summary no longer says it is
// being worked out).
async function shownPlan(session) {
  return waitFor('the plan', async () => {
    const shown = await session.execute(
      'const d = document.querySelector("#sync-dialog");' +
        'return { open: d.open, summary: document.querySelector("#sync-summary").textContent,' +
        ' rows: [...document.querySelectorAll("#sync-list li")].map((li) => li.textContent),' +
        ' okDisabled: document.querySelector("#sync-ok").disabled };',
    );
    return shown.open && shown.summary !== '' && !shown.summary.startsWith('Working out') ? shown : null;
  });
}

test('Synchronize… from the left with the mirror: the plan shows, the run makes the sides the same, the Trash keeps what it replaced', async (t) => {
  const folders = tempTree({
    'L/docs/changed.txt': 'the newer, longer text',
    'R/docs/changed.txt': 'old text',
    'L/docs/same.txt': 'identical',
    'R/docs/same.txt': 'identical',
    'L/new.txt': 'only on the left',
    'R/extra.txt': 'only on the right',
  });
  t.after(() => folders.remove());
  const run = await launch(t, [folders.path('L'), folders.path('R')]);
  const { session, window } = run;
  await waitFor('the rows', async () => (await rowKeys(session)).length === 3);

  // One row selected (a click on the first) still synchronizes the two folders: only several chosen rows
  // narrow the scope.
  const first = (await rowKeys(session))[0];
  await click(session, window, await session.find(`#main .tree-body .row[data-key="${first}"] .label`));
  await waitFor('one row selected', () =>
    session.execute('return document.querySelectorAll("#main .tree-body .row.selected").length === 1'),
  );
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));

  // Ctrl+S in the tree opens the dialog, with the acting side (left) as the source.
  key(window, 'ctrl+s');
  const plan = await shownPlan(session);
  assert.equal(await session.execute('return document.querySelector("#sync-title").textContent'), 'Synchronize the two folders');
  assert.equal(
    await session.execute('return document.querySelector("#sync-dialog input[name=sync-from]:checked").value'),
    'left',
  );
  assert.equal(
    await session.execute('return document.activeElement === document.querySelector("#sync-dialog input[value=left]")'),
    true,
  );
  assert.equal(
    await session.execute('return document.querySelector("#sync-mirror-label").textContent'),
    'Also move items that exist only on the right to the Trash',
  );
  assert.match(plan.summary, /^1 to copy · 1 to replace · \d+ B to write · 1 identical left alone$/);
  assert.deepEqual([...plan.rows].sort(), ['Copy left → rightnew.txt', 'Replace left → rightdocs/changed.txt']);
  assert.equal(plan.okDisabled, false);
  assert.equal(
    await session.execute('return document.querySelector("#sync-note").textContent'),
    'Replaced and removed items go to the Trash.',
  );
  // Nothing changes while the dialog shows a plan.
  assert.equal(readFileSync(folders.path('R/docs/changed.txt'), 'utf8'), 'old text');

  // A real click on the mirror asks for a new plan, which now also moves the right-only file.
  await click(session, window, await session.find('#sync-mirror'));
  const mirrored = await waitFor('the plan with the mirror', async () => {
    const shown = await shownPlan(session);
    return shown.summary.includes('to the Trash') ? shown : null;
  });
  assert.match(mirrored.summary, /^1 to copy · 1 to replace · 1 to the Trash · \d+ B to write · 1 identical left alone$/);
  assert.deepEqual([...mirrored.rows].sort(), ['Copy left → rightnew.txt', 'Move to Trash from the rightextra.txt', 'Replace left → rightdocs/changed.txt']);

  await click(session, window, await session.find('#sync-ok'));
  await waitFor('the success toast', async () =>
    (await toastTexts(session)).includes('Synchronized: 1 copied, 1 replaced, 1 moved to the Trash.'),
  );
  assert.equal(await session.execute('return document.querySelector("#sync-dialog").open'), false);

  // The tree is refreshed as after a copy: the two sides are now the same.
  await waitFor('the folders to match', () =>
    session.execute('return document.querySelector("#main .empty h2")?.textContent === "The folders match"'),
  );
  assert.equal(readFileSync(folders.path('R/docs/changed.txt'), 'utf8'), 'the newer, longer text');
  assert.equal(readFileSync(folders.path('R/new.txt'), 'utf8'), 'only on the left');
  assert.equal(existsSync(folders.path('R/extra.txt')), false);
  assert.equal(readFileSync(folders.path('R/docs/same.txt'), 'utf8'), 'identical');
  // What the run replaced or removed is kept in the Trash.
  assert.equal(readFileSync(join(run.trash, 'changed.txt'), 'utf8'), 'old text');
  assert.equal(readFileSync(join(run.trash, 'extra.txt'), 'utf8'), 'only on the right');
  assert.equal(existsSync(join(run.trash, 'same.txt')), false, 'an identical file is left alone');
  assert.equal(await session.execute('return document.querySelector("#compare-btn").textContent'), 'Compare again');
});
