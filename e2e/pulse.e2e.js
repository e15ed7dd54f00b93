import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { defaultFixtureFiles, openApp, shot } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const STATES = ['Idle', 'Light', 'Working', 'Heavy', 'Maxed'];
const nav = (page, label) => page.locator('.nav-btn', { hasText: label });
const snapshots = async () => (await app.server.invoke('get_health_timeline', { hours: 1 })).snapshots;

describe('live pulse against the real back end', () => {
  it('live figures, a snapshot in the health log at each opening, the reports and the diagnosis', async () => {
    app = await openApp({
      storage: { 'veltrane-onboarded': 'true' },
      files: { ...defaultFixtureFiles(), 'Downloads/ubuntu-24.04.iso': 60 * 1024 * 1024 },
    });
    const { page } = app;
    await nav(page, 'Health').click();
    await page.locator('.pulse-narrative').waitFor({ timeout: 30000 });

    const badge = (await page.locator('.pulse-state-badge').textContent()).trim();
    expect(STATES).toContain(badge);
    expect(await page.locator('.pulse-narrative').textContent()).not.toBe('');
    const vitals = await page.locator('.pulse-vital-label').allTextContents();
    expect(vitals.slice(0, 3)).toEqual(['CPU', 'Memory', 'Disk I/O']);
    for (const value of await page.locator('.pulse-vital-value').allTextContents()) expect(value).toMatch(/^\d+%$/);
    expect(await page.locator('.pulse-vital', { hasText: 'Disk I/O' }).textContent()).toMatch(/^Disk I\/O↓ .+\/s · ↑ .+\/s$/);
    expect(await page.locator('.pulse-uptime').textContent()).toMatch(/^ Up (\d+d \d+h|\d+h \d+m)$/);
    await shot(page, 'pulse-live');
    // Nothing on the view is animated without end: in the window every frame of an animation
    // is drawn again in software, a whole core's worth.
    const endless = () =>
      page.evaluate(() => document.getAnimations().filter((a) => a.effect.getComputedTiming().iterations === Infinity).length);
    expect(await endless()).toBe(0);
    // Nor does a reading set off a transition of its bars: a reading is one drawing.
    const barTransitions = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.pulse-bar-fill, .pulse-process-fill, .pulse-history-bar')]
          .map((bar) => getComputedStyle(bar).transitionDuration)
          .filter((duration) => duration !== '0s'),
      );
    expect(await barTransitions()).toEqual([]);

    // The snapshot of the opening, made of a reading of its own.
    await expect.poll(snapshots, { timeout: 20000 }).toHaveLength(1);
    const [first] = await snapshots();
    expect(STATES).toContain(first.overall_state);
    expect([first.disk_free_bytes, first.disk_used_bytes]).toEqual([0, 0]);

    // The third reading brings the five-minute chart.
    await page.locator('.pulse-history').waitFor({ timeout: 40000 });
    expect(await page.locator('.pulse-history-sample').count()).toBeGreaterThanOrEqual(3);
    expect(await barTransitions()).toEqual([]);

    await page.getByRole('button', { name: '🕐 What changed since yesterday?' }).click();
    const changes = page.locator('.pulse-changes');
    await changes.waitFor();
    // A new file is known by its birth time; where the file system keeps none, nothing is listed.
    const iso = path.join(app.fixture.home, 'Downloads/ubuntu-24.04.iso');
    const listed = await changes.locator('.pulse-changed-name').allTextContents();
    expect(listed).toEqual(fs.statSync(iso).birthtimeMs > 0 ? ['ubuntu-24.04.iso'] : []);
    await page.getByRole('button', { name: '📊 Show Weekly Report' }).click();
    await page.locator('.pulse-digest').waitFor();
    await page.getByRole('button', { name: '🤔 Why is my computer slow?' }).click();
    await page.locator('.slow-answer').waitFor({ timeout: 30000 });
    expect(await page.locator('.slow-answer').getAttribute('class')).toMatch(/^slow-answer slow-(yes|no)$/);
    expect(await page.locator('.slow-answer').textContent()).not.toBe("Couldn't diagnose right now. Try again in a moment.");
    await page.locator('.slow-answer').scrollIntoViewIfNeeded();
    await shot(page, 'pulse-reports');

    // Leaving and opening again records another snapshot; the weekly report now counts one.
    await nav(page, 'Duplicates').click();
    await nav(page, 'Health').click();
    await page.locator('.pulse-narrative').waitFor({ timeout: 30000 });
    await expect.poll(snapshots, { timeout: 20000 }).toHaveLength(2);
    expect(await page.locator('.pulse-history').count()).toBe(0);
    await page.getByRole('button', { name: '📊 Show Weekly Report' }).click();
    await page.locator('.pulse-digest-grid').waitFor();
    await shot(page, 'pulse-weekly-report');
    expect(app.consoleErrors).toEqual([]);
  });

  it('loading, then the error screen when the readings fail; Retry brings the live view', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
    const { page } = app;
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/ipc/get_system_pulse', async (route) => {
      await held;
      await route.fulfill({ status: 400, contentType: 'application/json', body: '"<b>top</b> failed"' });
    });
    await nav(page, 'Health').click();
    await page.getByText("Reading your computer's vitals...").waitFor();
    await shot(page, 'pulse-loading');
    release();
    await page.getByText('Could not read system vitals. Try again.').waitFor();
    await shot(page, 'pulse-error');
    expect(app.consoleErrors.some((text) => text.startsWith('Pulse fetch failed:'))).toBe(true);
    // The opening's snapshot follows once the view has drawn the failed reading.
    await expect.poll(() => app.consoleErrors.some((text) => text.startsWith('Snapshot record failed:'))).toBe(true);

    await page.unroute('**/ipc/get_system_pulse');
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.locator('.pulse-narrative').waitFor({ timeout: 30000 });
    expect(await page.locator('.pulse-history').count()).toBe(0);
    expect(await snapshots()).toEqual([]);
  });
});
