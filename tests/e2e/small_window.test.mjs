import { test } from 'node:test';
import assert from 'node:assert/strict';
import { click, key, launch, tempTree, typeText, waitFor, windowGeometry, xdotool } from './harness.mjs';

// The program with the launch pair, once the comparison's rows are shown.
async function launchCompared(t, args) {
  const run = await launch(t, args);
  await waitFor('the rows', () => run.session.execute('return document.querySelectorAll("#main .tree-body .row").length > 0'));
  return run;
}

const status = (session) => session.execute('return document.querySelector("#status").textContent');
const rowKeys = (session) =>
  session.execute('return [...document.querySelectorAll("#main .tree-body .row[data-key]")].map((r) => r.dataset.key)');
const dimmed = (session) =>
  session.execute(
    'return document.querySelector("#main").classList.contains("stale") && Number(getComputedStyle(document.querySelector("#main .tree")).opacity) < 1',
  );

test('while the fields differ from the comparison shown the tree is dimmed; Enter in the ignore field compares again', async (t) => {
  const folders = tempTree({
    'L/a.txt': 'left',
    'L/b.log': 'left log',
    'R/a.txt': 'right!',
    'R2/a.txt': 'left',
    'R2/c.txt': 'only in R2',
    'R2/b.log': 'another log',
  });
  t.after(() => folders.remove());
  const { session, window } = await launchCompared(t, [folders.path('L'), folders.path('R')]);
  assert.deepEqual((await rowKeys(session)).sort(), ['a.txt', 'b.log']);
  assert.equal(await dimmed(session), false);
  const before = await status(session);
  assert.equal(before, '1 different · 1 only left · 0 only right · 0 same');

  // Typing another right folder leaves the earlier tree in place, dimmed, and the status line says so.
  await click(session, window, await session.find('#right-input'));
  key(window, 'ctrl+a');
  typeText(window, folders.path('R2'));
  // The page takes typed keys in its own time; a click before they are all in would take them elsewhere.
  const typed = (selector, text) =>
    waitFor(`${selector} to hold ${text}`, async () => (await session.execute(`return document.querySelector("${selector}").value`)) === text);
  await typed('#right-input', folders.path('R2'));
  await waitFor('the dimmed tree', () => dimmed(session));
  assert.equal(await status(session), `The list shows the earlier folders — press Compare again to update it · ${before}`);
  // The hint names the button as it reads.
  assert.equal(await session.execute('return document.querySelector("#compare-btn").textContent'), 'Compare again');
  assert.deepEqual((await rowKeys(session)).sort(), ['a.txt', 'b.log']);

  // Enter in the ignore field compares the fields as they are now.
  await click(session, window, await session.find('#ignore-input'));
  typeText(window, '*.log');
  await typed('#ignore-input', '*.log');
  key(window, 'Return');
  await waitFor('the new comparison', async () => JSON.stringify((await rowKeys(session)).sort()) === '["c.txt"]');
  assert.equal(await dimmed(session), false);
  assert.equal(
    await status(session),
    'Nothing selected exists on the left — Ctrl+→ acts on the right · 0 different · 0 only left · 1 only right · 1 same',
  );
  const counts = await session.execute(
    'return [...document.querySelectorAll(".chips b")].map((b) => b.dataset.count + "=" + b.textContent)',
  );
  assert.deepEqual(counts, ['different=0', 'onlyLeft=0', 'onlyRight=1', 'same=1']);
});

test('at the smallest window size everything stays in view: two toolbar rows, six columns, path ends, cut names, tooltips', async (t) => {
  const deep = 'projects/customer-archive-2026/release-candidates/build-output-with-a-long-name';
  const longName = 'quarterly-figures-for-the-board-meeting-with-every-region-and-every-product-final.docx';
  const files = { [`${deep}/L/${longName}`]: 'left', [`${deep}/R/${longName}`]: 'right!' };
  for (let i = 0; i < 20; i += 1) files[`${deep}/L/file-${i}.txt`] = `left ${i}`;
  files[`${deep}/L/docs/inner.txt`] = 'a';
  files[`${deep}/R/docs/inner.txt`] = 'bb';
  const folders = tempTree(files);
  t.after(() => folders.remove());
  const left = folders.path(`${deep}/L`);
  const { session, window } = await launchCompared(t, [left, folders.path(`${deep}/R`)]);

  xdotool('windowsize', window, '900', '500');
  await waitFor('the smallest size', async () =>
    (await session.execute('return innerWidth + "x" + innerHeight')) === '900x500',
  );

  const layout = JSON.parse(
    await session.execute(`
      const box = (e) => e.getBoundingClientRect();
      const shown = (e) => box(e).width > 0;
      // Rows of elements: their vertical centres, items of one row lying within a few pixels.
      const tops = (list) => list.filter(shown).map((e) => (box(e).top + box(e).bottom) / 2).sort((a, b) => a - b)
        .filter((y, i, all) => i === 0 || y - all[i - 1] > 6);
      const toolbar = document.querySelector(".toolbar");
      const items = [...toolbar.querySelectorAll(".chips > *, .sep, .segmented, .toolbar > .btn, .ignore, #report-btn")];
      const body = document.querySelector(".tree-body");
      const label = [...document.querySelectorAll(".tree-body .row")].find((r) => r.dataset.key.endsWith(".docx")).querySelector(".label");
      const head = label.querySelector(".head"), tail = label.querySelector(".tail");
      const input = document.querySelector("#left-input");
      return JSON.stringify({
        toolbarRows: tops(items).length,
        chipRows: tops([...document.querySelectorAll(".chips > .chip")]).length,
        outside: [...document.querySelectorAll(".topbar *, .toolbar *")].filter(shown)
          .filter((e) => box(e).right > innerWidth + 0.5 || box(e).left < -0.5).map((e) => e.id || e.className),
        compareTop: tops([document.querySelector("#compare-btn"), input]).length,
        columns: [...document.querySelectorAll(".row.head > *")].map((c) => box(c).right <= box(body).left + body.clientWidth),
        sideways: body.scrollWidth - body.clientWidth,
        head: [head.scrollWidth > head.clientWidth, box(head).right <= box(tail).left + 0.5],
        tail: [tail.textContent, box(tail).right <= box(label.parentElement).right + 0.5],
        // The tooltip text: the title, or held back by the page while the pointer rests on the field.
        path: [input.title || input.dataset.tip, input.scrollLeft > 0 && input.scrollLeft + input.clientWidth >= input.scrollWidth - 1],
      });
    `),
  );
  assert.deepEqual(layout, {
    toolbarRows: 2,
    chipRows: 1,
    outside: [],
    compareTop: 1,
    columns: [true, true, true, true, true, true],
    sideways: 0,
    head: [true, true],
    tail: ['inal.docx', true],
    path: [left, true],
  });

  // A tooltip at the window's bottom edge, which the desktop would draw below the window, stays inside.
  const statusRect = await session.rect(await session.find('#status'));
  const origin = windowGeometry(window);
  xdotool('mousemove', '--sync', String(Math.round(origin.x + statusRect.x + 40)), String(Math.round(origin.y + statusRect.y + statusRect.height / 2)));
  const tip = JSON.parse(
    await waitFor('the tooltip', () =>
      session.execute(
        'const t = document.querySelector(".tooltip"); if (!t || t.hidden) return null;' +
          'const r = t.getBoundingClientRect();' +
          'return JSON.stringify({ text: t.textContent, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight })',
      ),
    ),
  );
  assert.equal(tip.inside, true);
  assert.match(tip.text, new RegExp(`^Left: ${left.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\nRight: `));
});
