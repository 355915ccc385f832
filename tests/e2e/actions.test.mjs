import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { click, key, launch, running, tempTree, waitFor } from './harness.mjs';

const MANY = 100_000;

const STANDIN = fileURLToPath(new URL('../support/file_manager_standin.py', import.meta.url));

// The file manager's bus service, played by the stand-in on a private session bus; the returned
// environment reaches it, and `calls()` lists what it was asked, one line per call.
async function fileManager(t) {
  const calls = join(mkdtempSync(join(tmpdir(), 'foldmatch-fm-')), 'calls');
  writeFileSync(calls, '');
  const proc = spawn('dbus-run-session', ['--', STANDIN, 'answer', calls], {
    stdio: ['pipe', 'pipe', 'inherit'],
    detached: true,
  });
  t.after(() => {
    try {
      process.kill(-proc.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    rmSync(dirname(calls), { recursive: true, force: true });
  });
  const address = await new Promise((resolve, reject) => {
    createInterface({ input: proc.stdout }).once('line', resolve);
    proc.once('exit', (code) => reject(new Error(`the stand-in ended with ${code}`)));
  });
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    calls: () => readFileSync(calls, 'utf8').split('\n').filter(Boolean).map((line) => line.split('\t').slice(0, 2)),
  };
}

const rowKeys = (session) =>
  session.execute('return [...document.querySelectorAll("#main .tree-body .row[data-key]")].map((r) => r.dataset.key)');
const toastTexts = (session) =>
  session.execute(
    'return [...document.querySelectorAll("#toasts .toast")].map((t) => (t.querySelector(".toast-text") ?? t).textContent)',
  );
const dialogOpen = (session) => session.execute('return document.querySelector("#confirm-dialog").open');

async function compared(t, files, extraEnv = {}) {
  const folders = tempTree(files);
  t.after(() => folders.remove());
  const run = await launch(t, [folders.path('L'), folders.path('R')], extraEnv);
  await waitFor('the rows', async () => (await rowKeys(run.session)).length > 0);
  return { ...run, folders };
}

// A real click on a row's name: selects it alone, makes it the cursor and gives the tree the focus.
async function selectRow({ session, window }, relPath) {
  await click(session, window, await session.find(`#main .tree-body .row[data-key="${relPath}"] .label`));
  await waitFor(`${relPath} selected`, () =>
    session.execute(
      'const row = document.querySelector(`#main .tree-body .row[data-key="${arguments[0]}"]`);' +
        'return row?.classList.contains("cursor") && document.activeElement === document.querySelector("#main .tree");',
      relPath,
    ),
  );
}

async function openDialog(run, keys) {
  key(run.window, keys);
  await waitFor('the confirmation', () => dialogOpen(run.session));
  return run.session.execute(
    'return { title: document.querySelector("#confirm-title").textContent,' +
      ' list: [...document.querySelectorAll("#confirm-list li")].map((li) => li.textContent),' +
      ' ok: document.querySelector("#confirm-ok").textContent,' +
      ' focused: document.activeElement.value ?? null };',
  );
}

function clipboard(type) {
  return execFileSync('xclip', ['-selection', 'clipboard', ...(type ? ['-t', type] : []), '-o'], { encoding: 'utf8' });
}

test('F6 copies a folder only on the left to the right; the tree refreshes and says "1 item copied to the right."', async (t) => {
  const run = await compared(t, {
    'L/docs/a.txt': 'alpha',
    'L/docs/sub/b.txt': 'beta',
    'L/keep.txt': 'left',
    'R/keep.txt': 'right, longer',
  });
  await selectRow(run, 'docs');
  const question = await openDialog(run, 'F6');
  assert.deepEqual(question, {
    title: 'Copy 1 item from left to right?',
    list: ['docs'],
    ok: 'Copy to right',
    focused: 'cancel',
  });
  await click(run.session, run.window, await run.session.find('#confirm-ok'));

  await waitFor('the success toast', async () => (await toastTexts(run.session)).includes('1 item copied to the right.'));
  assert.equal(readFileSync(run.folders.path('R/docs/a.txt'), 'utf8'), 'alpha');
  assert.equal(readFileSync(run.folders.path('R/docs/sub/b.txt'), 'utf8'), 'beta');
  // Now the same on both sides, the folder leaves the differences shown.
  await waitFor('the refreshed tree', async () => !(await rowKeys(run.session)).includes('docs'));
  assert.deepEqual(await rowKeys(run.session), ['keep.txt']);
  assert.equal(await run.session.execute('return document.querySelector("#compare-btn").textContent'), 'Compare again');
});

test('Undo in the toast of a copy takes it back: the copied folder goes to the Trash, the replaced file returns, the tree is as before', async (t) => {
  const run = await compared(t, {
    'L/docs/a.txt': 'alpha',
    'L/docs/sub/b.txt': 'beta',
    'L/keep.txt': 'left',
    'R/keep.txt': 'right, longer',
  });
  const before = await rowKeys(run.session);
  await selectRow(run, 'docs');
  // Both the one-sided folder and the different file go across: one is made, the other replaced.
  key(run.window, 'ctrl+a');
  await openDialog(run, 'F6');
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  await waitFor('the success toast', async () => (await toastTexts(run.session)).some((text) => text.startsWith('2 items copied')));
  assert.equal(readFileSync(run.folders.path('R/keep.txt'), 'utf8'), 'left');
  await waitFor('the refreshed tree', async () => (await rowKeys(run.session)).length === 0);

  await click(run.session, run.window, await run.session.find('#toasts .toast-btn'));
  await waitFor('the undo toast', async () =>
    (await toastTexts(run.session)).some((text) => text.startsWith('Undid the copy')),
  );
  assert.equal(existsSync(run.folders.path('R/docs')), false);
  assert.equal(readFileSync(run.folders.path('R/keep.txt'), 'utf8'), 'right, longer');
  assert.deepEqual(readdirSync(run.folders.path('R')), ['keep.txt']);
  assert.equal(readFileSync(join(run.trash, 'docs/a.txt'), 'utf8'), 'alpha');
  await waitFor('the tree as before the copy', async () =>
    JSON.stringify(await rowKeys(run.session)) === JSON.stringify(before),
  );
});

test('Delete moves a file to the Trash, where the file manager finds it', async (t) => {
  const run = await compared(t, { 'L/old.txt': 'old', 'L/keep.txt': 'x', 'R/keep.txt': 'y, longer' });
  await selectRow(run, 'old.txt');
  const question = await openDialog(run, 'Delete');
  assert.deepEqual(question, {
    title: 'Move 1 item on the left to the Trash?',
    list: ['old.txt'],
    ok: 'Move to Trash',
    focused: 'cancel',
  });
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  await waitFor('the success toast', async () =>
    (await toastTexts(run.session)).includes('1 item moved to the Trash on the left.'),
  );
  assert.equal(existsSync(run.folders.path('L/old.txt')), false);
  assert.equal(readFileSync(join(run.trash, 'old.txt'), 'utf8'), 'old');
  await waitFor('the refreshed tree', async () => !(await rowKeys(run.session)).includes('old.txt'));
});

test('Enter in the delete dialog cancels: nothing is deleted', async (t) => {
  const run = await compared(t, { 'L/precious.txt': 'keep me', 'R/other.txt': 'x' });
  await selectRow(run, 'precious.txt');
  const question = await openDialog(run, 'shift+Delete');
  assert.equal(question.title, 'Delete 1 item on the left permanently?');
  assert.equal(question.focused, 'cancel');
  key(run.window, 'Return');
  await waitFor('the dialog to close', async () => !(await dialogOpen(run.session)));
  await waitFor('the tree to have the focus back', () =>
    run.session.execute('return document.activeElement === document.querySelector("#main .tree")'),
  );
  assert.equal(readFileSync(run.folders.path('L/precious.txt'), 'utf8'), 'keep me');
  assert.deepEqual(await toastTexts(run.session), []);
  assert.deepEqual((await rowKeys(run.session)).sort(), ['other.txt', 'precious.txt']);
});

test('Copy report puts the table on the clipboard, read back with xclip', async (t) => {
  const run = await compared(t, {
    'L/a.txt': 'one',
    'R/a.txt': 'one, longer',
    'L/b.txt': 'only left',
    'R/c.txt': 'only right',
  });
  await click(run.session, run.window, await run.session.find('#report-btn'));
  await waitFor('the report toast', async () =>
    (await toastTexts(run.session)).includes('Report with 3 rows copied — paste it into a spreadsheet or a ticket.'),
  );
  const lines = clipboard().trimEnd().split('\n');
  assert.equal(lines[0], 'Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified');
  assert.deepEqual(
    lines.slice(1).map((line) => line.split('\t').slice(0, 3)).sort((a, b) => a[1].localeCompare(b[1])),
    [
      ['different', 'a.txt', '3'],
      ['only left', 'b.txt', '9'],
      ['only right', 'c.txt', ''],
    ],
  );
});

test('a report of 100,000 rows pastes in another program within 2 s, and the window keeps answering', async (t) => {
  // Empty files only on the left: quick to make and to compare, and each one a row of the report.
  const ROWS = 100_000;
  const folders = tempTree({ R: null });
  t.after(() => folders.remove());
  const left = folders.path('L');
  mkdirSync(left);
  const names = Array.from({ length: ROWS }, (_, i) => `f${String(i).padStart(6, '0')}.txt`);
  for (const name of names) closeSync(openSync(join(left, name), 'w'));
  const run = { ...(await launch(t, [left, folders.path('R')])), folders };
  await waitFor('the rows', async () => (await rowKeys(run.session)).length > 0, 60000);

  await click(run.session, run.window, await run.session.find('#report-btn'));
  await waitFor(
    'the report toast',
    async () =>
      (await toastTexts(run.session)).includes('Report with 100,000 rows copied — paste it into a spreadsheet or a ticket.'),
    30000,
  );
  // Far above X11's request size, so it goes over the incremental transfer, as a clipboard manager
  // would fetch it at once.
  const pasted = execFileSync('xclip', ['-selection', 'clipboard', '-o'], {
    encoding: 'utf8',
    timeout: 2000,
    maxBuffer: 256 * 1024 ** 2,
  });
  const lines = pasted.trimEnd().split('\n');
  assert.equal(lines[0], 'Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified');
  assert.equal(lines.length - 1, ROWS);
  assert.deepEqual(
    lines.slice(1).map((line) => line.split('\t').slice(0, 3).join(' ')).sort(),
    names.map((name) => `only left ${name} 0`),
  );

  // The window still takes real keys and draws what they change.
  await selectRow(run, names[0]);
  key(run.window, 'Down');
  await waitFor('the cursor on the next row', () =>
    run.session.execute(
      `return document.querySelector('#main .tree-body .row.cursor')?.dataset.key === ${JSON.stringify(names[1])}`,
    ),
  );
});

test('Ctrl+C puts the item on the clipboard as the file managers read it', async (t) => {
  const run = await compared(t, { 'L/note.txt': 'n', 'R/other.txt': 'o' });
  await selectRow(run, 'note.txt');
  key(run.window, 'ctrl+c');
  await waitFor('the clipboard toast', async () =>
    (await toastTexts(run.session)).includes('1 item from the left copied — paste in the file manager.'),
  );
  const copied = clipboard('x-special/gnome-copied-files').split('\n').filter(Boolean);
  assert.deepEqual(copied, ['copy', pathToFileURL(run.folders.path('L/note.txt')).href]);
});

test('on a drive without a Trash, the second question deletes permanently', async (t) => {
  // /dev/shm is a tmpfs with no trash of its own.
  const base = mkdtempSync('/dev/shm/foldmatch-e2e-');
  t.after(() => rmSync(base, { recursive: true, force: true }));
  mkdirSync(join(base, 'L/gone'), { recursive: true });
  writeFileSync(join(base, 'L/gone/inside.txt'), 'x');
  mkdirSync(join(base, 'R'));
  const run = await launch(t, [join(base, 'L'), join(base, 'R')]);
  await waitFor('the rows', async () => (await rowKeys(run.session)).length > 0);

  await selectRow(run, 'gone');
  assert.equal((await openDialog(run, 'Delete')).ok, 'Move to Trash');
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  await waitFor('the second question', () =>
    run.session.execute(
      'return document.querySelector("#confirm-dialog").open && document.querySelector("#confirm-ok").textContent === "Delete permanently"',
    ),
  );
  assert.equal(existsSync(join(base, 'L/gone/inside.txt')), true, 'nothing is deleted before the second yes');
  assert.equal(
    await run.session.execute('return document.querySelector("#confirm-note").textContent'),
    'This drive has no Trash, so the item can only be deleted permanently. This cannot be undone.',
  );
  assert.equal(await run.session.execute('return document.activeElement.value'), 'cancel');
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  await waitFor('the success toast', async () => (await toastTexts(run.session)).includes('1 item deleted on the left.'));
  assert.equal(existsSync(join(base, 'L/gone')), false);
});

test('Stop ends a long copy part-way with "Stopped — some items may already be done."', async (t) => {
  const run = await compared(t, { 'L/keep.txt': 'x', 'R/keep.txt': 'x, longer' });
  // Many small files: the copy keeps holes, so one large sparse file would be copied at once, while each
  // small file costs the copy its own calls.
  const many = run.folders.path('L/many');
  mkdirSync(many);
  for (let i = 0; i < MANY; ++i) writeFileSync(join(many, `f${i}`), '');
  key(run.window, 'F5');
  await waitFor('the new folder listed', async () => (await rowKeys(run.session)).includes('many'));

  await selectRow(run, 'many');
  await openDialog(run, 'F6');
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  const button = await run.session.find('#compare-btn');
  await waitFor('the copy to report progress', async () =>
    /^Copying 1 item to the right… \d+% · .*many\/f\d+$/.test(
      await run.session.execute('return document.querySelector("#status").textContent'),
    ),
  );
  assert.equal(await run.session.text(button), 'Stop');
  await click(run.session, run.window, button);
  await waitFor('the stop toast', async () =>
    (await toastTexts(run.session)).includes('Stopped — some items may already be done.'),
  );
  assert.equal(await run.session.text(button), 'Compare again');
  const copied = existsSync(run.folders.path('R/many')) ? readdirSync(run.folders.path('R/many')).length : 0;
  assert.ok(copied < MANY, `the copy stopped part-way (${copied} files)`);
});

test('SIGTERM during a long copy stops it as Stop does: the program ends after the copy has logged, leaving whole files only', async (t) => {
  const run = await compared(t, { 'L/keep.txt': 'x', 'R/keep.txt': 'x, longer' });
  const many = run.folders.path('L/many');
  mkdirSync(many);
  for (let i = 0; i < MANY; ++i) writeFileSync(join(many, `f${i}`), 'whole');
  key(run.window, 'F5');
  await waitFor('the new folder listed', async () => (await rowKeys(run.session)).includes('many'));

  await selectRow(run, 'many');
  await openDialog(run, 'F6');
  await click(run.session, run.window, await run.session.find('#confirm-ok'));
  await waitFor('the copy to report progress', async () =>
    /^Copying 1 item to the right… \d+% · .*many\/f\d+$/.test(
      await run.session.execute('return document.querySelector("#status").textContent'),
    ),
  );
  const pid = run.pid;
  process.kill(pid, 'SIGTERM');
  await waitFor('the program to end', () => !running(pid), 30000);
  // The copy's own log line comes after its work stopped and before the program ended.
  assert.match(readFileSync(run.log, 'utf8'), /copied 0 item\(s\) left -> right/);
  const names = readdirSync(run.folders.path('R/many'));
  assert.ok(names.length > 0 && names.length < MANY, `the copy stopped part-way (${names.length} files)`);
  for (const name of names) {
    assert.ok(!name.startsWith('.'), `${name} is a leftover of the copy`);
    assert.equal(readFileSync(join(run.folders.path('R/many'), name), 'utf8'), 'whole', `${name} is partial`);
  }
});

test('an item of a comparison that was replaced meanwhile gives the out-of-date message and changes nothing', async (t) => {
  const run = await compared(t, { 'L/a.txt': 'a', 'R/b.txt': 'b' });
  await selectRow(run, 'a.txt');
  // Another comparison is stored behind the page's back, so the page's generation is no longer the
  // stored one (as when the same program is driven from elsewhere).
  await run.session.executeAsync(
    'const done = arguments[arguments.length - 1];' +
      'window.webkit.messageHandlers.foldmatch.postMessage({ cmd: "start_compare", args: { left: arguments[0], right: arguments[1], mode: "quick", ignore: "" } }).then(() => done(true), (e) => done(String(e)));',
    run.folders.path('L'),
    run.folders.path('R'),
  );
  // The copy's look ahead (copy_check) already meets the other comparison: no question is asked.
  key(run.window, 'F6');
  await waitFor('the out-of-date toast', async () =>
    (await toastTexts(run.session)).includes('The list is out of date. Press F5 to compare again.'),
  );
  assert.equal(await dialogOpen(run.session), false);
  assert.equal(existsSync(run.folders.path('R/a.txt')), false);
  assert.deepEqual((await rowKeys(run.session)).sort(), ['a.txt', 'b.txt']);
});

test('Enter shows the item in the file manager and Alt+Enter asks for its properties, on the side it exists on', async (t) => {
  const manager = await fileManager(t);
  const run = await compared(t, { 'L/left.txt': 'l', 'R/right.txt': 'r' }, manager.env);
  await selectRow(run, 'left.txt');
  key(run.window, 'Return');
  await waitFor('the first call', () => manager.calls().length === 1);
  // The acting side is the left; an item only on the right is shown there.
  await selectRow(run, 'right.txt');
  key(run.window, 'alt+Return');
  await waitFor('the second call', () => manager.calls().length === 2);
  assert.deepEqual(manager.calls(), [
    ['ShowItems', pathToFileURL(run.folders.path('L/left.txt')).href],
    ['ShowItemProperties', pathToFileURL(run.folders.path('R/right.txt')).href],
  ]);
  assert.deepEqual(await toastTexts(run.session), []);
});
