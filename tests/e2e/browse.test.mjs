import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, openSync, truncateSync, utimesSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { click, clickAt, key, launch, tempTree, waitFor } from './harness.mjs';

const rowsScript =
  'return [...document.querySelectorAll("#main .tree-body .row")].map((r) => ({' +
  ' key: r.dataset.key ?? null, selected: r.classList.contains("selected"), cursor: r.classList.contains("cursor"),' +
  ' text: r.querySelector(".label").textContent, pill: r.querySelector(".status-pill")?.textContent ?? null }));';
const rows = (session) => session.execute(rowsScript);
const status = (session) => session.execute('return document.querySelector("#status").textContent');
const focusedIsTree = (session) =>
  session.execute('return document.activeElement === document.querySelector("#main .tree")');

function rowFinder(relPath) {
  return `#main .tree-body .row[data-key="${relPath}"]`;
}

test('compares the launch pair, then browses the tree with real keys, clicks and the item menu', async (t) => {
  const files = {
    'L/docs/inner.txt': 'left inner',
    'R/docs/inner.txt': 'right inner, longer',
    'L/docs/keep.txt': 'same',
    'R/docs/keep.txt': 'same',
    'L/same.txt': 'same',
    'R/same.txt': 'same',
    'R/new.txt': 'only on the right',
  };
  // Enough items only on the left to fill the window, so a row sits near its bottom edge.
  for (let i = 10; i < 50; i += 1) files[`L/file-${i}.txt`] = `left ${i}`;
  const folders = tempTree(files);
  t.after(() => folders.remove());

  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);

  // The comparison runs at once: rows and counts arrive.
  const first = await waitFor('the rows', async () => {
    const shown = await rows(session);
    return shown.length > 0 && shown;
  });
  assert.deepEqual(
    first.map((r) => r.key).sort(),
    ['docs', 'new.txt', ...Array.from({ length: 40 }, (_, i) => `file-${i + 10}.txt`)].sort(),
  );
  assert.equal(first.find((r) => r.key === 'docs').pill, '≠1 difference');
  assert.equal(first.find((r) => r.key === 'new.txt').pill, '▶Only right');
  const counts = await session.execute(
    'return [...document.querySelectorAll(".chips b")].map((b) => b.dataset.count + "=" + b.textContent)',
  );
  assert.deepEqual(counts, ['different=1', 'onlyLeft=40', 'onlyRight=1', 'same=2']);
  assert.equal(await status(session), '1 different · 40 only left · 1 only right · 2 same');
  assert.equal(await session.execute('return document.querySelector("#compare-btn").textContent'), 'Compare again');

  // Expand and collapse with the keyboard.
  await click(session, window, await session.find(`${rowFinder('docs')} .label`));
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));
  key(window, 'Right');
  await waitFor('docs to open', async () => (await rows(session)).some((r) => r.key === 'docs/inner.txt'));
  key(window, 'Down');
  await waitFor('the cursor on the child', async () => (await rows(session)).find((r) => r.cursor)?.key === 'docs/inner.txt');
  key(window, 'Left');
  await waitFor('the cursor back on the folder', async () => (await rows(session)).find((r) => r.cursor)?.key === 'docs');
  key(window, 'Left');
  await waitFor('docs to close', async () => !(await rows(session)).some((r) => r.key === 'docs/inner.txt'));

  // A range with Shift+click, then a toggle with Ctrl+click.
  const shown = await rows(session);
  const [a, , c, d] = shown.map((r) => r.key);
  await click(session, window, await session.find(`${rowFinder(a)} .label`));
  await click(session, window, await session.find(`${rowFinder(c)} .label`), { modifiers: ['shift'] });
  await waitFor('three selected', async () => (await status(session)).endsWith(' · 3 selected'));
  await click(session, window, await session.find(`${rowFinder(d)} .label`), { modifiers: ['ctrl'] });
  await waitFor('four selected', async () => (await status(session)).endsWith(' · 4 selected'));
  assert.deepEqual(
    (await rows(session)).filter((r) => r.selected).map((r) => r.key),
    shown.slice(0, 4).map((r) => r.key),
  );

  // A click into a right-hand cell makes the right the acting side.
  await click(session, window, await session.find(`${rowFinder(a)} .num.cell-right`));
  await waitFor('the right side', async () =>
    session.execute(
      'return document.querySelector(".segmented [data-side=right]").getAttribute("aria-checked") === "true"' +
        ' && document.querySelector("#delete-btn").textContent === "Delete right"' +
        ' && document.querySelector("#main .tree").classList.contains("side-right")',
    ),
  );

  // The item menu near the bottom right corner opens up and to the left and stays inside the window.
  const corner = await session.execute(
    'const body = document.querySelector("#main .tree-body").getBoundingClientRect();' +
      'return { x: body.right - 40, y: body.bottom - 10, width: window.innerWidth, height: window.innerHeight };',
  );
  clickAt(window, corner.x, corner.y, { button: 3 });
  const menu = await waitFor('the item menu', async () =>
    session.execute(
      'const m = document.querySelector("#item-menu"); if (m.hidden) return null;' +
        'const r = m.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom,' +
        ' focused: document.activeElement.dataset.action ?? null };',
    ),
  );
  assert.ok(menu.left >= 4 && menu.top >= 4, JSON.stringify(menu));
  assert.ok(menu.right <= corner.width - 4 && menu.bottom <= corner.height - 4, JSON.stringify({ menu, corner }));
  assert.ok(menu.right <= corner.x && menu.bottom <= corner.y, 'opens up and to the left of the pointer');
  assert.equal(menu.focused, 'reveal');
  key(window, 'Escape');
  await waitFor('the menu to close', () => session.execute('return document.querySelector("#item-menu").hidden'));
  assert.equal(await focusedIsTree(session), true);
});

test('the Stop button ends a long content comparison with "Comparison stopped."', async (t) => {
  const folders = tempTree({ 'L/keep.txt': 'x', 'R/keep.txt': 'x' });
  t.after(() => folders.remove());
  // Two identical sparse files of 64 GiB: they cost no disk, but reading them takes long.
  for (const side of ['L', 'R']) {
    const path = join(folders.path(side), 'huge.bin');
    closeSync(openSync(path, 'w'));
    truncateSync(path, 64 * 1024 ** 3);
    utimesSync(path, 1_700_000_000, 1_700_000_000);
  }

  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  await waitFor('the quick comparison', async () => (await status(session)).startsWith('No differences'));

  await session.execute(
    'const mode = document.querySelector("#mode-select"); mode.value = "content"; mode.dispatchEvent(new Event("change"));',
  );
  const button = await session.find('#compare-btn');
  await click(session, window, button);
  await waitFor('the Stop button', async () => (await session.text(button)) === 'Stop');
  await waitFor('a progress report', async () => (await status(session)).startsWith('Comparing… '));
  assert.equal(await session.execute('return document.querySelector("#left-input").disabled'), true);

  await click(session, window, button);
  const toast = await waitFor('the stop toast', () =>
    session.execute('return [...document.querySelectorAll("#toasts .toast")].map((t) => t.textContent).join("|")'),
  );
  assert.equal(toast, 'Comparison stopped.');
  await waitFor('the previous result', async () => (await session.text(button)) === 'Compare again');
  // The quick comparison is back, while the mode says content: the status line says it is the earlier one,
  // and that the content check of its two huge files, which the new comparison stopped, did not finish.
  assert.equal(
    await status(session),
    'The list shows the earlier folders — press Compare again to update it · No differences · 2 identical · Contents check stopped at 0 of 2',
  );
  assert.equal(await session.execute('return document.querySelector("#main").classList.contains("stale")'), true);
  assert.equal(await session.execute('return document.querySelector("#left-input").disabled'), false);
});

test('a folder of 20,000 files: the first page of 5000 rows renders (time printed, not asserted), and keys reach its last row', async (t) => {
  const folders = tempTree({ 'R/other.txt': 'r' });
  t.after(() => folders.remove());
  const big = join(folders.path('L'), 'big');
  mkdirSync(big, { recursive: true });
  const FILES = 20000;
  for (let i = 0; i < FILES; i += 1) closeSync(openSync(join(big, `file-${String(i).padStart(5, '0')}.dat`), 'w'));
  const note = openSync(join(folders.path('L'), 'note.txt'), 'w');
  writeSync(note, 'left');
  closeSync(note);

  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  await waitFor('the rows', async () => (await rows(session)).some((r) => r.key === 'big'));
  await click(session, window, await session.find(`${rowFinder('big')} .label`));
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));
  key(window, 'Right');
  const rowCountNow = async () =>
    Number(await session.execute('return document.querySelector("#main .tree").getAttribute("aria-rowcount")'));
  // Three root items (big, note.txt, other.txt), the first 5000 children and one paging row for the
  // 15,000 left out, plus the header row.
  const rowCount = await waitFor('5000 rows', async () => {
    const n = await rowCountNow();
    return n > 5000 && n;
  });
  assert.equal(rowCount, 1 + 3 + 5000 + 1);
  const timing = await waitFor('the paint time', () =>
    session.execute(
      'return window.__foldmatchLastPaintMs === undefined ? null :' +
        ' { inDocument: window.__foldmatchLastRenderMs, painted: window.__foldmatchLastPaintMs }',
    ),
  );
  console.log(
    `5000-row folder page: ${timing.inDocument.toFixed(1)} ms from the children answer to rows in the document, ` +
      `${timing.painted.toFixed(1)} ms to the next frame`,
  );
  // Only the rows in and near the viewport have elements.
  const drawn = (await rows(session)).length;
  assert.ok(drawn > 10 && drawn < 200, `${drawn} rows in the document`);

  // Scrolling far draws the rows the user lands on.
  await session.execute('document.querySelector("#main .tree-body").scrollTop = 2500 * 28;');
  const landed = await waitFor('rows at the new offset', () =>
    session.execute(
      'const r = document.querySelector("#main .tree-body").getBoundingClientRect();' +
        'const index = Number(document.elementFromPoint(r.left + 100, r.top + 5)?.closest(".row")?.dataset.index);' +
        'return Number.isInteger(index) && index;',
    ),
  );
  assert.ok(landed >= 2490 && landed <= 2510, `row ${landed} at the top of the viewport`);

  // End reaches the last row and brings the paging row into view, which loads the next page; each
  // End after that goes on, until the whole folder is there and no paging row is left.
  const pages = [rowCount];
  while (pages.at(-1) < 1 + 3 + FILES) {
    key(window, 'End');
    pages.push(await waitFor('the next page', async () => {
      const n = await rowCountNow();
      return n > pages.at(-1) && n;
    }));
  }
  assert.deepEqual(pages, [5005, 10005, 15005, 20004]);
  assert.equal(await session.execute('return document.querySelector("#main .row-more")'), null);
  key(window, 'End');
  await waitFor('the cursor at the end', async () =>
    session.execute('return document.querySelector("#main .row.cursor")?.dataset.key === "other.txt"'),
  );
  const end = await session.execute(
    'const body = document.querySelector("#main .tree-body").getBoundingClientRect();' +
      'const row = document.querySelector("#main .row.cursor").getBoundingClientRect();' +
      'return { inside: row.top >= body.top && row.bottom <= body.bottom + 0.5,' +
      ' index: document.querySelector("#main .row.cursor").getAttribute("aria-rowindex") };',
  );
  assert.deepEqual(end, { inside: true, index: String(1 + 3 + FILES) });

  // ↑ to the folder's last file, then PageUp to rows drawn only after the move.
  key(window, 'Up', 'Up');
  await waitFor('the cursor on the last file', async () =>
    session.execute('return document.querySelector("#main .row.cursor")?.dataset.key === "big/file-19999.dat"'),
  );
  key(window, 'Page_Up', 'Page_Up', 'Page_Up', 'Page_Up');
  const up = await waitFor('the cursor 60 rows above the last file', async () =>
    session.execute(
      'const c = document.querySelector("#main .row.cursor");' +
        ' return c && c.dataset.index === "19940" ? c.dataset.key : null',
    ),
  );
  assert.equal(up, 'big/file-19939.dat');
  key(window, 'Home');
  await waitFor('the cursor at the top', async () =>
    session.execute('return document.querySelector("#main .row.cursor")?.dataset.key === "big"'),
  );
  // A Shift range over rows most of which were never drawn.
  key(window, 'shift+End');
  await waitFor('everything selected', async () => (await status(session)).endsWith(' · 20,003 selected'));
});

test('a name spelled otherwise on each side shows both spellings', async (t) => {
  const composed = 'R\u00e9sum\u00e9.txt';
  const decomposed = 'Re\u0301sume\u0301.txt';
  const folders = tempTree({
    'L/README.TXT': 'one',
    'R/readme.txt': 'two, longer',
    [`L/${composed}`]: 'same',
    [`R/${decomposed}`]: 'same',
    'L/plain.txt': 'one',
    'R/plain.txt': 'two, longer',
  });
  t.after(() => folders.remove());
  const { session } = await launch(t, [folders.path('L'), folders.path('R')]);
  // Same items are filtered out by default: show them too.
  await waitFor('the rows', async () => (await rows(session)).length > 0);
  await session.execute('document.querySelector(\'.chips [data-filter="1"]\').click()');
  const spelled = await waitFor('both spelled rows', async () => {
    const found = await session.execute(
      'return [...document.querySelectorAll("#main .tree-body .row")].map((r) => ({ key: r.dataset.key, title: r.title,' +
        ' mark: r.querySelector(".spelling-mark")?.getAttribute("aria-label") ?? null }))',
    );
    return found.length === 3 && found;
  });
  const byKey = Object.fromEntries(spelled.map((r) => [r.key, r]));
  assert.deepEqual(byKey['README.TXT'], {
    key: 'README.TXT',
    title: 'README.TXT\nLeft: README.TXT\nRight: readme.txt',
    mark: 'Spelled otherwise on each side',
  });
  assert.equal(byKey[composed].mark, 'Spelled otherwise on each side');
  assert.match(byKey[composed].title, /another Unicode form$/);
  assert.deepEqual(byKey['plain.txt'], { key: 'plain.txt', title: 'plain.txt', mark: null });
});
