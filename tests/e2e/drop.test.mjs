import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { BUILD, findWindow, launch, sleep, tempTree, waitFor, windowGeometry, xdotool } from './harness.mjs';

// The drag source window with `paths`, placed at `at` (screen pixels), once it is shown.
async function dragSource(t, paths, at) {
  const proc = spawn(join(BUILD, 'tests/e2e/drag_source'), paths, { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => proc.kill('SIGKILL'));
  const lines = createInterface({ input: proc.stdout });
  await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`drag_source ended with ${code}`)));
  });
  const window = await waitFor('the drag source window', () => findWindow('foldmatch drag source'));
  xdotool('windowmove', '--sync', window, String(at.x), String(at.y));
  xdotool('windowraise', window);
  return window;
}

// Presses the mouse on `from`, moves it in steps to `to` (both screen pixels) and lets go there.
async function dragAndDrop(from, to) {
  xdotool('mousemove', '--sync', String(from.x), String(from.y));
  xdotool('mousedown', '1');
  const steps = 20;
  for (let i = 1; i <= steps; i += 1) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    xdotool('mousemove', String(x), String(y));
    await sleep(30);
  }
  await sleep(200);
  xdotool('mouseup', '1');
}

const value = (session, id) => session.execute(`return document.querySelector("#${id}").value`);

test('dropping two folders from another window fills both fields and compares at once', async (t) => {
  const folders = tempTree({ 'L/a.txt': 'left', 'R/a.txt': 'right, longer', 'R/b.txt': 'only right' });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, []);
  await waitFor('the start view', () => session.execute('return document.querySelector("#main .start") !== null'));

  const main = windowGeometry(window);
  const source = await dragSource(t, [folders.path('L'), folders.path('R')], { x: main.x + 900, y: main.y + 500 });
  const from = windowGeometry(source);
  // Over the tree area, which is no side: two folders go left and right whatever the point.
  await dragAndDrop(
    { x: from.x + from.width / 2, y: from.y + from.height / 2 },
    { x: main.x + 400, y: main.y + 400 },
  );

  await waitFor('the dropped paths', async () => (await value(session, 'left-input')) === folders.path('L'));
  assert.equal(await value(session, 'right-input'), folders.path('R'));
  await waitFor('the comparison', async () =>
    session.execute('return document.querySelector("#status").textContent === "1 different · 0 only left · 1 only right · 0 same"'),
  );
  assert.equal(
    await session.execute('return document.querySelectorAll(".path-field.drop-target").length'),
    0,
    'the highlight is gone after the drop',
  );
});

test('one folder dropped on the right field goes to the right; the field is highlighted while over it', async (t) => {
  const folders = tempTree({ 'R/x.txt': 'x' });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, []);
  await waitFor('the start view', () => session.execute('return document.querySelector("#main .start") !== null'));

  const main = windowGeometry(window);
  const field = await session.execute(
    'const r = document.querySelector("#right-input").getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };',
  );
  const source = await dragSource(t, [folders.path('R')], { x: main.x + 900, y: main.y + 500 });
  const from = windowGeometry(source);
  const to = { x: Math.round(main.x + field.x), y: Math.round(main.y + field.y) };

  xdotool('mousemove', '--sync', String(from.x + from.width / 2), String(from.y + from.height / 2));
  xdotool('mousedown', '1');
  for (let i = 1; i <= 20; i += 1) {
    xdotool('mousemove', String(Math.round(from.x + ((to.x - from.x) * i) / 20)), String(Math.round(from.y + ((to.y - from.y) * i) / 20)));
    await sleep(30);
  }
  const marked = await waitFor('the right field highlighted', async () => {
    const sides = await session.execute(
      'return [...document.querySelectorAll(".path-field.drop-target")].map((f) => f.dataset.side)',
    );
    return sides.length > 0 && sides;
  });
  assert.deepEqual(marked, ['right']);
  xdotool('mouseup', '1');

  await waitFor('the dropped path', async () => (await value(session, 'right-input')) === folders.path('R'));
  assert.equal(await value(session, 'left-input'), '');
  // One folder alone compares nothing: the start pane shows it.
  await waitFor('the right pane naming the folder', () =>
    session.execute(
      'return document.querySelector("#main .start-pane[data-pick=right] small")?.textContent === arguments[0]',
      folders.path('R'),
    ),
  );
});
