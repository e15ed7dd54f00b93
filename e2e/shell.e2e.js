import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const view = (page) => page.locator('[data-view]').getAttribute('data-view');
const nav = (page, label) => page.locator('.nav-btn', { hasText: label });

describe('shell', () => {
  it('first start: onboarding, then a scan of the fixture home shows on the dashboard', async () => {
    app = await openApp();
    const { page } = app;
    expect(await view(page)).toBe('onboarding');
    expect(await nav(page, 'Explore').isDisabled()).toBe(true);
    await shot(page, 'shell-onboarding');

    await page.getByRole('button', { name: "Scan My Mac — Let's Go" }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    expect(await page.locator('.dash-hero h2').textContent()).toMatch(/^Good (morning|afternoon|evening), your computer is /);
    expect(await page.locator('.space-row-name').allTextContents()).toEqual(['System & app caches', 'Downloaded files']);
    expect(await page.evaluate(() => localStorage.getItem('veltrane-onboarded'))).toBe('true');
    expect(await nav(page, 'Explore').isDisabled()).toBe(false);
    await page.getByText('Rescan').waitFor();
    await shot(page, 'shell-dashboard');
    expect(app.consoleErrors).toEqual([]);
  });

  it('the sidebar and all six shortcuts; their defaults are suppressed', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await page.getByText('Ready to Diagnose Your Storage').waitFor();
    await shot(page, 'shell-scan-prompt');

    for (const [label, id] of [
      ['Recovery', 'vault'],
      ['Health', 'pulse'],
      ['Duplicates', 'duplicates'],
      ['Browsers', 'browsers'],
      ['Archive', 'archive'],
      ['Settings', 'settings'],
    ]) {
      await nav(page, label).click();
      expect(await view(page)).toBe(id);
      expect(await page.locator('.nav-btn.active').textContent()).toContain(label);
    }
    await shot(page, 'shell-settings-active');

    // A marker that a reload (the browser's own Ctrl+R) would wipe.
    await page.evaluate(() => (window.__marker = 1));
    await page.keyboard.press('Control+1');
    await page.getByText('Ready to Diagnose Your Storage').waitFor();
    await page.keyboard.press('Control+2');
    expect(await page.getByText('Ready to Diagnose Your Storage').count()).toBe(1);
    await page.keyboard.press('Control+3');
    expect(await view(page)).toBe('vault');
    await page.keyboard.press('Control+4');
    expect(await view(page)).toBe('archive');
    await page.keyboard.press('Control+,');
    expect(await view(page)).toBe('settings');
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+r');
    await page.locator('[data-view="dashboard"]').waitFor();
    expect(await page.evaluate(() => window.__marker)).toBe(1);
    await page.keyboard.press('Control+2');
    expect(await view(page)).toBe('explorer');
    await shot(page, 'shell-explorer');
    expect(await page.evaluate(() => window.__marker)).toBe(1);
  });

  it.each([
    ['not JSON', '{'],
    ['null', 'null'],
  ])('stored settings %s: the defaults apply, nothing is reported', async (_, text) => {
    app = await openApp({ storage: { 'veltrane-settings': text } });
    await nav(app.page, 'Settings').click();
    expect(await app.page.getByRole('combobox', { name: 'Default Retention Period' }).inputValue()).toBe('14');
    expect(app.consoleErrors).toEqual([]);
  });

  it('a failed rescan keeps the previous result under the banner', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    // The scan itself reports no failure: the answer to the second one is replaced.
    await page.route('**/ipc/scan_storage', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: '"Scan failed: <b>disk</b> gone"' }),
    );
    await page.locator('.rescan-btn').click();
    const banner = page.locator('.error-banner');
    await banner.waitFor();
    expect(await banner.locator('span').textContent()).toBe('Scan Error: Scan failed: <b>disk</b> gone');
    expect(await banner.locator('b').count()).toBe(0);
    expect(await view(page)).toBe('dashboard');
    await shot(page, 'shell-scan-error');
    await page.unroute('**/ipc/scan_storage');
    await banner.getByRole('button', { name: 'Retry' }).click();
    await banner.waitFor({ state: 'detached' });
  });

  it('"Quick Scan" while the vault is open: the notice stands above the vault, which stays', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page, server } = app;
    await nav(page, 'Recovery').click();
    await expect.poll(() => server.listeners()).toHaveProperty('trigger-scan');
    // Hold the scan request so the scanning state can be looked at.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/ipc/scan_storage', async (route) => {
      await held;
      await route.continue();
    });
    expect((await server.emit('trigger-scan')).clients).toBeGreaterThan(0);
    await page.getByText('Scanning Your Storage...').waitFor();
    expect(await view(page)).toBe('vault');
    expect(await page.locator('.rescan-btn').count()).toBe(0);
    await shot(page, 'shell-quick-scan-over-vault');
    release();
    await page.getByText('Scanning Your Storage...').waitFor({ state: 'detached' });
    expect(await view(page)).toBe('vault');
    await nav(page, 'Dashboard').click();
    await page.locator('[data-view="dashboard"]').waitFor();
  });

  it('a toast is gone 5 s after it appeared', async () => {
    app = await openApp();
    const { page } = app;
    await nav(page, 'Settings').click();
    await page.getByRole('button', { name: 'Save Settings' }).click();
    const toast = page.locator('.toast', { hasText: 'Settings saved' });
    await toast.waitFor();
    const shown = Date.now();
    await shot(page, 'shell-toast');
    // Counted from when it was seen, so a slow screenshot on a loaded machine does not eat into its life.
    await page.waitForTimeout(Math.max(0, shown + 4000 - Date.now()));
    expect(await toast.count()).toBe(1);
    await toast.waitFor({ state: 'detached', timeout: 3000 });
    expect(Date.now() - shown).toBeGreaterThanOrEqual(4000);
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('veltrane-settings')))).toMatchObject({
      defaultRetentionDays: 14,
    });
  });

  it('the shortcut hints name the Ctrl key, the working key where the platform is not a Mac', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    expect(await page.evaluate(() => navigator.platform)).not.toMatch(/mac/i);
    expect(await page.locator('.sidebar-nav .nav-shortcut').allTextContents()).toEqual([
      'Ctrl+1',
      'Ctrl+2',
      'Ctrl+3',
      'Ctrl+,',
    ]);
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    expect(await page.locator('.rescan-btn .nav-shortcut').textContent()).toBe('Ctrl+R');
    await shot(page, 'shell-shortcut-hints');
  });

  it('each view opens at its top, not where the view before it was scrolled to', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, viewport: { width: 800, height: 600 } });
    const { page } = app;
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    const main = page.locator('.main-content');
    const scrolled = () => main.evaluate((el) => el.scrollTop);
    const toBottom = () => main.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByRole('button', { name: '🧠 Explain My Mac' }).click();
    await toBottom();
    expect(await scrolled()).toBeGreaterThan(100);
    for (const [label, id] of [
      ['Settings', 'settings'],
      ['Dashboard', 'dashboard'],
    ]) {
      await nav(page, label).click();
      await page.locator(`[data-view="${id}"]`).waitFor();
      expect(await main.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeGreaterThan(40);
      expect(await scrolled()).toBe(0);
      await toBottom();
    }
    await page.keyboard.press('Control+,');
    await page.locator('[data-view="settings"]').waitFor();
    expect(await scrolled()).toBe(0);
    await shot(page, 'shell-view-opens-at-top');
  });

  it('at the minimum window size the sidebar keeps its width', async () => {
    app = await openApp({ viewport: { width: 800, height: 600 } });
    const width = await app.page.locator('.sidebar').evaluate((el) => el.getBoundingClientRect().width);
    expect(width).toBe(230);
    await shot(app.page, 'shell-minimum-size');
  });
});
