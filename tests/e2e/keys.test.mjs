import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, openSync, truncateSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import {
  BUILD,
  WINDOW_TITLE,
  click,
  findWindow,
  key,
  launch,
  running,
  sleep,
  tempTree,
  typeText,
  waitFor,
  xdotool,
} from './harness.mjs';

// The shown pop-up menus of the display (GTK maps each menu as a top-level window of type menu); the page's
// own item menu is part of the page and never one of them.
function shownMenus() {
  let ids;
  try {
    ids = xdotool('search', '--onlyvisible', '--maxdepth', '1', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];
  }
  return ids.filter((id) => {
    try {
      return /_NET_WM_WINDOW_TYPE_(POPUP_|DROPDOWN_)?MENU\b/.test(
        execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' }),
      );
    } catch {
      return false; // gone meanwhile
    }
  });
}

const itemMenuShown = (session) => session.execute('return !document.querySelector("#item-menu").hidden');
const focusedIsTree = (session) =>
  session.execute('return document.activeElement === document.querySelector("#main .tree")');

function comparedPair() {
  const folders = tempTree({ 'L/a.txt': 'left', 'R/a.txt': 'right side', 'L/b.txt': 'only left' });
  return folders;
}

test('the Menu key and Shift+F10 open only the item menu; one Escape closes it; text fields keep the web view menu', async (t) => {
  const folders = comparedPair();
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
  await waitFor('the rows', () => session.execute('return document.querySelectorAll("#main .tree-body .row").length === 2'));
  await click(session, window, await session.find('#main .tree-body .row[data-key="a.txt"] .label'));
  await waitFor('the tree to hold the focus', () => focusedIsTree(session));

  for (const menuKey of ['Menu', 'shift+F10']) {
    key(window, menuKey);
    await waitFor(`the item menu after ${menuKey}`, () => itemMenuShown(session));
    // A stray menu would be mapped by now: the page's menu shows after the key went through GTK.
    await sleep(300);
    assert.deepEqual(shownMenus(), [], `no other menu after ${menuKey}`);
    key(window, 'Escape');
    await waitFor(`one Escape to close the item menu after ${menuKey}`, async () => !(await itemMenuShown(session)));
    assert.equal(await focusedIsTree(session), true);
    assert.deepEqual(shownMenus(), []);
  }

  // In a text field the web view's own menu (cut, copy, paste) still opens.
  await click(session, window, await session.find('#ignore-input'), { button: 3 });
  await waitFor('the web view menu in the text field', () => shownMenus().length === 1);
  assert.equal(await itemMenuShown(session), false);
  key(window, 'Escape');
  await waitFor('the web view menu to close', () => shownMenus().length === 0);
});

for (const [closeKey, where] of [
  ['ctrl+q', 'the tree'],
  ['ctrl+w', 'a text field'],
]) {
  test(`${closeKey} with the focus in ${where} closes the window`, async (t) => {
    const folders = comparedPair();
    t.after(() => folders.remove());
    const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);
    await waitFor('the rows', () => session.execute('return document.querySelectorAll("#main .tree-body .row").length === 2'));
    if (where === 'the tree') {
      await click(session, window, await session.find('#main .tree-body .row[data-key="a.txt"] .label'));
      await waitFor('the tree to hold the focus', () => focusedIsTree(session));
    } else {
      await click(session, window, await session.find('#ignore-input'));
      await waitFor('the text field to hold the focus', () =>
        session.execute('return document.activeElement === document.querySelector("#ignore-input")'),
      );
    }
    key(window, closeKey);
    // Under automation the program outlives its window, waiting for the next session; on its own it
    // ends with the window (the same path as the close button).
    await waitFor('the window to close', () => {
      try {
        findWindow(WINDOW_TITLE);
        return false;
      } catch {
        return true;
      }
    }, 5000);
    assert.deepEqual(shownMenus(), []);
  });
}

test('SIGTERM ends the program within half a second while a long content comparison runs', async (t) => {
  const folders = tempTree({ 'L/keep.txt': 'x', 'R/keep.txt': 'x' });
  t.after(() => folders.remove());
  // Two identical sparse files of 64 GiB: they cost no disk, but reading them takes long.
  for (const side of ['L', 'R']) {
    const path = join(folders.path(side), 'huge.bin');
    closeSync(openSync(path, 'w'));
    truncateSync(path, 64 * 1024 ** 3);
    utimesSync(path, 1_700_000_000, 1_700_000_000);
  }
  // GTK's orderly shutdown hands the clipboard to the clipboard manager and waits for it (up to 10 s):
  // a manager that never answers, and text of the program's on the clipboard, make that wait show.
  const manager = spawn(join(BUILD, 'tests/e2e/hung_clipboard_manager'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => manager.kill('SIGKILL'));
  await new Promise((resolve, reject) => {
    manager.stdout.once('data', resolve);
    manager.once('exit', (code) => reject(new Error(`the clipboard manager stopped with ${code}`)));
  });

  const { session, window, pid } = await launch(t, [folders.path('L'), folders.path('R')]);
  const status = () => session.execute('return document.querySelector("#status").textContent');
  await waitFor('the quick comparison', async () => (await status()).startsWith('No differences'));
  await click(session, window, await session.find('#ignore-input'));
  typeText(window, '*.part');
  key(window, 'ctrl+a', 'ctrl+c');
  await waitFor('the text on the clipboard', () => {
    try {
      return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 2000 }) === '*.part';
    } catch {
      return false;
    }
  });

  await session.execute(
    'const mode = document.querySelector("#mode-select"); mode.value = "content"; mode.dispatchEvent(new Event("change"));',
  );
  await click(session, window, await session.find('#compare-btn'));
  await waitFor('a progress report', async () => (await status()).startsWith('Comparing… '));

  const start = performance.now();
  process.kill(pid, 'SIGTERM');
  while (running(pid) && performance.now() - start < 15000) await sleep(5);
  const elapsed = performance.now() - start;
  console.log(`SIGTERM during a content comparison: the program ended after ${elapsed.toFixed(0)} ms`);
  assert.equal(running(pid), false);
  assert.ok(elapsed < 500, `ended after ${elapsed.toFixed(0)} ms`);
});
