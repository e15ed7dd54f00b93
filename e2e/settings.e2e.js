import fs from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ageTree, buildVariant, openApp, shot } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });
const choice = (page, name) => page.getByRole('combobox', { name });
const toggle = (page, name) => page.getByRole('switch', { name });
const scanRequests = () => app.requests.filter((r) => r.url.endsWith('/ipc/scan_storage')).length;

describe('settings view', () => {
  it('saved settings are read back after a reload; unsaved changes are dropped', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await nav(page, 'Settings').click();
    await shot(page, 'settings-defaults');

    await choice(page, 'Default Retention Period').selectOption('30');
    await choice(page, 'Minimum Size Threshold').selectOption('10');
    // The switch's input is hidden under its track: click the track the user sees.
    await page.locator('.toggle', { has: toggle(page, 'Show Protected Items') }).click();
    await page.locator('.toggle', { has: toggle(page, 'Verify Archive Copies') }).click();
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await page.locator('.toast', { hasText: 'Settings saved' }).waitFor();
    await shot(page, 'settings-saved');

    // A change left without saving is gone when the view comes back.
    await choice(page, 'Default Retention Period').selectOption('7');
    await nav(page, 'Recovery').click();
    await nav(page, 'Settings').click();
    expect(await choice(page, 'Default Retention Period').inputValue()).toBe('30');

    await page.reload();
    await nav(page, 'Settings').click();
    expect(await choice(page, 'Default Retention Period').inputValue()).toBe('30');
    expect(await choice(page, 'Minimum Size Threshold').inputValue()).toBe('10');
    expect(await toggle(page, 'Show Protected Items').isChecked()).toBe(false);
    expect(await toggle(page, 'Auto-scan on Launch').isChecked()).toBe(false);
    expect(await toggle(page, 'Verify Archive Copies').isChecked()).toBe(false);
    expect(JSON.parse(await page.evaluate(() => localStorage.getItem('veltrane-settings')))).toEqual({
      defaultRetentionDays: 30,
      minSizeThresholdMB: 10,
      autoScanOnLaunch: false,
      showProtectedItems: false,
      archiveVerification: false,
    });

    // The next clean dialog uses the saved retention.
    // The caches long unused, so the dashboard offers one of them for cleaning.
    ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
    await nav(page, 'Dashboard').click();
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    await page
      .locator('.dash-opp-row', { has: page.locator('.dash-opp-name', { hasText: 'com.example.alpha' }) })
      .getByRole('button', { name: 'Clean' })
      .click();
    await page.getByRole('dialog').getByText('Restore anytime within 30 days').waitFor();
    expect(app.consoleErrors).toEqual([]);
  });

  it('usage events switched off stay off without "Save Settings", across a reload', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await nav(page, 'Settings').click();
    expect(await toggle(page, 'Anonymous Usage Analytics').isChecked()).toBe(true);
    await page.locator('.toggle', { has: toggle(page, 'Anonymous Usage Analytics') }).click();
    expect(await page.evaluate(() => localStorage.getItem('veltrane-analytics-optout'))).toBe('true');
    await nav(page, 'Dashboard').click();
    await page.reload();
    await nav(page, 'Settings').click();
    expect(await toggle(page, 'Anonymous Usage Analytics').isChecked()).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem('veltrane-settings'))).toBeNull();
  });

  it('saving auto-scan while no result exists starts a scan at once, and again at the next start', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await nav(page, 'Settings').click();
    await page.locator('.toggle', { has: toggle(page, 'Auto-scan on Launch') }).click();
    expect(scanRequests()).toBe(0);
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expect.poll(scanRequests).toBe(1);
    await page.reload();
    await expect.poll(scanRequests).toBe(2);
    await nav(page, 'Dashboard').click();
    await page.locator('[data-view="dashboard"]').waitFor();
  });

  it('default build: the policy labels are plain text and nothing leaves the page', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    await nav(page, 'Settings').click();
    expect(await page.locator('.settings-about a').count()).toBe(0);
    await page.getByText('Privacy Policy').click();
    await page.getByText('Terms', { exact: true }).click();
    await page.waitForTimeout(200);
    expect(app.requests.some((r) => r.url.includes('opener'))).toBe(false);
    expect(app.offOrigin()).toEqual([]);
  });
});

describe('settings view with policy addresses built in', () => {
  let dist;
  beforeAll(() => {
    dist = buildVariant({
      VITE_PRIVACY_POLICY_URL: 'https://veltrane.example/privacy',
      VITE_TERMS_URL: 'https://veltrane.example/terms',
    });
  });
  afterAll(() => fs.rmSync(dist, { recursive: true, force: true }));

  it('each link goes to the opener; the window stays on its page and fetches nothing outside', async () => {
    app = await openApp({ dist, storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    // The test server has no opener: answer as the window's shell does.
    const opened = [];
    await page.route((url) => decodeURIComponent(url.pathname) === '/ipc/plugin:opener|open_url', async (route) => {
      opened.push(route.request().postDataJSON());
      await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    });
    await nav(page, 'Settings').click();
    const before = page.url();
    await shot(page, 'settings-with-links');
    await page.getByRole('link', { name: 'Privacy Policy' }).click();
    await page.getByRole('link', { name: 'Terms' }).click();
    await expect.poll(() => opened.length).toBe(2);
    expect(opened).toEqual([{ url: 'https://veltrane.example/privacy' }, { url: 'https://veltrane.example/terms' }]);
    expect(page.url()).toBe(before);
    expect(await page.locator('[data-view="settings"]').count()).toBe(1);
    expect(app.browser.context.pages()).toHaveLength(1);
    expect(app.offOrigin()).toEqual([]);
    const colour = await page.getByRole('link', { name: 'Terms' }).evaluate((a) => getComputedStyle(a).color);
    expect(colour).toBe('rgb(16, 185, 129)');
  });
});

describe('onboarding', () => {
  it('its button completes the onboarding and starts a scan; after a reload it is gone', async () => {
    app = await openApp();
    const { page } = app;
    await page.locator('[data-view="onboarding"]').waitFor();
    await shot(page, 'onboarding');
    expect(await page.locator('.onboarding-feature h3').allTextContents()).toEqual([
      'Intelligent Recommendations',
      'Nothing Permanently Deleted',
      'Your Data Stays Local',
      'Protected Items Are Sacred',
    ]);
    expect(scanRequests()).toBe(0);
    await page.getByRole('button', { name: "Scan My Mac — Let's Go" }).click();
    await page.locator('[data-view="dashboard"]').waitFor();
    expect(scanRequests()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem('veltrane-onboarded'))).toBe('true');
    await page.reload();
    await page.getByText('Ready to Diagnose Your Storage').waitFor();
    expect(await page.locator('[data-view="onboarding"]').count()).toBe(0);
    expect(app.consoleErrors).toEqual([]);
  });
});
