import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot } from './harness.js';

const MiB = 1024 * 1024;

let app;
let cleanups = [];
afterEach(async () => {
  await app?.close();
  app = undefined;
  for (const cleanup of cleanups.reverse()) cleanup();
  cleanups = [];
});

// Names are bytes. Each of the table reads apart from every other, though each pair of
// neighbours once read the same: a Latin-1 byte and a backslash typed before "xE9"; a real
// U+FFFD; a right-to-left override that makes an executable read as a PDF; a line feed, a
// space and invisible characters between the same words.
const NAMES = [
  { bytes: Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from(' menu.pdf')]), shown: 'caf\\xE9 menu.pdf', marks: ['\\xE9'] },
  { bytes: Buffer.from('caf\\xE9 menu.pdf'), shown: 'caf\\\\xE9 menu.pdf', marks: ['\\\\'] },
  { bytes: Buffer.from('caf\uFFFD menu.pdf'), shown: 'caf\uFFFD menu.pdf', marks: [] },
  { bytes: Buffer.from('invoice\u202Efdp.exe'), shown: 'invoice\\u202Efdp.exe', marks: ['\\u202E'] },
  { bytes: Buffer.from('nl\nname.bin'), shown: 'nl\\nname.bin', marks: ['\\n'] },
  { bytes: Buffer.from('nl name.bin'), shown: 'nl name.bin', marks: [] },
  { bytes: Buffer.from('nl\u200Bname\uFEFF.bin'), shown: 'nl\\u200Bname\\uFEFF.bin', marks: ['\\u200B', '\\uFEFF'] },
];
const [LATIN, TYPED, REPLACED, OVERRIDE] = NAMES;
// Distinct sizes, largest first in table order, so each row, toast and rectangle tells which.
const sizeOf = (index) => (2 + NAMES.length - index) * MiB;
const shownSize = (index) => `${2 + NAMES.length - index}.0 MB`;
// What no shown text may hold: a character that acts instead of showing.
const ACTING = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u;

// A path of raw bytes: `dir` (text or bytes) and `name` (text or bytes).
const join = (dir, name) => Buffer.concat([Buffer.from(dir), Buffer.from('/'), Buffer.from(name)]);

// A file with a name of raw bytes in `dir` (a path, or a Buffer of one), its first bytes
// telling it apart, sparse past them.
function namedFile(dir, name, bytes, head) {
  fs.mkdirSync(dir, { recursive: true });
  const file = join(dir, name);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, head);
  fs.ftruncateSync(fd, bytes);
  fs.closeSync(fd);
  return file;
}

// The entries of a folder as raw names, hex-encoded so that they compare as bytes.
const listing = (dir) =>
  fs
    .readdirSync(dir, { encoding: 'buffer' })
    .map((name) => name.toString('hex'))
    .sort();
const hex = (...names) => names.map((name) => name.toString('hex')).sort();

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });
const nameOf = (page, shown) =>
  page.locator('.explorer-item', { has: page.locator('.item-name bdi.file-name', { hasText: shown, exact: true }) });

// Every name element of the page: its text and its marks.
const fileNames = (page, selector) =>
  page.locator(`${selector} bdi.file-name`).evaluateAll((names) =>
    names.map((name) => ({ text: name.textContent, marks: [...name.querySelectorAll('.name-mark')].map((m) => m.textContent) })),
  );
const named = (list) => list.map((n) => ({ text: n.shown, marks: n.marks }));

// Nothing the page shows, and no title, label or option, holds a character that acts, but
// the isolates the page puts around a name in a sentence of its own (a toast, an answer).
async function expectNothingActs(page) {
  const texts = await page.evaluate(() => [
    document.body.innerText.replaceAll('\n', ' '),
    ...[...document.querySelectorAll('[title]')].map((e) => e.title),
    ...[...document.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label')),
    ...[...document.querySelectorAll('option')].map((e) => e.textContent),
  ]);
  for (const text of texts) expect(text.replaceAll(/\u2068([^\u2068\u2069]*)\u2069/g, '$1')).not.toMatch(ACTING);
}

// The page past its onboarding, on a fixture home whose files are only `files` (none by
// default); nothing is scanned yet.
async function opened(files = {}) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files });
  const { page } = app;
  const home = app.fixture.home;
  return { page, home, downloads: path.join(home, 'Downloads') };
}

async function scan(page) {
  await page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await page.locator('.rescan-btn:not([disabled])').waitFor();
}

describe('names that are bytes, in the real page against the real back end', () => {
  it('explorer, treemap, advisor, dashboard, ask answers, toasts and vault show each name apart; a move takes exactly the named file', async () => {
    const { page, home, downloads } = await opened({});
    NAMES.forEach((n, i) => {
      namedFile(downloads, n.bytes, sizeOf(i), `file-${i}`);
      // A cache of each name, long unused: Safe and sure, so the dashboard and the ask
      // answers name it too.
      const cache = join(path.join(home, 'Library/Caches'), n.bytes);
      const unused = (Date.now() - 30 * 86400 * 1000) / 1000;
      fs.utimesSync(namedFile(cache, 'data', sizeOf(i) + MiB, `cache-${i}`), unused, unused);
      fs.utimesSync(cache, unused, unused);
    });
    await scan(page);

    // Dashboard: the opportunities name the largest caches.
    expect(await fileNames(page, '.dash-opp-name')).toEqual(named(NAMES.slice(0, 3)));
    // The ask answers quote them as names, isolated.
    await page.getByPlaceholder('Ask anything about your computer...').fill('what would you do');
    await page.getByRole('button', { name: 'Ask', exact: true }).click();
    const answer = await page.locator('.ask-answer').textContent();
    expect(answer).toContain(`1. Clean \u2068${LATIN.shown}\u2069 (${(sizeOf(0) + MiB) / MiB}.0 MB)`);
    await expectNothingActs(page);
    await shot(page, 'names-dashboard');

    await page.getByRole('button', { name: /Explore/ }).click();
    await page.locator('.explorer').waitFor();
    await page.getByRole('button', { name: /^Downloads/ }).click();
    await nameOf(page, LATIN.shown).waitFor();

    // Each name in its own isolated element, its bytes and controls as marks, in size order.
    expect(await fileNames(page, '.explorer-item .item-name')).toEqual(named(NAMES));
    // The descriptions quote the name as a name; their titles read as the name does.
    const titles = await page.locator('.explorer-item .item-desc').evaluateAll((d) => d.map((e) => e.title));
    NAMES.forEach((n, i) => expect(titles[i]).toContain(n.shown));
    expect(new Set(titles).size).toBe(NAMES.length);
    // Drawn left to right as written: the mark stands between "invoice" and "fdp.exe".
    const order = await nameOf(page, OVERRIDE.shown)
      .locator('.item-name')
      .evaluate((name) => {
        const walker = document.createTreeWalker(name, NodeFilter.SHOW_TEXT);
        const nodes = [];
        while (walker.nextNode()) nodes.push(walker.currentNode);
        const left = (text) => {
          const node = nodes.find((n) => n.textContent.includes(text));
          const range = document.createRange();
          const at = node.textContent.indexOf(text);
          range.setStart(node, at);
          range.setEnd(node, at + text.length);
          return range.getBoundingClientRect().left;
        };
        return [left('invoice'), left('\\u202E'), left('fdp.exe')];
      });
    expect(order[0]).toBeLessThan(order[1]);
    expect(order[1]).toBeLessThan(order[2]);
    await nameOf(page, OVERRIDE.shown).click();
    expect(await page.locator('.detail-path-inline bdi.file-name').textContent()).toBe(`${downloads}/${OVERRIDE.shown}`);
    await expectNothingActs(page);
    await shot(page, 'names-explorer');

    // The treemap names each rectangle as the list does; its labels are starts of those names.
    await page.getByRole('button', { name: 'Treemap View' }).click();
    const rects = await page.locator('.treemap-svg rect[aria-label]').evaluateAll((r) => r.map((e) => e.getAttribute('aria-label')));
    NAMES.forEach((n, i) => expect(rects).toContain(`${n.shown}, ${shownSize(i)}`));
    const labels = await page.locator('.treemap-svg g text').allTextContents();
    for (const label of labels.filter((l) => !/ (MB|KB|GB)$/.test(l))) {
      expect(label).not.toMatch(ACTING);
    }
    // Each label stays inside its own rectangle.
    const overflows = await page.locator('.treemap-svg g').evaluateAll((pieces) =>
      pieces.flatMap((piece) => {
        const box = piece.querySelector('rect').getBBox();
        return [...piece.querySelectorAll('text')]
          .map((text) => ({ text: text.textContent, box: text.getBBox() }))
          .filter(({ box: t }) => t.x < box.x || t.x + t.width > box.x + box.width || t.y < box.y || t.y + t.height > box.y + box.height)
          .map(({ text }) => text);
      }),
    );
    expect(overflows).toEqual([]);
    expect(labels.some((label) => label.endsWith('…'))).toBe(true);
    await expectNothingActs(page);
    await shot(page, 'names-treemap');
    await page.getByRole('button', { name: 'List View' }).click();
    await page.getByRole('button', { name: /^Downloads/ }).click();

    // The look-alikes moved one after the other: each toast names its own file.
    for (const n of [LATIN, TYPED]) {
      await nameOf(page, n.shown).getByRole('button', { name: 'Move to Vault' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Proceed' }).click();
      await nameOf(page, n.shown).waitFor({ state: 'detached' });
    }
    const toasts = await page.locator('.toast-success').allTextContents();
    expect(toasts).toEqual([
      `Moved "\u2068${LATIN.shown}\u2069" to vault (${shownSize(0)} recoverable for 14 days)`,
      `Moved "\u2068${TYPED.shown}\u2069" to vault (${shownSize(1)} recoverable for 14 days)`,
    ]);
    await expectNothingActs(page);
    await shot(page, 'names-moved');

    // On disk: exactly those two files left Downloads.
    expect(listing(downloads)).toEqual(hex(...NAMES.slice(2).map((n) => n.bytes)));
    expect(await fileNames(page, '.explorer-item .item-name')).toEqual(named(NAMES.slice(2)));

    // The vault names them, and their paths, as they are; each puts back its very bytes.
    await nav(page, 'Recovery').click();
    const entries = page.locator('.vault-item');
    await expect.poll(() => entries.count()).toBe(2);
    const vaultNames = await fileNames(page, '.vault-item-name');
    expect(vaultNames.map((n) => n.text).sort()).toEqual([LATIN.shown, TYPED.shown].sort());
    const vaultPaths = await page.locator('.vault-item-path').evaluateAll((p) => p.map((e) => [e.textContent, e.title]));
    expect(vaultPaths.map(([text]) => text).sort()).toEqual([`${downloads}/${LATIN.shown}`, `${downloads}/${TYPED.shown}`].sort());
    for (const [text, title] of vaultPaths) expect(title).toBe(text);
    await expectNothingActs(page);
    await shot(page, 'names-vault');
    const latinEntry = entries.filter({ has: page.locator('.vault-item-name', { hasText: LATIN.shown, exact: true }) });
    await latinEntry.getByRole('button', { name: 'Restore' }).click();
    await page.locator('.toast-success', { hasText: 'Item restored to original location' }).waitFor();
    expect(listing(downloads)).toEqual(hex(LATIN.bytes, ...NAMES.slice(2).map((n) => n.bytes)));
    expect(fs.readFileSync(join(downloads, LATIN.bytes)).subarray(0, 6).toString()).toBe('file-0');
    expect(app.consoleErrors).toEqual([]);
  });

  it('duplicates and the archive (its drives, dialog and toast) show each name apart', async () => {
    const { page, home } = await opened({});
    const volumes = app.fixture.roots.volumes;
    NAMES.forEach((n, i) => {
      // Two copies of each, told apart from the other names' by their first bytes.
      namedFile(path.join(home, 'Documents'), n.bytes, MiB + i, `dup-${i}`);
      namedFile(path.join(home, 'Desktop'), n.bytes, MiB + i, `dup-${i}`);
      // An old project of each name, and a drive of each look-alike name.
      const project = join(path.join(home, 'Projects'), n.bytes);
      namedFile(project, 'package.json', 20, '{}');
      namedFile(project, 'blob', 60 * MiB, 'blob');
      const old = (Date.now() - 400 * 86400 * 1000) / 1000;
      for (const part of ['package.json', 'blob']) fs.utimesSync(join(project, part), old, old);
      fs.utimesSync(project, old, old);
    });
    for (const n of [LATIN, TYPED]) fs.mkdirSync(join(volumes, n.bytes));

    await nav(page, 'Duplicates').click();
    await page.getByRole('button', { name: 'Find Duplicates' }).click();
    await page.locator('.dup-card').first().waitFor();
    const groups = await fileNames(page, '.dup-file-name');
    expect(groups.map((g) => g.text).sort()).toEqual(NAMES.map((n) => n.shown).sort());
    const lines = await page
      .locator('.dup-path')
      .evaluateAll((p) => p.map((e) => [e.querySelector('bdi.file-name').textContent, e.title]));
    expect(lines.map(([text]) => text).sort()).toEqual(
      NAMES.flatMap((n) => [`${home}/Documents/${n.shown}`, `${home}/Desktop/${n.shown}`]).sort(),
    );
    for (const [text, title] of lines) expect(title).toBe(text);
    await expectNothingActs(page);
    await shot(page, 'names-duplicates');

    await nav(page, 'Archive').click();
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await page.locator('.archive-item').first().waitFor();
    const projects = await fileNames(page, '.archive-item-name');
    expect(projects.map((p) => p.text).sort()).toEqual(NAMES.map((n) => n.shown).sort());
    const options = await page.locator('#archive-destination option').allTextContents();
    expect(options.slice(1).sort()).toEqual([`${volumes}/${LATIN.shown}`, `${volumes}/${TYPED.shown}`].sort());
    await expectNothingActs(page);

    // The drive of the typed name, chosen by what it reads as; the project of the override.
    const typedDrive = join(volumes, TYPED.bytes);
    await page.locator('#archive-destination').selectOption({ label: `${volumes}/${TYPED.shown}` });
    const row = page.locator('.archive-item', { has: page.locator('.archive-item-name', { hasText: OVERRIDE.shown, exact: true }) });
    await row.getByRole('button', { name: 'Move to External Drive' }).click();
    const dialog = page.getByRole('dialog');
    expect((await fileNames(page, '[role="dialog"]')).map((n) => n.text)).toEqual([OVERRIDE.shown, `${volumes}/${TYPED.shown}/${OVERRIDE.shown}`]);
    await shot(page, 'names-archive-dialog');
    await dialog.getByRole('button', { name: 'Archive Now' }).click();
    const toast = page.locator('.toast-success');
    await toast.waitFor({ timeout: 30000 });
    expect(await toast.textContent()).toBe(
      `Archived "\u2068${OVERRIDE.shown}\u2069" to \u2068${volumes}/${TYPED.shown}/${OVERRIDE.shown}\u2069. Copy verified. Original is safe to remove.`,
    );
    // The copy went onto that very drive, under the project's very name.
    expect(listing(typedDrive)).toEqual(hex(OVERRIDE.bytes));
    expect(listing(join(volumes, LATIN.bytes))).toEqual([]);
    await expectNothingActs(page);
    await shot(page, 'names-archived');
    expect(app.consoleErrors).toEqual([]);
  });

  it('a loose-file group is known as one whatever its extension holds: it offers no move', async () => {
    const files = Object.fromEntries([0, 1, 2, 3, 4, 5, 6, 7].map((n) => [`Downloads/f${n}.(x)`, 900 * 1024]));
    const { page, downloads } = await opened(files);
    await scan(page);
    await page.getByRole('button', { name: /Explore/ }).click();
    await page.getByRole('button', { name: /^Downloads/ }).click();
    const group = nameOf(page, 'Other Files (8 .(x) files)');
    await group.waitFor();
    expect(await group.getByRole('button', { name: 'Move to Vault' }).count()).toBe(0);
    await group.click();
    await page.locator('.detail-protected-notice', { hasText: 'Loose files in a scanned folder' }).waitFor();
    await shot(page, 'names-loose-group');
    expect(fs.readdirSync(downloads).sort()).toEqual(Object.keys(files).map((f) => path.basename(f)).sort());
    expect(app.consoleErrors).toEqual([]);
  });

  it('Health: processes started under spoofing names, and the health log that names them, read apart', async () => {
    // Copies of yes started under names that would pass for others; busy, and ahead of other
    // work where the machine lets us raise them, so the reading lists them.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-names-'));
    cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
    const PROCESSES = [
      { bytes: Buffer.from('yes\u202Egpj.exe'), text: 'yes\u202Egpj.exe', shown: 'yes\\u202Egpj.exe' },
      { bytes: Buffer.concat([Buffer.from('yes'), Buffer.from([0xe9]), Buffer.from('lat')]), text: 'yes\uFDD0E9lat', shown: 'yes\\xE9lat' },
      { bytes: Buffer.from('nl\nyes'), text: 'nl\nyes', shown: 'nl\\nyes' },
    ];
    PROCESSES.forEach((p, i) => {
      const folder = path.join(dir, String(i));
      fs.mkdirSync(folder);
      fs.copyFileSync('/usr/bin/yes', join(folder, p.bytes));
      fs.chmodSync(join(folder, p.bytes), 0o755);
      // The shell finds the one file of the folder and starts it by its very bytes.
      const child = spawn('/bin/sh', ['-c', 'exec "$PWD"/*'], { cwd: folder, stdio: 'ignore' });
      cleanups.push(() => child.kill('SIGKILL'));
      try {
        os.setPriority(child.pid, -10);
      } catch {
        // not allowed here: the processes still run, at the usual priority
      }
    });

    const { page, home } = await opened({});
    // Twelve busy snapshots naming the first (for the alert, the digest and the prediction).
    const [rlo, latin, lf] = PROCESSES;
    for (let i = 0; i < 12; i++) {
      await app.server.invoke('record_health_snapshot', {
        cpuPercent: 90,
        memoryPercent: 40,
        diskFreeBytes: 0,
        diskUsedBytes: 0,
        temperatureCelsius: null,
        topProcess: i < 8 ? latin.text : lf.text,
        topProcessCpu: 90,
        overallState: 'Maxed',
      });
    }
    // The log keeps each name as its text: its very bytes.
    const logged = (await app.server.invoke('get_health_timeline', { hours: 1 })).snapshots.map((row) => row.top_process);
    expect(new Set(logged)).toEqual(new Set([latin.text, lf.text]));

    await nav(page, 'Health').click();
    // Each command waits behind the readings before it: a loaded machine takes its time.
    await page.locator('.pulse-narrative').waitFor({ timeout: 60000 });
    // The list of busy processes names each, apart, isolated, with its marks, its title
    // reading as it does (a reading every 10 s; on a busy machine each may be among the
    // busiest in a different one).
    const seen = new Set();
    await expect
      .poll(
        async () => {
          const rows = await page.locator('.pulse-process-name').evaluateAll((n) => n.map((e) => [e.textContent, e.title]));
          for (const [text, title] of rows) {
            expect(title).toBe(text);
            seen.add(text);
          }
          // The summary names a process only as a name.
          for (const name of await fileNames(page, '.pulse-narrative')) expect(name.text).not.toMatch(ACTING);
          return PROCESSES.filter((p) => !seen.has(p.shown)).map((p) => p.shown);
        },
        { timeout: 90000, intervals: [1000] },
      )
      .toEqual([]);
    await shot(page, 'names-health-processes');

    // The alert and the prediction name the busiest app of the log, as a name.
    const alert = page.locator('.pulse-alert', { hasText: 'is running hot' });
    await alert.waitFor({ timeout: 60000 });
    expect(await alert.locator('.pulse-alert-title').textContent()).toBe(`${latin.shown} is running hot`);
    expect((await fileNames(page, '.pulse-alert')).map((n) => n.text)).toEqual([latin.shown, latin.shown, latin.shown]);
    expect(await page.locator('.pulse-insight-title').allTextContents()).toContain(`${latin.shown} regularly uses heavy CPU`);
    await page.getByRole('button', { name: '📊 Show Weekly Report' }).click();
    await page.locator('.pulse-digest').waitFor({ timeout: 60000 });
    const digest = (await fileNames(page, '.pulse-digest')).map((n) => n.text);
    expect(digest.length).toBeGreaterThanOrEqual(3);
    for (const text of digest) expect(text).toBe(latin.shown);
    expect(await page.locator('.pulse-digest-tile', { hasText: 'Heaviest App' }).textContent()).toBe(`Heaviest App${latin.shown}`);
    // The answer to why the computer is slow names a process only as a name.
    await page.getByRole('button', { name: '🤔 Why is my computer slow?' }).click();
    await page.locator('.slow-answer').waitFor({ timeout: 60000 });
    for (const name of await fileNames(page, '.slow-answer')) expect(name.text).not.toMatch(ACTING);
    await expectNothingActs(page);
    await page.locator('.pulse-digest').scrollIntoViewIfNeeded();
    await shot(page, 'names-health-log');
    expect(home).toBeTruthy();
    expect(app.consoleErrors).toEqual([]);
  });
});
