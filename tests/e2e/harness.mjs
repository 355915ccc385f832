// Drives the real window program: WebKitWebDriver launches it, WebDriver reads the page, and xdotool
// gives it real mouse and keyboard input (Debian's WebKitWebDriver cannot click or type into a
// WebKitGTK 6.0 view).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readFileSync, writeFileSync, utimesSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD = resolve(process.env.FOLDMATCH_BUILD ?? join(here, '../../build'));
export const PROGRAM = join(BUILD, 'foldmatch');
const WRAPPER = join(here, 'foldmatch-wrapper.sh');
// The project's version, as the build folder was configured with it (tests/CMakeLists.txt writes it), and
// the window title that shows it.
export const VERSION = JSON.parse(readFileSync(join(BUILD, 'tests/e2e/project.json'), 'utf8')).version;
export const WINDOW_TITLE = `Foldmatch ${VERSION}`;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whether the process still runs: a process that has ended but is not yet reaped by its parent counts as
// ended (kill(pid, 0) would still find it).
export function running(pid) {
  try {
    return !/^\d+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

export async function waitFor(what, probe, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.on('error', reject);
  });
}

// A temporary folder tree for one test: `files` maps relative paths to contents.
export function tempTree(files = {}) {
  const root = mkdtempSync(join(tmpdir(), 'foldmatch-e2e-'));
  for (const [rel, content] of Object.entries(files)) {
    const path = join(root, rel);
    mkdirSync(dirname(path), { recursive: true });
    if (content === null) mkdirSync(path, { recursive: true });
    else {
      writeFileSync(path, content);
      utimesSync(path, 1_700_000_000, 1_700_000_000);
    }
  }
  return { root, path: (rel) => join(root, rel), remove: () => rmSync(root, { recursive: true, force: true }) };
}

// The environment every run of the program gets: its own runtime, data and log folders.
export function isolatedEnv() {
  const home = mkdtempSync(join(tmpdir(), 'foldmatch-home-'));
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      LOCALAPPDATA: join(home, 'appdata'),
      FOLDMATCH_PROGRAM: PROGRAM,
      NO_AT_BRIDGE: '1',
    },
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

export class Driver {
  static async start(env) {
    const port = await freePort();
    // A process group of its own, so that a program left behind by a failed session goes with it.
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: 'ignore' });
    const driver = new Driver(port, proc);
    await waitFor('WebKitWebDriver', async () => (await driver.request('GET', '/status')).value?.ready);
    return driver;
  }

  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json;
  }

  async session(args) {
    const { value } = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'Foldmatch',
          'webkitgtk:browserOptions': { binary: WRAPPER, args: ['--automation', ...args] },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  stop() {
    try {
      process.kill(-this.proc.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  async call(method, path, body) {
    return (await this.driver.request(method, `/session/${this.id}${path}`, body)).value;
  }

  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // `script` gets its arguments and a callback as the last argument.
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async find(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }

  text(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  rect(element) {
    return this.call('GET', `/element/${element}/rect`);
  }

  async close() {
    try {
      await this.call('DELETE', '');
    } catch {
      // the program may have gone already
    }
  }
}

// One program under WebDriver, given `args` (the launch pair, or fewer) and run in an isolated environment
// with `env` added; everything it started ends when the test ends. Resolves once its titled window is
// shown, with the session, that window, the program's process id, the trash folder of its home and its
// log file.
export async function launch(t, args, env = {}) {
  const run = isolatedEnv();
  Object.assign(run.env, env);
  return launchIn(t, run, args, () => run.remove());
}

// launch in the environment `run` (isolatedEnv()), which the caller ends: programs started one after
// another in it share their state folders, as one person's runs do. `quit` closes this one and waits
// until its window is gone; `ended` runs after its driver stopped.
export async function launchIn(t, run, args, ended = () => undefined) {
  const driver = await Driver.start(run.env);
  t.after(() => {
    driver.stop();
    ended();
  });
  const session = await driver.session(args);
  t.after(() => session.close());
  const window = await waitFor('the titled window', () => findWindow(WINDOW_TITLE));
  return {
    session,
    window,
    get pid() {
      return Number(xdotool('getwindowpid', window));
    },
    trash: join(run.env.XDG_DATA_HOME, 'Trash', 'files'),
    log: join(run.env.LOCALAPPDATA, 'Foldmatch', 'foldmatch.log'),
    async quit() {
      await session.close();
      driver.stop();
      await waitFor('the window to close', () => {
        try {
          findWindow(WINDOW_TITLE);
          return false;
        } catch {
          return true;
        }
      });
    },
  };
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

// The X window whose title is exactly `title`.
export function findWindow(title) {
  const ids = xdotool('search', '--onlyvisible', '--name', `^${title.replace(/[.]/g, '\\.')}$`).split('\n').filter(Boolean);
  if (ids.length === 0) throw new Error(`no window titled ${title}`);
  return ids[0];
}

export function windowGeometry(window) {
  const out = xdotool('getwindowgeometry', '--shell', window);
  const get = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(out)[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

// A real click in the middle of an element of the page, with modifier keys held (xdotool names:
// "shift", "ctrl").
export async function click(session, window, element, { button = 1, modifiers = [] } = {}) {
  const rect = await session.rect(element);
  clickAt(window, rect.x + rect.width / 2, rect.y + rect.height / 2, { button, modifiers });
}

// A real click at a point in CSS pixels of the page.
export function clickAt(window, x, y, { button = 1, modifiers = [] } = {}) {
  const origin = windowGeometry(window);
  xdotool('mousemove', '--sync', String(Math.round(origin.x + x)), String(Math.round(origin.y + y)));
  if (modifiers.length > 0) {
    xdotool('windowfocus', '--sync', window);
    xdotool('keydown', ...modifiers);
  }
  try {
    xdotool('click', String(button));
  } finally {
    if (modifiers.length > 0) xdotool('keyup', ...modifiers);
  }
}

// Keys go through the X test extension to the focused window, like a person's typing; events sent to a
// window directly are marked synthetic and GTK ignores some of them (shortcuts among them).
export function typeText(window, text) {
  xdotool('windowfocus', '--sync', window);
  xdotool('type', '--delay', '5', text);
}

export function key(window, ...keys) {
  xdotool('windowfocus', '--sync', window);
  xdotool('key', ...keys);
}
