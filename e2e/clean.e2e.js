import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { ageTree, openApp, shot, vaultEntries } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// The three caches long unused, so the dashboard offers them (top opportunities, repair set).
async function scanned() {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
  ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
  await app.page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await app.page.locator('[data-view="dashboard"]').waitFor();
  return app.page;
}

const row = (page, name) => page.locator('.dash-opp-row', { has: page.locator('.dash-opp-name', { hasText: name }) });

describe('clean flow against the real vault', () => {
  it('one item: dialog, move, toast; the folder is in the vault and gone from its place', async () => {
    const page = await scanned();
    const source = path.join(app.fixture.home, 'Library/Caches/com.example.alpha');
    await row(page, 'com.example.alpha').getByRole('button', { name: 'Clean' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('.byc-row').allTextContents()).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '💾3.0 MB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Restore anytime within 14 days',
    ]);
    await shot(page, 'clean-single-dialog');
    await dialog.getByRole('button', { name: 'Proceed' }).click();
    const toast = page.locator('.toast-success');
    await toast.waitFor();
    expect(await toast.textContent()).toBe('Moved "com.example.alpha" to vault (3.0 MB recoverable for 14 days)');
    await page.locator('.celebration').waitFor();
    await shot(page, 'clean-single-done');
    expect(fs.existsSync(source)).toBe(false);
    expect(vaultEntries(app.fixture.home)).toEqual([expect.stringMatching(/^\d{8}_\d{6}_com\.example\.alpha$/)]);
    expect(await row(page, 'com.example.alpha').count()).toBe(0);
    await page.locator('.celebration').waitFor({ state: 'detached', timeout: 4000 });
  });

  it('a batch: the repair set goes one by one, the loose-file group is never part of it, the toast counts them', async () => {
    const page = await scanned();
    await page.getByRole('button', { name: '✨ Repair My Computer' }).click();
    const dialog = page.getByRole('dialog');
    const rows = await dialog.locator('.byc-row').allTextContents();
    await shot(page, 'clean-batch-dialog');
    expect(rows).toEqual([
      '📁3 items will be moved to Recovery Vault',
      '💾9.0 MB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Everything can be restored for 14 days',
    ]);

    await dialog.getByRole('button', { name: 'Proceed' }).click();
    const toast = page.locator('.toast-success');
    await toast.waitFor({ timeout: 30000 });
    expect(await toast.textContent()).toBe('Cleaned 3 items → 9.0 MB moved to Recovery Vault');
    expect(await page.locator('.toast-error').count()).toBe(0);
    await shot(page, 'clean-batch-done');
    for (const name of ['com.example.alpha', 'com.example.beta', 'com.example.gamma']) {
      expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches', name))).toBe(false);
      expect(vaultEntries(app.fixture.home).some((entry) => entry.endsWith(`_${name}`))).toBe(true);
    }
    // Downloads itself, the loose-file group's path, was never moved.
    expect(fs.readdirSync(path.join(app.fixture.home, 'Downloads'))).toHaveLength(8);
    // The group is still offered as an opportunity, but without a move.
    const group = row(page, 'Archives & Installers (8 .zip files)');
    expect(await group.count()).toBe(1);
    expect(await group.getByRole('button').count()).toBe(0);
    const listed = await app.server.invoke('vault_list');
    expect(listed).toHaveLength(vaultEntries(app.fixture.home).length);
  });
});
