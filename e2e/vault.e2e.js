import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { fillVault, openApp, shot, vaultEntries } from './harness.js';

const KiB = 1024;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });
const row = (page, name) => page.locator('.vault-item', { has: page.locator('.vault-item-name', { hasText: name }) });
const summary = (page) => page.getByTestId('vault-summary').textContent();

// The page with a few entries already in the vault, moved through the real command;
// `contents` adds files (home-relative path -> content) to the fixture home first.
async function withVault(entries, contents = {}) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
  for (const [relative, content] of Object.entries(contents)) {
    fs.mkdirSync(path.dirname(path.join(app.fixture.home, relative)), { recursive: true });
    fs.writeFileSync(path.join(app.fixture.home, relative), content);
  }
  // The vault is made by the page's start-up, which may not have reached the back end yet.
  await app.server.invoke('init_vault');
  const moved = {};
  for (const [relative, retentionDays, category] of entries) {
    moved[path.basename(relative)] = await app.server.invoke('vault_move', {
      path: path.join(app.fixture.home, relative),
      retentionDays,
      category,
    });
  }
  await nav(app.page, 'Recovery').click();
  await app.page.locator('.vault-item, .vault-empty').first().waitFor();
  return { page: app.page, moved };
}

async function toast(page, type) {
  const shown = page.locator(`.toast-${type}`).last();
  await shown.waitFor();
  return shown.textContent();
}

describe('recovery vault view against the real vault', () => {
  it('lists the entries with their countdowns, restores one byte for byte and deletes one once', async () => {
    const content = crypto.randomBytes(300 * KiB);
    const notes = 'Documents/notes.bin';
    const { page } = await withVault(
      [
        [notes, 14, 'Documents'],
        ['Library/Caches/com.example.beta', 7, 'Caches'],
      ],
      { [notes]: content },
    );
    expect(await summary(page)).toBe('2 items · 2.3 MB using space');
    expect(await row(page, 'notes.bin').locator('.vault-item-meta').textContent()).toBe(
      '14 days until auto-deletion · Documents',
    );
    expect(await row(page, 'com.example.beta').locator('.vault-item-meta').textContent()).toBe(
      '7 days until auto-deletion · Caches',
    );
    expect(await row(page, 'notes.bin').locator('.vault-item-path').textContent()).toBe(
      path.join(app.fixture.home, notes),
    );
    expect(await page.getByRole('button', { name: 'Empty Vault — Free 2.3 MB' }).count()).toBe(1);
    await row(page, 'notes.bin').hover();
    await shot(page, 'vault-list');

    await row(page, 'notes.bin').getByRole('button', { name: 'Restore' }).click();
    expect(await toast(page, 'success')).toBe('Item restored to original location');
    await row(page, 'notes.bin').waitFor({ state: 'detached' });
    expect(fs.readFileSync(path.join(app.fixture.home, notes)).equals(content)).toBe(true);
    expect(await summary(page)).toBe('1 item · 2.0 MB using space');

    // Two quick clicks delete once: the row is busy from the first click on.
    await row(page, 'com.example.beta').getByRole('button', { name: 'Delete Now' }).dblclick();
    // The restore's toast still stands: wait for the one of the deletion.
    await page.locator('.toast-success', { hasText: 'Permanently deleted' }).waitFor();
    expect(await toast(page, 'success')).toBe('Permanently deleted — 2.0 MB freed');
    await page.getByText('Your vault is empty. All space has been reclaimed.').waitFor();
    expect(await page.locator('.toast-error').count()).toBe(0);
    expect(await page.locator('.toast-success', { hasText: 'Permanently deleted' }).count()).toBe(1);
    expect(vaultEntries(app.fixture.home)).toEqual([]);
    expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches/com.example.beta'))).toBe(false);
    await shot(page, 'vault-after-restore-and-delete');
  });

  it('restoring an entry whose stored copy was removed by hand fails and keeps the entry', async () => {
    const { page, moved } = await withVault([['Library/Caches/com.example.alpha', 14, 'Caches']]);
    fs.rmSync(moved['com.example.alpha'].vault_path, { recursive: true });
    await row(page, 'com.example.alpha').getByRole('button', { name: 'Restore' }).click();
    expect(await toast(page, 'error')).toBe('Restore failed: Vault file no longer exists');
    expect(await row(page, 'com.example.alpha').count()).toBe(1);
    await shot(page, 'vault-restore-failed');
  });

  it('an expired entry shows 0 days until purged; purge frees it, then 0 B; empty clears the rest', async () => {
    const { page, moved } = await withVault([
      ['Library/Caches/com.example.alpha', 7, 'Caches'],
      ['Library/Caches/com.example.gamma', 30, 'Caches'],
    ]);
    // Age one entry past its expiry, as time would.
    const db = path.join(app.fixture.home, '.veltrane', 'vault.db');
    execFileSync('sqlite3', [
      db,
      `UPDATE vault_items SET expires_at = '2026-01-02T03:04:05.123456+00:00' WHERE id = ${moved['com.example.alpha'].id}`,
    ]);
    await nav(page, 'Recovery').click();
    await expect
      .poll(() => row(page, 'com.example.alpha').locator('.vault-item-meta').textContent())
      .toBe('0 days until auto-deletion · Caches');
    expect(await row(page, 'com.example.gamma').locator('.vault-item-meta').textContent()).toBe(
      '30 days until auto-deletion · Caches',
    );
    await shot(page, 'vault-expired-entry');

    await page.getByRole('button', { name: 'Purge Expired' }).click();
    expect(await toast(page, 'info')).toBe('Purged expired items, freed 3.0 MB');
    await row(page, 'com.example.alpha').waitFor({ state: 'detached' });
    expect(vaultEntries(app.fixture.home)).toEqual([path.basename(moved['com.example.gamma'].vault_path)]);

    await page.getByRole('button', { name: 'Purge Expired' }).click();
    await page.locator('.toast-info', { hasText: 'Purged expired items, freed 0 B' }).waitFor();
    expect(await row(page, 'com.example.gamma').count()).toBe(1);

    await page.getByRole('button', { name: 'Empty Vault — Free 4.0 MB' }).click();
    expect(await toast(page, 'success')).toBe('Vault emptied — 4.0 MB permanently freed');
    await page.getByText('Your vault is empty. All space has been reclaimed.').waitFor();
    expect(await summary(page)).toBe('0 items · 0 B using space');
    expect(await page.locator('.vault-actions').count()).toBe(0);
    expect(vaultEntries(app.fixture.home)).toEqual([]);
    await shot(page, 'vault-empty');
    expect(app.consoleErrors).toEqual([]);
  });

  it('ids past 2^53 keep their exact value: "Delete Now" and "Restore" act on their own row', async () => {
    const { page, moved } = await withVault([
      ['Library/Caches/com.example.alpha', 14, 'Caches'],
      ['Library/Caches/com.example.beta', 14, 'Caches'],
    ]);
    // Two ids a JavaScript number cannot tell apart.
    const db = path.join(app.fixture.home, '.veltrane', 'vault.db');
    const sql = (statement) => execFileSync('sqlite3', [db, statement], { encoding: 'utf8' }).trim();
    sql(
      `UPDATE vault_items SET id = 9007199254740992 WHERE id = ${moved['com.example.alpha'].id};` +
        `UPDATE vault_items SET id = 9007199254740993 WHERE id = ${moved['com.example.beta'].id};`,
    );
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').nth(1).waitFor();

    await row(page, 'com.example.beta').getByRole('button', { name: 'Delete Now' }).click();
    expect(await toast(page, 'success')).toBe('Permanently deleted — 2.0 MB freed');
    await row(page, 'com.example.beta').waitFor({ state: 'detached' });
    expect(sql('SELECT id, name FROM vault_items')).toBe('9007199254740992|com.example.alpha');
    expect(vaultEntries(app.fixture.home)).toEqual([path.basename(moved['com.example.alpha'].vault_path)]);

    await row(page, 'com.example.alpha').getByRole('button', { name: 'Restore' }).click();
    // The delete's toast may still be up: wait for the restore's own.
    await page.locator('.toast-success', { hasText: 'Item restored to original location' }).waitFor();
    await row(page, 'com.example.alpha').waitFor({ state: 'detached' });
    expect(sql('SELECT COUNT(*) FROM vault_items')).toBe('0');
    expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches/com.example.alpha'))).toBe(true);
    expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches/com.example.beta'))).toBe(false);
    expect(app.consoleErrors).toEqual([]);
  });

  it('a stray file and an entry whose record was lost are said above the list; every listed entry still acts', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    const home = app.fixture.home;
    await app.server.invoke('init_vault');
    for (const name of ['com.example.alpha', 'com.example.beta']) {
      await app.server.invoke('vault_move', { path: path.join(home, 'Library/Caches', name), retentionDays: 14, category: 'Caches' });
    }
    const vault = path.join(home, '.veltrane', 'vault');
    fs.writeFileSync(path.join(vault, '.directory'), '[Desktop Entry]\n');
    const db = path.join(home, '.veltrane', 'vault.db');
    execFileSync('sqlite3', [db, "DELETE FROM vault_items WHERE name = 'com.example.beta'"]);
    await nav(page, 'Recovery').click();
    await row(page, 'com.example.alpha').waitFor();
    const notice = page.locator('.vault-notice');
    await notice.waitFor();
    expect(await notice.textContent()).toBe(
      `2 items in the vault folder ${vault} have no vault record, so they are not listed here. Veltrane leaves them untouched.`,
    );
    await shot(page, 'vault-unrecorded-entries');
    await row(page, 'com.example.alpha').locator('.vault-restore-btn').click();
    expect(await toast(page, 'success')).toContain('Item restored to original location');
    expect(fs.existsSync(path.join(home, 'Library/Caches/com.example.alpha'))).toBe(true);
    expect(vaultEntries(home)).toHaveLength(2);
    expect(app.consoleErrors).toEqual([]);
  });

  it('a vault database that cannot be read shows why, not an empty vault', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await app.server.invoke('init_vault');
    await app.server.invoke('vault_move', {
      path: path.join(app.fixture.home, 'Library/Caches/com.example.alpha'),
      retentionDays: 14,
      category: 'Caches',
    });
    fs.writeFileSync(path.join(app.fixture.home, '.veltrane', 'vault.db'), 'not a database at all, '.repeat(200));
    await nav(page, 'Recovery').click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toMatch(/^The vault could not be read: .*the vault database cannot be read/);
    expect(await page.locator('.vault-empty').count()).toBe(0);
    expect(await page.getByRole('button', { name: /^Empty Vault/ }).count()).toBe(0);
    await shot(page, 'vault-unreadable');
  });
});

// How the main area and the vault's rows lie in the window.
function layout(page) {
  return page.evaluate(() => {
    const main = document.querySelector('.main-content');
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    };
    return {
      sideways: main.scrollWidth - main.clientWidth,
      main: box(main),
      rows: [...document.querySelectorAll('.vault-item')].map((row) => ({
        name: row.querySelector('.vault-item-name').textContent,
        box: box(row),
        info: box(row.querySelector('.vault-item-info')),
        actions: box(row.querySelector('.vault-item-actions')),
      })),
    };
  });
}

const exactRow = (page, name) =>
  page.locator('.vault-item', { has: page.locator('.vault-item-name', { hasText: new RegExp(`^${name}$`) }) });

describe('a vault of thousands of entries', () => {
  it('draws only the rows in view; the last entry is reached and "Delete Now" deletes it once', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, viewport: { width: 1440, height: 900 } });
    const { page, fixture } = app;
    const db = await fillVault(app.server, fixture.home, 8000);
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').first().waitFor();
    expect(await summary(page)).toBe('8000 items · 30.5 GB using space');
    expect(await page.getByRole('button', { name: 'Empty Vault — Free 30.5 GB' }).count()).toBe(1);

    let shown = await layout(page);
    expect(shown.rows.length).toBeGreaterThan(5);
    expect(shown.rows.length).toBeLessThan(40);
    expect(shown.rows[0].name).toBe('entry-8000');
    // Rows follow one another 6 px apart, none over another.
    for (let i = 1; i < shown.rows.length; i++) {
      expect(shown.rows[i].box.top - shown.rows[i - 1].box.bottom).toBeCloseTo(6, 0);
    }
    expect(shown.sideways).toBe(0);
    await shot(page, 'vault-8000-1440x900');
    await page.setViewportSize({ width: 800, height: 600 });
    await expect.poll(async () => (await layout(page)).sideways).toBe(0);
    await shot(page, 'vault-8000-800x600');

    // One move of the scroll bar to the end shows the oldest entry.
    await page.evaluate(() => {
      const main = document.querySelector('.main-content');
      main.scrollTop = main.scrollHeight;
    });
    await exactRow(page, 'entry-1').waitFor();
    shown = await layout(page);
    const last = shown.rows.find((r) => r.name === 'entry-1');
    expect(last.box.bottom).toBeLessThanOrEqual(shown.main.bottom);
    expect(shown.rows.length).toBeLessThan(40);
    await shot(page, 'vault-8000-end-800x600');

    await exactRow(page, 'entry-1').getByRole('button', { name: 'Delete Now' }).dblclick();
    expect(await toast(page, 'success')).toBe('Permanently deleted — 1.0 KB freed');
    await expect.poll(() => summary(page)).toBe('7999 items · 30.5 GB using space');
    expect(await page.locator('.toast-error').count()).toBe(0);
    const count = execFileSync('sqlite3', [db, 'SELECT COUNT(*) FROM vault_items'], { encoding: 'utf8' }).trim();
    expect(count).toBe('7999');
    expect(await exactRow(page, 'entry-1').count()).toBe(0);
    expect(app.consoleErrors).toEqual([]);
  });
});

describe('long unbroken names', () => {
  const LONG = `${'VeryLongUnbrokenName'.repeat(12)}.bin`;

  it('are cut inside the row at every window size: nothing scrolls sideways, the buttons stay clear', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, fixture } = app;
    const deep = path.join('Documents', 'AnotherVeryLongFolderNameWithoutAnyBreak'.repeat(4), LONG);
    fs.mkdirSync(path.dirname(path.join(fixture.home, deep)), { recursive: true });
    fs.writeFileSync(path.join(fixture.home, deep), 'long\n');
    fs.writeFileSync(path.join(fixture.home, 'Documents/short.txt'), 'short\n');
    await app.server.invoke('init_vault');
    for (const relative of [deep, 'Documents/short.txt']) {
      await app.server.invoke('vault_move', { path: path.join(fixture.home, relative), retentionDays: 14, category: 'Documents' });
    }
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').nth(1).waitFor();
    const name = page.locator('.vault-item-name', { hasText: 'VeryLong' });
    expect(await name.getAttribute('title')).toBe(LONG);
    expect(await row(page, 'VeryLong').locator('.vault-item-path').getAttribute('title')).toBe(
      path.join(fixture.home, deep),
    );

    for (const [width, height] of [
      [800, 600],
      [1024, 768],
      [1440, 900],
    ]) {
      await page.setViewportSize({ width, height });
      await expect.poll(async () => (await layout(page)).sideways, { message: `${width}x${height}` }).toBe(0);
      const { rows } = await layout(page);
      for (const r of rows) {
        expect(r.info.right, `${r.name} at ${width}x${height}`).toBeLessThanOrEqual(r.actions.left);
        expect(r.actions.right).toBeLessThanOrEqual(r.box.right);
      }
      // The name is cut, not wrapped: the row keeps its height.
      expect(await name.evaluate((el) => el.scrollWidth > el.clientWidth && el.clientHeight < 24)).toBe(true);
      if (width !== 1024) {
        await name.hover();
        await shot(page, `vault-long-name-${width}x${height}`);
      }
    }
  });
});
