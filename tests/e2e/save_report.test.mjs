import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { click, key, launch, tempTree, typeText, waitFor, xdotool } from './harness.mjs';

const toastText = (session) => session.execute('return document.querySelector("#toasts .toast")?.textContent ?? null');

// The native save dialog, once it shows.
const saveDialog = () =>
  waitFor('the save dialog', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '^Save the report$').split('\n')[0] || false;
    } catch {
      return false;
    }
  });

test('Save report… asks where in the save dialog: a cancel writes nothing, a name ending .html writes the web page', async (t) => {
  const folders = tempTree({ 'L/a <&> b.txt': 'left', 'R/only.txt': 'right' });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  await waitFor('the rows', () => session.execute('return document.querySelectorAll("#main .tree-body .row").length === 2'));

  await click(session, window, await session.find('#save-report-btn'));
  key(await saveDialog(), 'Escape');
  await waitFor('the dialog to close', async () => {
    try {
      xdotool('search', '--onlyvisible', '--name', '^Save the report$');
      return false;
    } catch {
      return true;
    }
  });
  assert.equal(await toastText(session), null, 'a cancel is no failure');

  const target = folders.path('report.html');
  await click(session, window, await session.find('#save-report-btn'));
  const dialog = await saveDialog();
  // The name field holds the suggested name, selected: what is typed replaces it.
  key(dialog, 'ctrl+a');
  typeText(dialog, target);
  key(dialog, 'Return');
  await waitFor('the toast', async () => (await toastText(session)) === `Report saved to ${target}.`);
  assert.ok(existsSync(target));
  const page = readFileSync(target, 'utf8');
  assert.match(page, /^<!doctype html>/);
  assert.ok(page.includes(`<dd>${folders.path('L')}</dd>`), 'the left root in the header');
  assert.ok(page.includes('<td class="path">a &lt;&amp;&gt; b.txt</td>'), 'the name escaped');
  assert.ok(page.includes('<tr class="only-right"><td class="status">only right</td><td class="path">only.txt</td>'));
});
