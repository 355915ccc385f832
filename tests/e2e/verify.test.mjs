import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, tempTree, waitFor } from './harness.mjs';

const status = (session) => session.execute('return document.querySelector("#status").textContent');
const pills = (session) =>
  session.execute(
    'return Object.fromEntries([...document.querySelectorAll("#main .tree-body .row")].map((r) =>' +
      ' [r.dataset.key, r.querySelector(".status-pill")?.textContent ?? null]))',
  );

test('after a quick comparison the contents are checked: a same-size, same-time edit turns different', async (t) => {
  // Every file has the one time tempTree gives it: the quick comparison calls the edited pair the same.
  const folders = tempTree({
    'L/edited.txt': 'version A',
    'R/edited.txt': 'version B',
    'L/same.txt': 'same',
    'R/same.txt': 'same',
    'L/docs/inner.txt': 'inner A',
    'R/docs/inner.txt': 'inner B',
    'L/only-left.txt': 'l',
  });
  t.after(() => folders.remove());
  const { session } = await launch(t, [folders.path('L'), folders.path('R')]);

  const done = await waitFor('the check to end', async () => {
    const text = await status(session);
    return text.includes('Contents checked') && text;
  });
  assert.match(done, /Contents checked: 2 more different/);
  // The rows follow: the edited file and the folder holding the other edit now show as different.
  const shown = await waitFor('the rows to turn different', async () => {
    const rows = await pills(session);
    return rows['edited.txt'] === '≠Different' && rows;
  });
  assert.equal(shown['docs'], '≠1 difference');
  assert.equal(shown['only-left.txt'], '◀Only left');
  const counts = await session.execute(
    'return [...document.querySelectorAll(".chips b")].map((b) => b.dataset.count + "=" + b.textContent)',
  );
  assert.deepEqual(counts, ['different=2', 'onlyLeft=1', 'onlyRight=0', 'same=1']);
});
