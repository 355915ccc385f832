import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, key, launch, tempTree, waitFor } from './harness.mjs';

const focusedIsTree = (session) =>
  session.execute('return document.activeElement === document.querySelector("#main .tree")');
const cursorKey = (session) =>
  session.execute('const row = document.querySelector("#main .tree-body .row.cursor"); return row ? row.dataset.key : null');

test('End reaches the last of 12,000 files in one press, its row in view', async (t) => {
  const folders = tempTree({ R: null });
  t.after(() => folders.remove());
  const many = folders.path('many');
  mkdirSync(many);
  for (let i = 0; i < 12_000; i += 1) {
    const path = join(many, `f${String(i).padStart(5, '0')}.txt`);
    writeFileSync(path, '');
    utimesSync(path, 1_700_000_000, 1_700_000_000);
  }
  const { session, window } = await launch(t, [many, folders.path('R')]);
  // The first page of 5,000 files and the paging row after it; only rows near the view are drawn.
  await waitFor('the first page', () =>
    session.execute('return document.querySelector("#main .tree")?.getAttribute("aria-rowcount") === "5002"'),
  );
  await click(session, window, await session.find('#main .tree-body .row[data-key="f00000.txt"] .label'));
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));
  key(window, 'End');
  await waitFor('the cursor on the last file', async () => (await cursorKey(session)) === 'f11999.txt', 20000);
  const inView = await session.execute(`
    const body = document.querySelector("#main .tree-body").getBoundingClientRect();
    const row = document.querySelector("#main .tree-body .row.cursor").getBoundingClientRect();
    return row.top >= body.top - 1 && row.bottom <= body.bottom + 1;`);
  assert.equal(inView, true);
  assert.equal(await session.execute('return document.querySelector("#main .row-more")'), null);
});

test('F1 opens the help with the keys; the item menu marks the item its keys are on', async (t) => {
  const folders = tempTree({ 'L/a.txt': 'left', 'R/a.txt': 'right side', 'R/only.txt': 'right' });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  await waitFor('the rows', () => session.execute('return document.querySelectorAll("#main .tree-body .row").length === 2'));
  await click(session, window, await session.find('#main .tree-body .row[data-key="only.txt"] .label'));
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));
  // A right-only file chosen while the left acts: the status line says what to press.
  await waitFor('the side hint', () =>
    session.execute('return document.querySelector("#status").textContent.startsWith("Nothing selected exists on the left — Ctrl+→ acts on the right")'),
  );

  key(window, 'F1');
  await waitFor('the help', () => session.execute('return document.querySelector("#help-dialog").open'));
  const lines = await session.execute('return document.querySelectorAll("#help-body .help-keys tr").length');
  assert.ok(lines > 25, `${lines} key lines`);
  key(window, 'Escape');
  await waitFor('the help to close', async () => !(await session.execute('return document.querySelector("#help-dialog").open')));
  await waitFor('the focus back on the tree', () => focusedIsTree(session));

  key(window, 'Menu');
  await waitFor('the item menu', () => session.execute('return !document.querySelector("#item-menu").hidden'));
  key(window, 'Down');
  const marks = await session.execute(`
    const items = [...document.querySelectorAll("#item-menu [role=menuitem]:not(:disabled)")];
    return items.map((item) => [item.dataset.action, item.classList.contains("current"), getComputedStyle(item).backgroundColor]);`);
  const current = marks.filter(([, isCurrent]) => isCurrent);
  assert.equal(current.length, 1, JSON.stringify(marks));
  const others = marks.filter(([, isCurrent]) => !isCurrent).map(([, , background]) => background);
  assert.ok(others.every((background) => background !== current[0][2]), JSON.stringify(marks));
});
