// After every action the keyboard focus has a place, and its ring shows there: the row now in
// the place of a row that left, the button again once it is enabled, the new view's heading
// or first control. Each action is taken with the keyboard alone.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { ageTree, defaultFixtureFiles, fillVault, openApp, shot, sizedFile } from './harness.js';

const MiB = 1024 * 1024;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// Where the focus is: the element (a heading or button by its text, a row by its name),
// the row it stands in, and whether its ring is drawn.
const focusAt = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { at: 'body' };
    const style = getComputedStyle(el);
    const nameIn = (row) =>
      row?.querySelector('.vault-item-name, .dash-opp-name, .item-name, .archive-item-name, .toast-message')?.textContent;
    const row = el.closest('[data-index]');
    const text = el === row ? nameIn(row) : (el.getAttribute('aria-label') ?? el.textContent).trim();
    const at = `${el === row ? 'row' : el.tagName.toLowerCase()}: ${text}`;
    return {
      at,
      ...(row && el !== row ? { row: nameIn(row) } : {}),
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
    };
  });

// Commands answer within seconds here; the focus settles once they have.
const until = (probe) => expect.poll(probe, { timeout: 15000 });

const press = async (page, ...keys) => {
  for (const key of keys) await page.keyboard.press(key);
};

// Each answer of `command` held back `ms`, so what is disabled while it runs stays so a while.
const slow = (page, command, ms = 600) =>
  page.route(`**/ipc/${command}`, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, ms));
    await route.continue();
  });

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });

// The three caches long unused, so the dashboard offers them.
async function scanned(files) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files });
  ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
  return app.page;
}

describe('the focus after each action', () => {
  it('Start Deep Scan: the scanning notice, then the dashboard heading', async () => {
    const page = await scanned();
    await slow(page, 'scan_storage');
    await page.getByRole('button', { name: 'Start Deep Scan' }).focus();
    await press(page, 'Enter');
    await until(() => focusAt(page)).toEqual({ at: 'h2: Scanning Your Storage...', ring: true });
    await page.locator('[data-view="dashboard"]').waitFor();
    await until(() => focusAt(page)).toMatchObject({ at: expect.stringMatching(/^h2: Good \w+, your computer/), ring: true });
    await shot(page, 'focus-after-scan');
  });

  it("a dashboard opportunity's Clean: the Clean of the row now in its place, or the nearest; none left, the heading", async () => {
    const page = await scanned();
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    await slow(page, 'vault_move');
    const opportunities = () => page.locator('.dash-opp-name').allTextContents();
    const group = 'Archives & Installers (8 .zip files)';
    expect(await opportunities()).toEqual(['com.example.gamma', 'com.example.alpha', 'com.example.beta']);

    await page.locator('.dash-opp-btn').first().focus();
    await press(page, 'Enter', 'Tab', 'Enter');
    await until(opportunities).toEqual(['com.example.alpha', 'com.example.beta', group]);
    await until(() => focusAt(page)).toEqual({ at: 'button: Clean', row: 'com.example.alpha', ring: true });
    await shot(page, 'focus-after-opportunity-clean');

    // The row now in its place offers no Clean (a loose-file group): the nearest Clean.
    await page.locator('.dash-opp-btn').last().focus();
    await press(page, 'Enter', 'Tab', 'Enter');
    await until(opportunities).toEqual(['com.example.alpha', group]);
    await until(() => focusAt(page)).toEqual({ at: 'button: Clean', row: 'com.example.alpha', ring: true });

    // No Clean left: the heading.
    await press(page, 'Enter', 'Tab', 'Enter');
    await until(opportunities).toEqual([group]);
    await until(() => focusAt(page)).toMatchObject({ at: expect.stringMatching(/^h2: Good /), ring: true });
  });

  it('explorer: Back to the list, the row of the folder left; Clean All Safe Items, the list', async () => {
    const page = await scanned();
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    await page.getByRole('button', { name: /Explore/ }).click();
    const beta = page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: /^com\.example\.beta$/ }) });
    await beta.focus();
    await press(page, 'ArrowRight');
    expect(await focusAt(page)).toEqual({ at: 'button: Explore contents', row: 'com.example.beta', ring: true });
    await press(page, 'Enter');
    await until(() => focusAt(page)).toEqual({ at: 'row: blob', ring: true });
    await press(page, 'Shift+Tab');
    expect(await focusAt(page)).toEqual({ at: 'button: Back', ring: true });
    await press(page, 'Enter');
    await until(() => focusAt(page)).toEqual({ at: 'row: com.example.beta', ring: true });
    await shot(page, 'focus-after-back');

    await slow(page, 'vault_move', 300);
    await page.getByRole('button', { name: /Clean All Safe Items/ }).focus();
    await press(page, 'Enter', 'Tab', 'Enter');
    await page.locator('.batch-clean-bar').waitFor({ state: 'detached', timeout: 30000 });
    await until(() => focusAt(page)).toMatchObject({ at: expect.stringMatching(/^row: /), ring: true });
    await shot(page, 'focus-after-batch-clean');
  });

  it('Ctrl+3 with a row of the explorer focused: the vault heading', async () => {
    const page = await scanned();
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    await page.getByRole('button', { name: /Explore/ }).click();
    await page.locator('.explorer-item').first().focus();
    await press(page, 'ArrowDown', 'Control+3');
    await page.locator('[data-view="vault"]').waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'h2: Recovery Vault', ring: true });
    await press(page, 'Control+2');
    await until(() => focusAt(page)).toMatchObject({ at: expect.stringMatching(/^row: /), ring: true });
  });

  it('vault: Restore and Delete Now, the same button of the row now in its place; Purge Expired again; Empty Vault, the heading', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await fillVault(app.server, app.fixture.home, 5);
    for (const command of ['vault_restore', 'vault_delete_permanently', 'vault_purge', 'vault_purge_all']) await slow(page, command);
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').first().waitFor();
    const names = () => page.locator('.vault-item-name').allTextContents();
    const button = (name, label) =>
      page
        .locator('.vault-item', { has: page.locator('.vault-item-name', { hasText: new RegExp(`^${name}$`) }) })
        .getByRole('button', { name: label });

    // Restore fails (the entry's copy was never made) and keeps the row: the same button again.
    await button('entry-4', 'Restore').focus();
    await press(page, 'Enter');
    await page.locator('.toast-error').waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'button: Restore', row: 'entry-4', ring: true });

    await button('entry-4', 'Delete Now').focus();
    await press(page, 'Enter');
    await until(names).toEqual(['entry-5', 'entry-3', 'entry-2', 'entry-1']);
    await until(() => focusAt(page)).toEqual({ at: 'button: Delete Now', row: 'entry-3', ring: true });
    await shot(page, 'focus-after-delete-now');

    await page.getByRole('button', { name: 'Purge Expired' }).focus();
    await press(page, 'Enter');
    await page.locator('.toast-info').waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'button: Purge Expired', ring: true });

    await page.getByRole('button', { name: /Empty Vault/ }).focus();
    await press(page, 'Enter');
    await page.locator('.vault-empty').waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'h2: Recovery Vault', ring: true });
  });

  it('vault: a successful Restore, the Restore of the row now in its place', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, fixture } = app;
    await app.server.invoke('init_vault');
    for (const name of ['one', 'two', 'three']) {
      sizedFile(path.join(fixture.home, 'Library/Caches', name, 'data'), MiB);
      await app.server.invoke('vault_move', { path: path.join(fixture.home, 'Library/Caches', name), retentionDays: 14, category: 'Caches' });
    }
    await slow(page, 'vault_restore');
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').first().waitFor();
    await page.locator('.vault-restore-btn').first().focus();
    await press(page, 'Enter');
    await until(() => page.locator('.vault-item-name').allTextContents()).toEqual(['two', 'one']);
    await until(() => focusAt(page)).toEqual({ at: 'button: Restore', row: 'two', ring: true });
  });

  it('Find Duplicates, Detect Caches and "Why is my computer slow?": the button again once it is enabled', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    for (const command of ['detect_duplicates', 'detect_browser_caches', 'why_is_my_computer_slow']) await slow(page, command);
    for (const [view, label, busy] of [
      ['Duplicates', 'Find Duplicates', 'Scanning...'],
      ['Browsers', 'Detect Caches', 'Detecting...'],
      ['Health', '🤔 Why is my computer slow?', 'Diagnosing...'],
    ]) {
      await nav(page, view).click();
      await page.getByRole('button', { name: label }).focus();
      await press(page, 'Enter');
      await page.getByRole('button', { name: busy }).waitFor();
      await page.getByRole('button', { name: label }).waitFor({ timeout: 30000 });
      await until(() => focusAt(page)).toEqual({ at: `button: ${label}`, ring: true });
    }
  });

  it('Archive Now: after a failure the button again; after a success the next project', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, fixture } = app;
    const old = (relative, days) => {
      const dir = path.join(fixture.home, relative);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'package.json'), '{}\n');
      sizedFile(path.join(dir, 'data.bin'), 60 * MiB);
      ageTree(dir, days);
    };
    old('Developer/old-site', 400);
    old('Projects/api', 200);
    const volume = path.join(fixture.roots.volumes, 'Backup');
    fs.mkdirSync(path.join(volume, 'old-site'), { recursive: true }); // in the way: the first copy fails
    await slow(page, 'archive_project');
    await nav(page, 'Archive').click();
    await page.getByRole('button', { name: 'Scan for Projects' }).click();
    await page.locator('.archive-item').nth(1).waitFor();
    await page.getByRole('combobox').selectOption(volume);

    await page
      .locator('.archive-item', { has: page.locator('.archive-item-name', { hasText: /^old-site$/ }) })
      .getByRole('button', { name: 'Move to External Drive' })
      .focus();
    await press(page, 'Enter', 'Tab');
    expect(await focusAt(page)).toEqual({ at: 'button: Archive Now', ring: true });
    await press(page, 'Enter');
    await page.locator('.toast-error').waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'button: Archive Now', ring: true });

    fs.rmSync(path.join(volume, 'old-site'), { recursive: true });
    await press(page, 'Enter');
    await page.locator('.toast-success').waitFor({ timeout: 30000 });
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await until(() => focusAt(page)).toEqual({ at: 'button: Move to External Drive', row: 'api', ring: true });
  });

  it('a toast closed by keyboard: the next toast, then where the focus was before', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await nav(page, 'Settings').click();
    const save = page.getByRole('button', { name: /Save/ });
    await save.focus();
    await press(page, 'Enter', 'Enter');
    await until(() => page.locator('.toast').count()).toBe(2);
    await page.locator('.toast-close').first().focus();
    await press(page, 'Enter');
    await until(() => focusAt(page)).toMatchObject({ at: 'button: Dismiss', ring: true });
    expect(await page.locator('.toast').count()).toBe(1);
    await press(page, 'Enter');
    await until(() => page.locator('.toast').count()).toBe(0);
    await until(() => focusAt(page)).toEqual({ at: expect.stringMatching(/^button: Save/), ring: true });
  });
});

describe('the vault list keeps its place', () => {
  it('Delete Now deep in 8,000 entries: the place and the focus stay, as after Restore', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, viewport: { width: 1280, height: 860 } });
    const { page } = app;
    await fillVault(app.server, app.fixture.home, 8000);
    await nav(page, 'Recovery').click();
    await page.locator('.vault-item').first().waitFor();
    const scrollTop = () => page.evaluate(() => document.querySelector('.main-content').scrollTop);
    await page.evaluate(() => {
      document.querySelector('.main-content').scrollTop = 400000;
    });
    await until(scrollTop).toBe(400000);
    await page.waitForTimeout(200);
    // A row in the middle of the view.
    const target = await page.evaluate(() => {
      const main = document.querySelector('.main-content').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.vault-item')];
      const mid = rows.find((r) => r.getBoundingClientRect().top > main.top + main.height / 3);
      return mid.querySelector('.vault-item-name').textContent;
    });
    const number = Number(target.replace('entry-', ''));
    await page
      .locator('.vault-item', { has: page.locator('.vault-item-name', { hasText: new RegExp(`^${target}$`) }) })
      .getByRole('button', { name: 'Delete Now' })
      .focus();
    await press(page, 'Enter');
    await until(() => page.getByTestId('vault-summary').textContent()).toMatch(/^7999 items/);
    await page.locator('.vault-item').first().waitFor();
    await until(() => focusAt(page)).toEqual({ at: 'button: Delete Now', row: `entry-${number - 1}`, ring: true });
    expect(await scrollTop()).toBe(400000);
    await shot(page, 'vault-8000-after-delete-now');
  });
});
