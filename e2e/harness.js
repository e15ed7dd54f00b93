// Browser-test harness: a fixture home, the test server on it, the system Chromium, and
// screenshots under test-results/. Nothing here needs the network.
//
//   const app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
//   await app.page.getByRole('button', { name: 'Start Deep Scan' }).click();
//   await shot(app.page, 'dashboard');
//   await app.close();
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const BUILD = process.env.BUILD ? path.resolve(ROOT, process.env.BUILD) : path.join(ROOT, 'build');
export const SERVER = path.join(BUILD, 'veltrane-test-server');
export const DIST = path.join(ROOT, 'dist');
export const RESULTS = path.join(ROOT, 'test-results');
export const CHROMIUM = '/usr/bin/chromium';

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MiB = 1024 * 1024;

// A file of the given length; sparse, so fixtures stay cheap.
export function sizedFile(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, 'veltrane fixture\n');
  fs.truncateSync(file, bytes);
}

// Sets the access and change times of a folder and everything in it `days` back, so the
// advisor sees it as long unused.
export function ageTree(dir, days) {
  const when = (Date.now() - days * 86400 * 1000) / 1000;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) ageTree(full, days);
    else fs.utimesSync(full, when, when);
  }
  fs.utimesSync(dir, when, when);
}

// A macOS-shaped home in a fresh temporary folder, with the system roots beside it.
// `files` maps home-relative paths to sizes; the default set gives a few Safe caches and
// a Safe loose-file group in Downloads.
export function makeFixtureHome(files = defaultFixtureFiles()) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-e2e-'));
  const home = path.join(root, 'home');
  for (const dir of ['Library/Caches', 'Library/Application Support', 'Downloads', 'Documents', 'Desktop', '.Trash']) {
    fs.mkdirSync(path.join(home, dir), { recursive: true });
  }
  for (const [relative, bytes] of Object.entries(files)) sizedFile(path.join(home, relative), bytes);
  const roots = {
    applications: path.join(root, 'Applications'),
    library: path.join(root, 'Library'),
    volumes: path.join(root, 'Volumes'),
  };
  for (const dir of Object.values(roots)) fs.mkdirSync(dir, { recursive: true });
  return { root, home, data: path.join(home, '.local', 'share'), roots, remove: () => fs.rmSync(root, { recursive: true, force: true }) };
}

export function defaultFixtureFiles() {
  return {
    'Library/Caches/com.example.alpha/cache.db': 3 * MiB,
    'Library/Caches/com.example.beta/blob': 2 * MiB,
    'Library/Caches/com.example.gamma/data/chunk': 4 * MiB,
    // Eight small archives lying directly in Downloads: one Safe loose-file group.
    ...Object.fromEntries([1, 2, 3, 4, 5, 6, 7, 8].map((n) => [`Downloads/setup-${n}.zip`, 900 * 1024])),
  };
}

// Starts the test server on a fixture home; resolves once it listens.
export async function startServer({ home, roots, data, dist = DIST } = {}) {
  if (!fs.existsSync(SERVER)) throw new Error(`${SERVER} is missing: build the target veltrane-test-server`);
  const args = ['--home', home, '--dist', dist];
  if (data) args.push('--data', data);
  if (roots) args.push('--applications', roots.applications, '--library', roots.library, '--volumes', roots.volumes);
  const proc = spawn(SERVER, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (chunk) => (stderr += chunk));
  const url = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    lines.on('line', (line) => {
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(match[1]);
    });
    proc.on('exit', (code) => reject(new Error(`test server exited with ${code}: ${stderr}`)));
  });

  const json = async (route, init) => (await fetch(url + route, init)).json();
  return {
    url,
    proc,
    // Sends an event to every open page, as the status item's menu would.
    emit: (event, payload = null) => json(`/test/emit/${event}`, { method: 'POST', body: JSON.stringify(payload) }),
    listeners: () => json('/test/listeners'),
    usageEvents: () => json('/test/usage-events'),
    invoke: async (name, args = {}) => {
      const res = await fetch(`${url}/ipc/${encodeURIComponent(name)}`, { method: 'POST', body: JSON.stringify(args) });
      const value = await res.json();
      if (!res.ok) throw new Error(value);
      return value;
    },
    stop: () => stopProcess(proc),
  };
}

function stopProcess(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => proc.kill('SIGKILL'), 3000);
    proc.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    proc.kill('SIGTERM');
  });
}

// The system Chromium with a fresh profile; every request the pages make is recorded.
export async function launchBrowser({ viewport = { width: 1280, height: 860 } } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport,
  });
  const requests = [];
  context.on('request', (request) => requests.push({ url: request.url(), method: request.method() }));
  return {
    context,
    requests,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Seeds local storage once, before the page's own script runs on its first load.
async function seedStorage(context, storage) {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__veltrane_seeded')) return;
    sessionStorage.setItem('__veltrane_seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
}

// Fixture home + server + browser + the page opened on it. `storage` presets local storage.
export async function openApp({ storage = {}, files, dist, viewport } = {}) {
  const fixture = makeFixtureHome(files);
  const server = await startServer({ home: fixture.home, roots: fixture.roots, dist });
  const browser = await launchBrowser({ viewport });
  await seedStorage(browser.context, storage);
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const consoleErrors = [];
  page.on('console', (msg) => msg.type() === 'error' && consoleErrors.push(msg.text()));
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  await page.goto(server.url);
  await page.locator('.sidebar').waitFor();
  return {
    fixture,
    server,
    browser,
    page,
    requests: browser.requests,
    consoleErrors,
    // Requests that went anywhere but the test server.
    offOrigin: () => browser.requests.filter((r) => !r.url.startsWith(server.url + '/') && !r.url.startsWith('data:')),
    close: async () => {
      await browser.close();
      await server.stop();
      fixture.remove();
    },
  };
}

// A screenshot kept as a test artifact: test-results/<name>.png.
export async function shot(page, name) {
  fs.mkdirSync(RESULTS, { recursive: true });
  const file = path.join(RESULTS, `${name}.png`);
  await page.waitForTimeout(250); // let hover and colour transitions settle
  await page.screenshot({ path: file });
  return file;
}

// Builds the page into a temporary folder with extra build settings (for instance
// VITE_USAGE_EVENTS_BASE); the caller removes it.
export function buildVariant(env) {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-dist-'));
  execFileSync(path.join(ROOT, 'node_modules/.bin/vite'), ['build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: ROOT,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return outDir;
}

// The items of the vault folder of a fixture home.
export function vaultEntries(home) {
  const dir = path.join(home, '.veltrane', 'vault');
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
}

// Fills the vault of a fixture home with `count` entries, as if that many items had been
// moved in one second apart (newest first: n = count ... 1), each kept 14 days. `name(n)`
// names entry n. The vault is made by the real init_vault; the rows go straight into
// vault.db, their entries are not made, so they serve the commands that list or delete rows
// (a deleted entry that is gone already is no error). Answers the database's path.
export async function fillVault(server, home, count, name = (n) => `entry-${n}`) {
  await server.invoke('init_vault');
  const db = path.join(home, '.veltrane', 'vault.db');
  const vault = path.join(home, '.veltrane', 'vault');
  const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
  const time = (seconds) => new Date(seconds * 1000).toISOString().replace('.000Z', '+00:00');
  const first = Math.floor(Date.now() / 1000) - count - 60;
  const rows = [];
  for (let n = 1; n <= count; n++) {
    const moved = first + n;
    const entry = name(n);
    rows.push(
      `(${quote(path.join(home, 'Library/Caches', entry))}, ${quote(path.join(vault, `20260101_000000_${n}`))}, ` +
        `${quote(entry)}, ${1024 * n}, ${quote(time(moved))}, ${quote(time(moved + 14 * 86400))}, 'Caches')`,
    );
  }
  const sql =
    'BEGIN;\nINSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category) VALUES\n' +
    rows.join(',\n') +
    ';\nCOMMIT;\n';
  execFileSync('sqlite3', [db], { input: sql });
  return db;
}
