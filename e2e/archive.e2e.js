import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot, sizedFile } from './harness.js';

const MiB = 1024 * 1024;
const DAY_S = 86400;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });
const row = (page, name) =>
  page.locator('.archive-item', { has: page.locator('.archive-item-name', { hasText: new RegExp(`^${name}$`) }) });
const stats = (page) => page.locator('.archive-stats').textContent();
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return `${el?.closest('[role="dialog"]') ? 'dialog' : 'page'}: ${el?.textContent.trim() || el?.tagName}`;
  });

// The page on the archive view, searched once, with two old projects and one volume.
async function searched() {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
  const { page, fixture } = app;
  project(fixture.home, 'Developer/old-site', 'package.json', 60 * MiB, 400);
  project(fixture.home, 'Projects/api', 'go.mod', 52 * MiB, 200);
  const volume = path.join(fixture.roots.volumes, 'Backup');
  fs.mkdirSync(volume);
  await nav(page, 'Archive').click();
  await page.getByRole('button', { name: 'Scan for Projects' }).click();
  await row(page, 'old-site').waitFor();
  await page.getByRole('combobox').selectOption(volume);
  return { page, volume };
}

// A project folder: its marker, a small source file and a large (sparse) file, every
// file and folder last touched `days` ago.
function project(home, relative, marker, bigBytes, days) {
  const dir = path.join(home, relative);
  fs.mkdirSync(path.join(dir, 'src'), { recursive: true });
  fs.writeFileSync(path.join(dir, marker), `${marker} of ${path.basename(dir)}\n`);
  fs.writeFileSync(path.join(dir, 'src', 'main.txt'), 'hello from an old project\n');
  sizedFile(path.join(dir, 'assets', 'data.bin'), bigBytes);
  const when = Date.now() / 1000 - days * DAY_S;
  for (const file of [marker, 'src/main.txt', 'assets/data.bin', 'src', 'assets', '.']) {
    fs.utimesSync(path.join(dir, file), when, when);
  }
  return dir;
}

describe('smart archive view against the real back end', () => {
  it('finds the old projects, archives one to a volume folder, and refuses a second copy', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, fixture } = app;
    const oldSite = project(fixture.home, 'Developer/old-site', 'package.json', 60 * MiB, 400);
    project(fixture.home, 'Projects/api', 'go.mod', 52 * MiB, 200);
    // Recent, and old but small: neither qualifies.
    project(fixture.home, 'Developer/fresh', 'Cargo.toml', 60 * MiB, 10);
    project(fixture.home, 'Documents/tiny', 'Makefile', 1 * MiB, 500);

    await nav(page, 'Archive').click();
    await page.getByText('Click "Scan for Projects" to find old projects that could be archived.').waitFor();
    await shot(page, 'archive-before-search');

    // No volume yet: the warning, and no move button can be used.
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await row(page, 'old-site').waitFor();
    await page.getByText('No external drives detected').waitFor();
    expect(await page.locator('.archive-item-name').allTextContents()).toEqual(['old-site', 'api']);
    expect(await stats(page)).toBe('2 projects found·112 MB total');
    for (const button of await page.getByRole('button', { name: 'Move to External Drive' }).all()) {
      expect(await button.isDisabled()).toBe(true);
    }
    await shot(page, 'archive-no-volumes');

    const volume = path.join(fixture.roots.volumes, 'Backup');
    fs.mkdirSync(volume);
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await page.getByText('No external drives detected').waitFor({ state: 'detached' });
    const site = row(page, 'old-site');
    expect(await site.locator('.archive-type-tag').textContent()).toBe('Node.js');
    expect(await site.locator('.archive-item-meta').textContent()).toBe(
      'Last opened 400 days agoStrong Archive Recommendation',
    );
    expect(await site.locator('.archive-status').getAttribute('class')).toBe('archive-status strong');
    expect(await row(page, 'api').locator('.archive-status').textContent()).toBe('Archive Recommended');
    await page.getByRole('combobox').selectOption(volume);
    await site.hover();
    await shot(page, 'archive-candidates');

    await site.getByRole('button', { name: 'Move to External Drive' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('code').textContent()).toBe(`${volume}/old-site`);
    expect(await dialog.locator('.modal-body p').first().textContent()).toBe('old-site (60.0 MB)');
    await shot(page, 'archive-confirm');
    await dialog.getByRole('button', { name: 'Archive Now' }).click();
    const done = page.locator('.toast-success');
    await done.waitFor();
    expect(await done.textContent()).toBe(
      `Archived "\u2068old-site\u2069" to \u2068${volume}/old-site\u2069. Copy verified. Original is safe to remove.`,
    );
    expect(await dialog.count()).toBe(0);
    await site.waitFor({ state: 'detached' });
    expect(await stats(page)).toBe('1 projects found·52.0 MB total');

    // The copy is whole, and the source is untouched.
    const copy = path.join(volume, 'old-site');
    for (const file of ['package.json', 'src/main.txt']) {
      expect(fs.readFileSync(path.join(copy, file)).equals(fs.readFileSync(path.join(oldSite, file)))).toBe(true);
    }
    expect(fs.statSync(path.join(copy, 'assets/data.bin')).size).toBe(60 * MiB);
    expect(fs.statSync(path.join(oldSite, 'assets/data.bin')).size).toBe(60 * MiB);

    // Searched again in this visit: back, marked, without a button.
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await site.locator('.archive-done').waitFor();
    expect(await site.getByRole('button').count()).toBe(0);
    await shot(page, 'archive-archived');

    // After leaving the view the mark is gone; a second copy to the same volume is refused.
    await nav(page, 'Settings').click();
    await nav(page, 'Archive').click();
    await page.getByRole('combobox').selectOption(volume);
    await site.getByRole('button', { name: 'Move to External Drive' }).click();
    await dialog.getByRole('button', { name: 'Archive Now' }).click();
    const refused = page.locator('.toast-error');
    await refused.waitFor();
    expect(await refused.textContent()).toBe(`Archive failed: Destination already exists: ${copy}`);
    expect(await dialog.getByRole('button', { name: 'Archive Now' }).isEnabled()).toBe(true);
    await shot(page, 'archive-refused');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await row(page, 'old-site').count()).toBe(1);
    // The refused copy's 400 answer is the browser's only complaint.
    expect(app.consoleErrors).toEqual(['Failed to load resource: the server responded with a status of 400 (Bad Request)']);
  });
});

describe('the archive dialog', () => {
  it('holds the keyboard: focus inside, Tab goes round, Escape closes and the focus goes back', async () => {
    const { page, volume } = await searched();
    const move = row(page, 'old-site').getByRole('button', { name: 'Move to External Drive' });
    await move.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await focused(page)).toBe('dialog: Cancel');
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    expect(seen).toEqual(['dialog: Archive Now', 'dialog: Cancel', 'dialog: Archive Now']);
    // The other project's button cannot take the focus; a click that reaches it changes nothing.
    await row(page, 'api').getByRole('button', { name: 'Move to External Drive' }).focus();
    expect(await focused(page)).toBe('dialog: Archive Now');
    await page.evaluate(() => document.querySelectorAll('.archive-move-btn')[1].click());
    expect(await dialog.locator('code').textContent()).toBe(`${volume}/old-site`);
    await shot(page, 'archive-confirm-keyboard');
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, 'archive-confirm-800x600');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await move.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(fs.existsSync(path.join(volume, 'old-site'))).toBe(false);
  });

  it('stays open after the double click on "Move to External Drive" that opened it', async () => {
    const { page } = await searched();
    await row(page, 'old-site').getByRole('button', { name: 'Move to External Drive' }).dblclick();
    await page.waitForTimeout(300);
    expect(await page.getByRole('dialog').count()).toBe(1);
    await page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });

  it('a chosen drive that is gone after a new search is no longer the destination', async () => {
    const { page, volume } = await searched();
    fs.rmdirSync(volume);
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await page.getByText('No external drives detected').waitFor();
    expect(await page.getByRole('combobox').inputValue()).toBe('');
    for (const button of await page.getByRole('button', { name: 'Move to External Drive' }).all()) {
      expect(await button.isDisabled()).toBe(true);
    }
    await shot(page, 'archive-drive-gone');

    // Back again, it has to be chosen anew.
    fs.mkdirSync(volume);
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await page.getByText('No external drives detected').waitFor({ state: 'detached' });
    expect(await page.getByRole('combobox').inputValue()).toBe('');
    expect(await row(page, 'old-site').getByRole('button', { name: 'Move to External Drive' }).isDisabled()).toBe(true);
  });
});

describe('a project with a long unbroken name', () => {
  it('is cut inside its row at every window size: nothing scrolls sideways, the button stays clear', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, fixture } = app;
    const name = 'AnExtremelyLongProjectNameWithoutBreaks'.repeat(5);
    const dir = project(fixture.home, `Developer/${name}`, 'package.json', 60 * MiB, 400);
    project(fixture.home, 'Projects/api', 'go.mod', 52 * MiB, 200);
    fs.mkdirSync(path.join(fixture.roots.volumes, 'Backup'));
    await nav(page, 'Archive').click();
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await row(page, 'api').waitFor();
    const long = page.locator('.archive-item-name', { hasText: 'AnExtremely' });
    expect(await long.getAttribute('title')).toBe(name);
    expect(await page.locator('.archive-item-path', { hasText: 'AnExtremely' }).getAttribute('title')).toBe(dir);

    for (const [width, height] of [
      [800, 600],
      [1024, 768],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      const shown = () =>
        page.evaluate(() => {
          const main = document.querySelector('.main-content');
          return {
            sideways: main.scrollWidth - main.clientWidth,
            rows: [...document.querySelectorAll('.archive-item')].map((item) => ({
              info: item.querySelector('.archive-item-info').getBoundingClientRect().right,
              actions: item.querySelector('.archive-item-actions').getBoundingClientRect().left,
              end: item.querySelector('.archive-item-actions').getBoundingClientRect().right,
              row: item.getBoundingClientRect().right,
            })),
          };
        });
      await expect.poll(async () => (await shown()).sideways, { message: `${width}x${height}` }).toBe(0);
      for (const r of (await shown()).rows) {
        expect(r.info, `${width}x${height}`).toBeLessThanOrEqual(r.actions);
        expect(r.end).toBeLessThanOrEqual(r.row);
      }
      expect(await long.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
      if (width !== 1024) {
        await long.hover();
        await shot(page, `archive-long-name-${width}x${height}`);
      }
    }
  });
});
