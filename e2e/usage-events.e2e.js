import fs from 'node:fs';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildVariant, openApp } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe('usage events with an address built in', () => {
  let dist;
  beforeAll(() => {
    // Relative, so the posts reach the test server that serves the page.
    dist = buildVariant({ VITE_USAGE_EVENTS_BASE: '/.netlify/functions' });
  });
  afterAll(() => fs.rmSync(dist, { recursive: true, force: true }));

  it('first start posts launch and install; the onboarding button posts scan; nothing else', async () => {
    app = await openApp({ dist });
    await expect.poll(async () => (await app.server.usageEvents()).length).toBe(2);
    await app.page.getByRole('button', { name: "Scan My Mac — Let's Go" }).click();
    await app.page.locator('[data-view="dashboard"]').waitFor();
    await expect.poll(async () => (await app.server.usageEvents()).length).toBe(3);
    const events = await app.server.usageEvents();
    // "launch" and "install" are posted one right after the other, and either may arrive first.
    const names = events.map((e) => e.body.event_name);
    expect([...names.slice(0, 2)].sort()).toEqual(['install', 'launch']);
    expect(names[2]).toBe('scan');
    for (const e of events) {
      expect(e.path).toBe('/.netlify/functions/analytics');
      expect(e.content_type).toBe('application/json');
      expect(e.body).toEqual({ event_name: e.body.event_name, platform: 'other' });
    }
    // A later scan and a reload: only "launch" again.
    await app.page.locator('.rescan-btn').click();
    await app.page.reload();
    await expect.poll(async () => (await app.server.usageEvents()).length).toBe(4);
    expect((await app.server.usageEvents())[3].body.event_name).toBe('launch');
    expect(app.offOrigin()).toEqual([]);
  });

  it('switched off before the first start: nothing is posted, install is still marked', async () => {
    app = await openApp({ dist, storage: { 'veltrane-analytics-optout': 'true' } });
    await app.page.getByRole('button', { name: "Scan My Mac — Let's Go" }).click();
    await app.page.locator('[data-view="dashboard"]').waitFor();
    expect(await app.page.evaluate(() => localStorage.getItem('veltrane-tracked-install'))).toBe('true');
    await app.page.waitForTimeout(300);
    expect(await app.server.usageEvents()).toEqual([]);
    expect(app.requests.some((r) => r.url.includes('analytics'))).toBe(false);
  });
});

describe('usage events without an address (the default build)', () => {
  it('no request leaves the page, and none goes to an analytics address', async () => {
    app = await openApp();
    await app.page.getByRole('button', { name: "Scan My Mac — Let's Go" }).click();
    await app.page.locator('[data-view="dashboard"]').waitFor();
    await app.page.waitForTimeout(300);
    expect(app.offOrigin()).toEqual([]);
    expect(app.requests.some((r) => r.url.includes('analytics'))).toBe(false);
    expect(await app.server.usageEvents()).toEqual([]);
    expect(await app.page.evaluate(() => localStorage.getItem('veltrane-tracked-install'))).toBe('true');
  });
});
