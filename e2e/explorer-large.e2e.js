// The explorer at 4,000 scanned items: only the rows in view are drawn, and sorting,
// scrolling, selection, the drill-down and the keyboard work as on a short list.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, shot } from './harness.js';

const MiB = 1024 * 1024;
const COUNT = 4000;

// Cache folders of distinct sizes: item3999 is the largest, item0 the smallest.
const files = Object.fromEntries(
  Array.from({ length: COUNT }, (_, i) => [`Library/Caches/com.bench.item${i}/cache.db`, MiB + i * 4096]),
);

let app;
let page;
beforeAll(async () => {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files });
  page = app.page;
  await page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await page.locator('.rescan-btn:not([disabled])').waitFor({ timeout: 120000 });
  await page.getByRole('button', { name: /Explore/ }).click();
  await page.locator('.explorer-item').first().waitFor();
});
afterAll(async () => {
  await app?.close();
});

const drawnNames = () => page.locator('.explorer-item .item-name').allTextContents();
const scrollMain = (to) =>
  page.evaluate((where) => {
    const main = document.querySelector('.main-content');
    main.scrollTo(0, where === 'end' ? main.scrollHeight : where);
  }, to);
// The row and button that hold the keyboard focus.
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el?.closest('.detail-panel')) return { panel: (el.getAttribute('aria-label') ?? el.textContent).trim() };
    const row = el?.closest('.explorer-item');
    if (!row) return null;
    const r = el.getBoundingClientRect();
    const main = document.querySelector('.main-content').getBoundingClientRect();
    return {
      name: row.querySelector('.item-name').textContent,
      button: el === row ? null : el.getAttribute('aria-label') ?? el.textContent,
      inView: r.top >= main.top && r.bottom <= main.bottom,
      ...(el === row ? { ring: getComputedStyle(el).outlineStyle !== 'none' } : {}),
    };
  });

describe(`explorer with ${COUNT} items`, () => {
  it('draws only the rows in view, largest first, down to the smallest at the end', async () => {
    expect(await page.locator('.batch-clean-count').textContent()).toBe(`${COUNT} items safe to clean`);
    const first = await drawnNames();
    expect(first[0]).toBe('com.bench.item3999');
    expect(first.length).toBeLessThan(60);
    await shot(page, 'explorer-4000-top');

    await scrollMain('end');
    await expect.poll(async () => (await drawnNames()).at(-1)).toBe('com.bench.item0');
    const last = await drawnNames();
    expect(last.length).toBeLessThan(60);
    // Consecutive rows in size order, none missing in between.
    const numbers = last.map((name) => Number(name.replace('com.bench.item', '')));
    expect(numbers).toEqual(numbers.map((_, i) => numbers[0] - i));
    await shot(page, 'explorer-4000-end');
    await scrollMain(0);
    await expect.poll(async () => (await drawnNames())[0]).toBe('com.bench.item3999');
  });

  it('one drag of the scroll bar to the bottom, or one End, reaches the last row: the list is as long as it will be', async () => {
    const geometry = () =>
      page.evaluate(() => {
        const main = document.querySelector('.main-content');
        const box = main.getBoundingClientRect();
        const rows = [...document.querySelectorAll('.explorer-item')];
        const last = rows.find((r) => r.querySelector('.item-name').textContent === 'com.bench.item0');
        const r = last?.getBoundingClientRect();
        return {
          scrollHeight: main.scrollHeight,
          atBottom: main.scrollTop + main.clientHeight >= main.scrollHeight - 1,
          lastInView: Boolean(r) && r.top >= box.top && r.bottom <= box.bottom + 0.5,
          heights: [...new Set(rows.map((row) => row.getBoundingClientRect().height))],
        };
      });
    await scrollMain(0);
    const before = await geometry();
    // Every drawn row is as tall as the rest.
    expect(before.heights).toHaveLength(1);

    // A drag of the thumb: each step puts the view where the thumb stands in the list as it
    // is at that moment, down to the very bottom.
    for (let step = 1; step <= 40; step++) {
      await page.evaluate((fraction) => {
        const main = document.querySelector('.main-content');
        main.scrollTop = fraction * (main.scrollHeight - main.clientHeight);
      }, step / 40);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    }
    await page.waitForTimeout(200);
    const dragged = await geometry();
    expect(dragged.scrollHeight).toBe(before.scrollHeight);
    expect(dragged).toMatchObject({ atBottom: true, lastInView: true });
    await shot(page, 'explorer-4000-dragged-to-end');

    // One End from a control of the view.
    await scrollMain(0);
    await page.getByRole('button', { name: 'All', exact: true }).focus();
    await page.keyboard.press('End');
    await expect.poll(async () => (await geometry()).lastInView).toBe(true);
    await page.waitForTimeout(200);
    expect(await geometry()).toMatchObject({ scrollHeight: before.scrollHeight, atBottom: true, lastInView: true });
    await scrollMain(0);
  });

  it('the arrows walk the rows into and out of the drawn part; End and Home reach both ends', async () => {
    await scrollMain(0);
    const first = page.getByRole('row').first();
    await first.focus();
    expect(await focused()).toMatchObject({ name: 'com.bench.item3999', inView: true });
    for (let i = 0; i < 60; i++) await page.keyboard.press('ArrowDown');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3939', inView: true });
    await page.keyboard.press('End');
    await expect.poll(focused).toMatchObject({ name: 'com.bench.item0', inView: true });
    await page.keyboard.press('ArrowUp');
    expect(await focused()).toMatchObject({ name: 'com.bench.item1', inView: true });
    await page.keyboard.press('Enter');
    expect(await page.locator('.detail-panel .detail-path-inline').textContent()).toBe(
      path.join(app.fixture.home, 'Library/Caches/com.bench.item1'),
    );
    await page.keyboard.press('Home');
    await expect.poll(focused).toMatchObject({ name: 'com.bench.item3999', inView: true });
    await page.getByRole('button', { name: 'Close' }).click();
    await scrollMain(0);
  });

  it('a grid: Tab enters the list at the chosen row and leaves it for the panel; Escape gives the focus back to the row', async () => {
    await scrollMain(0);
    await page.getByRole('row').first().focus();
    await page.keyboard.press('Enter');
    await page.locator('.detail-panel').waitFor();
    // From the first of 4,000 rows: the row's own two buttons, then the panel.
    const walk = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      walk.push(await focused());
    }
    expect(walk).toEqual([
      { name: 'com.bench.item3999', button: 'Explore contents', inView: true },
      { name: 'com.bench.item3999', button: 'Move to Vault', inView: true },
      { panel: 'Close' },
      { panel: expect.stringMatching(/Clean Cache/) },
    ]);
    await page.keyboard.press('Escape');
    await page.locator('.detail-panel').waitFor({ state: 'detached' });
    expect(await focused()).toEqual({ name: 'com.bench.item3999', button: null, inView: true, ring: true });
    await shot(page, 'explorer-4000-escape-to-row');

    // Backwards, Tab leaves the list for what stands above it, not for another row.
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement.className)).toBe('batch-clean-btn');
    await page.keyboard.press('Tab');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3999', button: null });

    // The chosen row far down; the list scrolled away from it: Tab from the panel back into
    // the list lands on it.
    await page.keyboard.press('End');
    await expect.poll(focused).toMatchObject({ name: 'com.bench.item0', inView: true });
    await page.keyboard.press('Enter');
    await scrollMain(0);
    await expect.poll(async () => (await drawnNames())[0]).toBe('com.bench.item3999');
    await page.locator('.detail-panel').getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Shift+Tab');
    await expect.poll(focused).toMatchObject({ name: 'com.bench.item0', button: null, inView: true });
    await page.keyboard.press('Escape');
    await page.locator('.detail-panel').waitFor({ state: 'detached' });
    await scrollMain(0);
  });

  it("a row's buttons are reached from the row by the arrows or by Tab within the row", async () => {
    await scrollMain(0);
    await expect.poll(async () => (await drawnNames()).slice(0, 3)).toEqual(['com.bench.item3999', 'com.bench.item3998', 'com.bench.item3997']);
    await page.getByRole('row').nth(2).focus();
    const seen = [];
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowLeft', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      const at = await focused();
      seen.push(at?.name === 'com.bench.item3997' ? at.button ?? 'row' : 'outside');
    }
    expect(seen).toEqual(['Explore contents', 'Move to Vault', 'Move to Vault', 'Explore contents', 'row', 'Explore contents', 'row', 'outside']);
    // Down from a button: the next row.
    await page.getByRole('row').nth(2).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3996', button: null });
  });

  it('a focused row stays focused while the list scrolls far away and back', async () => {
    const row = page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: /^com\.bench\.item3995$/ }) });
    await row.getByRole('button', { name: 'Move to Vault' }).focus();
    // Half-way down the list, some two thousand rows on.
    await scrollMain(150000);
    const number = (name) => Number(name.replace('com.bench.item', ''));
    await expect.poll(async () => (await drawnNames()).filter((name) => number(name) < 3000).length).toBeGreaterThan(5);
    expect(await focused()).toMatchObject({ name: 'com.bench.item3995', button: 'Move to Vault', inView: false });
    // Still far away: the keys go on within its row, and from the row to the next.
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3995', button: 'Explore contents' });
    await page.keyboard.press('ArrowLeft');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3995', button: null });
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toMatchObject({ name: 'com.bench.item3994', button: null, inView: true });
    await scrollMain(0);
  });

  it('selection, the advisor panel, and a drill-down opened with the keyboard', async () => {
    await scrollMain(0);
    const row = (name) => page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: new RegExp(`^${name.replace(/\./g, '\\.')}$`) }) });
    await row('com.bench.item3997').click();
    const panelPath = page.locator('.detail-panel .detail-path-inline');
    expect(await panelPath.textContent()).toBe(path.join(app.fixture.home, 'Library/Caches/com.bench.item3997'));
    await row('com.bench.item3996').click();
    expect(await panelPath.textContent()).toBe(path.join(app.fixture.home, 'Library/Caches/com.bench.item3996'));
    expect(await page.locator('.explorer-item.selected .item-name').allTextContents()).toEqual(['com.bench.item3996']);
    await shot(page, 'explorer-4000-panel');

    await row('com.bench.item3998').getByRole('button', { name: 'Explore contents' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => drawnNames()).toEqual(['cache.db']);
    // The listing took the focus to its first row.
    expect(await focused()).toMatchObject({ name: 'cache.db', button: null });
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(
      path.join(app.fixture.home, 'Library/Caches/com.bench.item3998'),
    );
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(async () => (await drawnNames())[0]).toBe('com.bench.item3999');
    expect(app.consoleErrors).toEqual([]);
  });
});
