import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  Driver,
  PROGRAM,
  VERSION,
  WINDOW_TITLE,
  click,
  findWindow,
  isolatedEnv,
  key,
  launch,
  sleep,
  tempTree,
  typeText,
  waitFor,
  windowGeometry,
  xdotool,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

test('starts with a launch pair, shows name and version, and answers a command from the page', async (t) => {
  const folders = tempTree({ 'L/a.txt': 'left', 'R/a.txt': 'right' });
  t.after(() => folders.remove());
  const { session, window } = await launch(t, [folders.path('L'), folders.path('R')]);

  const about = await session.find('#about');
  const copyright = await waitFor('the about line', async () => {
    const text = await session.text(about);
    return text.startsWith(`Foldmatch v${VERSION} · `) && text;
  });
  const info = JSON.parse(
    await session.executeAsync(
      'const done = arguments[arguments.length - 1];' +
        'window.webkit.messageHandlers.foldmatch.postMessage({cmd: "app_info", args: {}}).then(done, (e) => done("rejected: " + e.message));',
    ),
  );
  assert.deepEqual(Object.keys(info), ['name', 'version', 'copyright', 'pathSeparator']);
  assert.equal(info.name, 'Foldmatch');
  assert.equal(copyright, `Foldmatch v${VERSION} · ${info.copyright}`);

  // The window title, as the window system shows it.
  assert.equal(xdotool('getwindowname', window), `Foldmatch ${VERSION}`);
  // Docks tie a window to its desktop entry by the window's class (the entry's StartupWMClass, which is
  // also its name): otherwise the window gets a generic icon and no name.
  const entry = readFileSync(join(here, '../../data/org.foldmatch.Foldmatch.desktop'), 'utf8');
  const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)?.[1];
  assert.equal(wmClass, 'org.foldmatch.Foldmatch');
  const classes = execFileSync('xprop', ['-id', window, 'WM_CLASS'], { encoding: 'utf8' }).trim();
  assert.equal(classes, `WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);

  // The launch pair reached the page's folder fields.
  assert.equal(await session.execute('return document.querySelector("#left-input").value'), folders.path('L'));
  assert.equal(await session.execute('return document.querySelector("#right-input").value'), folders.path('R'));

  // A rejection carries the native text exactly.
  const rejection = await session.executeAsync(
    'const done = arguments[arguments.length - 1];' +
      'window.webkit.messageHandlers.foldmatch.postMessage({cmd: "children", args: {generation: 99, id: 0, filter: 15}}).then(() => done("resolved"), (e) => done(e.message));',
  );
  assert.equal(rejection, 'STALE');

  // The page's policy is in force: evaluated code is refused.
  assert.equal(await session.execute('try { eval("1"); return "allowed"; } catch (e) { return e.name; }'), 'EvalError');

  // Real input: click into the ignore field and type.
  const ignore = await session.find('#ignore-input');
  await click(session, window, ignore);
  typeText(window, '*.tmp, node_modules');
  await waitFor('typed text', async () => (await session.execute('return document.querySelector("#ignore-input").value')) === '*.tmp, node_modules');
  key(window, 'ctrl+a', 'BackSpace');
  await waitFor('cleared text', async () => (await session.execute('return document.querySelector("#ignore-input").value')) === '');
});

test('page storage survives a restart', async (t) => {
  const run = isolatedEnv();
  t.after(() => run.remove());

  // Where the ignore field sits in a window of the default size; automation sessions keep no storage,
  // so the runs that store and read use no WebDriver.
  const driver = await Driver.start(run.env);
  let field;
  try {
    const session = await driver.session([]);
    const ignore = await session.find('#ignore-input');
    field = await waitFor('the ignore field', async () => {
      const r = await session.rect(ignore);
      return r.width > 0 && r;
    });
    await session.close();
  } finally {
    driver.stop();
  }
  const clickField = (window) => {
    const origin = windowGeometry(window);
    xdotool('mousemove', '--sync', String(Math.round(origin.x + field.x + field.width / 2)), String(Math.round(origin.y + field.y + field.height / 2)));
    xdotool('click', '1');
  };

  const endRun = async (proc) => {
    proc.kill('SIGTERM');
    await waitFor('the program to end', () => proc.exitCode !== null || proc.signalCode !== null);
    return proc.exitCode;
  };

  const first = spawn(PROGRAM, [], { env: run.env, stdio: 'ignore' });
  t.after(() => first.kill('SIGKILL'));
  const firstWindow = await waitFor('the first window', () => findWindow(WINDOW_TITLE));
  await sleep(1000);
  clickField(firstWindow);
  typeText(firstWindow, '*.bak, build');
  key(firstWindow, 'Return');
  // The web view writes page storage in batches; give the batch time to land before the program ends.
  await sleep(2500);
  assert.equal(await endRun(first), 0);

  const second = spawn(PROGRAM, [], { env: run.env, stdio: 'ignore' });
  t.after(() => second.kill('SIGKILL'));
  // A loaded machine can be slow to bring up a second web view right after the first one's helpers ended;
  // a program that ends before its window shows says so in the failure.
  const window = await waitFor('the second window', () => {
    if (second.exitCode !== null || second.signalCode !== null) throw new Error(`the program ended first (${second.exitCode ?? second.signalCode})`);
    return findWindow(WINDOW_TITLE);
  }, 30000);
  await sleep(1000);
  const remembered = await waitFor('the remembered ignore text', async () => {
    clickField(window);
    key(window, 'ctrl+a', 'ctrl+c');
    await sleep(200);
    const text = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'UTF8_STRING', '-o'], { encoding: 'utf8' });
    return text === '*.bak, build' && text;
  }, 30000);
  assert.equal(remembered, '*.bak, build');
  assert.equal(await endRun(second), 0);
});
