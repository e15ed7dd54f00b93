import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot, vaultEntries } from './harness.js';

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

    // Two quick clicks send two commands: the first deletes, the second finds no row.
    await row(page, 'com.example.beta').getByRole('button', { name: 'Delete Now' }).dblclick();
    expect(await toast(page, 'error')).toMatch(/^Delete failed: Vault item not found: /);
    expect(await page.locator('.toast-success', { hasText: 'Permanently deleted — 2.0 MB freed' }).count()).toBe(1);
    await page.getByText('Your vault is empty. All space has been reclaimed.').waitFor();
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

  it('a vault database that cannot be read shows why, not an empty vault', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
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
