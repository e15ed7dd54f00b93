import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { ageTree, defaultFixtureFiles, openApp, shot, vaultEntries } from './harness.js';

const MiB = 1024 * 1024;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// The three caches long unused, so the dashboard offers them (top opportunities, repair set).
async function scanned({ files, viewport } = {}) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files, viewport });
  ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
  await app.page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await app.page.locator('[data-view="dashboard"]').waitFor();
  return app.page;
}

const row = (page, name) => page.locator('.dash-opp-row', { has: page.locator('.dash-opp-name', { hasText: name }) });
const explorerRow = (page, name) =>
  page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: new RegExp(`^${name}$`) }) });

// What has the keyboard focus: a short description that names the dialog it is in, if any.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const where = el?.closest('[role="dialog"]') ? 'dialog' : 'page';
    return `${where}: ${el?.textContent.trim() || el?.tagName}`;
  });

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
    expect(await toast.textContent()).toBe(
      'Moved "\u2068com.example.alpha\u2069" to vault (3.0 MB recoverable for 14 days)',
    );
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
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, 'clean-batch-dialog-800x600');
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

describe('the Before You Clean dialog and the keyboard', () => {
  it('takes the focus, keeps it inside, closes on Escape and gives it back; nothing behind it can ask again', async () => {
    const page = await scanned();
    const alphaClean = row(page, 'com.example.alpha').getByRole('button', { name: 'Clean' });
    await alphaClean.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await focused(page)).toBe('dialog: Cancel');
    expect(await page.locator('#root').getAttribute('inert')).not.toBeNull();

    // Tab and Shift+Tab go round the dialog's two buttons and never leave it.
    const seen = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    expect(seen).toEqual(['dialog: Proceed', 'dialog: Cancel', 'dialog: Proceed', 'dialog: Cancel']);
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('dialog: Proceed');
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('dialog: Cancel');

    // Another item's "Clean" and "Repair My Computer" cannot take the focus, and a click
    // that reaches them anyway opens no second dialog and changes nothing in this one.
    await row(page, 'com.example.beta').getByRole('button', { name: 'Clean' }).focus();
    expect(await focused(page)).toBe('dialog: Cancel');
    await page.evaluate(() => {
      document.querySelectorAll('.dash-opp-btn')[2].click();
      document.querySelector('.dash-repair-btn').click();
    });
    expect(await page.getByRole('dialog').count()).toBe(1);
    expect(await dialog.locator('.byc-row').nth(1).textContent()).toBe('💾3.0 MB will be recoverable');
    // The shortcuts wait too: the view behind stays.
    await page.keyboard.press('Control+3');
    expect(await page.locator('[data-view]').getAttribute('data-view')).toBe('dashboard');
    await shot(page, 'clean-dialog-keyboard');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await focused(page)).toBe('page: Clean');
    expect(await alphaClean.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.locator('#root').getAttribute('inert')).toBeNull();
    expect(vaultEntries(app.fixture.home)).toEqual([]);
    expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches/com.example.alpha'))).toBe(true);

    // With the keyboard alone: open again, Tab to "Proceed", Enter moves the item.
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('.toast-success').waitFor();
    expect(vaultEntries(app.fixture.home)).toEqual([expect.stringMatching(/_com\.example\.alpha$/)]);
    expect(app.consoleErrors).toEqual([]);
  });
});

describe('the backdrop of a dialog', () => {
  it('takes no part of a double click that opened the dialog; a press begun inside never closes it', async () => {
    const page = await scanned();
    const dialog = page.getByRole('dialog');
    const backdrop = page.locator('.modal-overlay');
    const open = async () => expect(await dialog.count()).toBe(1);

    // The second click of a double click on "Clean" lands on the backdrop.
    await row(page, 'com.example.alpha').getByRole('button', { name: 'Clean' }).dblclick();
    await page.waitForTimeout(300);
    await open();
    await shot(page, 'clean-dialog-after-double-click');
    // A press inside the dialog that is let go over the backdrop.
    const box = await dialog.boundingBox();
    await page.mouse.move(box.x + 20, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    await open();
    // A click of its own on the backdrop closes it.
    await backdrop.click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: /Explore/ }).click();
    await page.getByRole('button', { name: /Clean All Safe Items/ }).dblclick();
    await page.waitForTimeout(300);
    await open();
    expect(await dialog.locator('.byc-row').first().textContent()).toBe('📁3 items will be moved to Recovery Vault');
    await backdrop.click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('the focus ring', () => {
  // Where the focus is, and whether the page draws its ring there. The page draws it itself:
  // the engines' own ring after a focus moved by script follows the last click in one
  // engine (the window's) and the last key in another (this browser's).
  const ring = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      const where = el?.closest('[role="dialog"]') ? 'dialog' : 'page';
      const style = getComputedStyle(el);
      return {
        at: `${where}: ${el.textContent.trim() || el.tagName}`,
        ring: style.outlineStyle === 'solid' && parseFloat(style.outlineWidth) >= 2,
      };
    });

  it('a dialog opened with the mouse shows none until the keyboard moves the focus, then one at every step', async () => {
    const page = await scanned();
    await row(page, 'com.example.alpha').getByRole('button', { name: 'Clean' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    expect(await ring(page)).toEqual({ at: 'dialog: Cancel', ring: false });
    await page.keyboard.press('Tab');
    expect(await ring(page)).toEqual({ at: 'dialog: Proceed', ring: true });
    await shot(page, 'clean-dialog-tabbed-after-click');
    await page.keyboard.press('Shift+Tab');
    expect(await ring(page)).toEqual({ at: 'dialog: Cancel', ring: true });

    // A click inside the dialog takes the ring away; the next Tab brings it back.
    await dialog.locator('.byc-subtitle').click();
    await page.keyboard.press('Tab');
    expect(await ring(page)).toMatchObject({ ring: true });
    // Escape gives the focus back to the button that opened the dialog, drawn.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await ring(page)).toEqual({ at: 'page: Clean', ring: true });
    // A click on a button draws none.
    await page.getByRole('button', { name: 'Dashboard' }).click();
    expect(await ring(page)).toMatchObject({ ring: false });
  });
});

describe('the Before You Clean dialog says what the advisor judged', () => {
  const files = { ...defaultFixtureFiles(), 'Documents/Thesis/draft.pdf': 6 * MiB };

  it('a Review item alone: the safety lines give way to the review notice, and no "Yes."', async () => {
    const page = await scanned({ files });
    await page.getByRole('button', { name: /Explore/ }).click();
    await explorerRow(page, 'Thesis').getByRole('button', { name: 'Move to Vault' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('.byc-row').allTextContents()).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '💾6.0 MB will be recoverable',
      '⚠️The advisor marks this item for review — it is not judged Safe',
      '↩️Restore anytime within 14 days',
    ]);
    expect(await dialog.locator('.byc-would').count()).toBe(0);
    expect(await dialog.locator('.byc-review').textContent()).toBe(
      'Review it before you proceed: it may hold personal files or data an application needs.',
    );
    expect(await dialog.textContent()).not.toContain('Yes.');
    await shot(page, 'clean-dialog-review');
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, 'clean-dialog-review-800x600');
    await page.keyboard.press('Escape');

    // A Safe item keeps the lines as they stand.
    await explorerRow(page, 'com.example.beta').getByRole('button', { name: 'Move to Vault' }).click();
    expect(await dialog.locator('.byc-row').allTextContents()).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '💾2.0 MB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Restore anytime within 14 days',
    ]);
    expect(await dialog.locator('.byc-would').textContent()).toBe('Would I do this on my own computer? Yes.');
    await shot(page, 'clean-dialog-safe-800x600');
  });

  it('a batch with items not judged Safe counts them in place of the safety lines', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
    // The real scan, with two of the repair set's items judged otherwise, as the advisor
    // does for a cache whose app holds data it still needs.
    await page.route('**/ipc/scan_storage', async (route) => {
      const result = await (await route.fetch()).json();
      for (const item of result.items) if (item.name !== 'com.example.gamma') item.safety = 'Review';
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify(result) });
    });
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    await page.getByRole('button', { name: '✨ Repair My Computer' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('.byc-row').allTextContents()).toEqual([
      '📁3 items will be moved to Recovery Vault',
      '💾9.0 MB will be recoverable',
      '⚠️2 of 3 items are marked for review by the advisor — not judged Safe',
      '↩️Everything can be restored for 14 days',
    ]);
    expect(await dialog.locator('.byc-review').textContent()).toBe(
      'Review them before you proceed: they may hold personal files or data an application needs.',
    );
    expect(await dialog.textContent()).not.toContain('Yes.');
    await shot(page, 'clean-batch-dialog-review');
    await page.setViewportSize({ width: 800, height: 600 });
    await shot(page, 'clean-batch-dialog-review-800x600');
  });
});
