import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { defaultFixtureFiles, openApp, shot } from './harness.js';

const MiB = 1024 * 1024;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const nav = (page, label) => page.locator('.nav-btn', { hasText: label });

async function openReport(files, label) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files });
  await nav(app.page, label).click();
  return app.page;
}

describe('the finder reports against the real back end', () => {
  it('duplicates: one group of three equal files; files under the finder minimum are left out', async () => {
    const page = await openReport(
      {
        ...defaultFixtureFiles(), // eight equal 900 KiB archives in Downloads: below the minimum
        'Desktop/holiday.mov': 3 * MiB,
        'Documents/Backup/holiday.mov': 3 * MiB,
        'Downloads/holiday (1).mov': 3 * MiB,
        'Documents/notes.txt': 5 * MiB,
      },
      'Duplicates',
    );
    await page.getByRole('button', { name: 'Find Duplicates' }).click();
    const card = page.locator('.dup-card');
    await card.waitFor();
    expect(await card.count()).toBe(1);
    expect(await page.locator('.finder-stats').textContent()).toBe('1 duplicate groups' + 'Wasted space: 6.0 MB');
    expect(await card.locator('.dup-count').textContent()).toBe('3 copies');
    expect(await card.locator('.dup-wasted').textContent()).toBe('6.0 MB wasted');

    const lines = await card.locator('.dup-path').allTextContents();
    expect(lines).toHaveLength(3);
    expect(lines[0].startsWith('📁 Keep: ')).toBe(true);
    expect(lines.slice(1).every((line) => line.startsWith('🗑 Remove: '))).toBe(true);
    const home = app.fixture.home;
    const shown = lines.map((line) => line.replace(/^(📁 Keep|🗑 Remove): /, '')).sort();
    expect(shown).toEqual(
      ['Desktop/holiday.mov', 'Documents/Backup/holiday.mov', 'Downloads/holiday (1).mov'].map((p) => path.join(home, p)).sort(),
    );
    expect(await card.locator('.dup-file-name').textContent()).toBe(path.basename(lines[0]));
    await shot(page, 'duplicates-group');
    expect(app.consoleErrors).toEqual([]);
  });

  it('browser caches: the prepared folders, largest first, with their commands; an empty one is left out', async () => {
    const page = await openReport(
      {
        'Library/Caches/Google/Chrome/Default/Cache/Cache_Data/data_1': 5 * MiB,
        'Library/Caches/Firefox/Profiles/abcd.default-release/cache2/entries/A1': 2 * MiB,
        'Library/Caches/Microsoft Edge/Default/Cache/f_000001': 3 * MiB,
        'Library/Caches/com.apple.Safari/Cache.db': 0,
      },
      'Browsers',
    );
    await page.getByRole('button', { name: 'Detect Caches' }).click();
    await page.locator('.cache-card').first().waitFor();
    expect(await page.locator('.finder-stats').textContent()).toBe('Total browser cache: 10.0 MB');
    const rows = await page
      .locator('.cache-card')
      .evaluateAll((cards) => cards.map((card) => [...card.querySelectorAll('.cache-browser span, .cache-size, code')].map((el) => el.textContent)));
    expect(rows).toEqual([
      ['Google Chrome', '5.0 MB', 'rm -rf ~/Library/Caches/Google/Chrome'],
      ['Microsoft Edge', '3.0 MB', 'rm -rf ~/Library/Caches/Microsoft\\ Edge'],
      ['Firefox', '2.0 MB', 'rm -rf ~/Library/Caches/Firefox'],
    ]);
    await shot(page, 'browsers-caches');
    expect(app.consoleErrors).toEqual([]);
  });

  it('nothing to report: both pages show their empty text', async () => {
    const page = await openReport(defaultFixtureFiles(), 'Duplicates');
    await shot(page, 'duplicates-fresh');
    await page.getByRole('button', { name: 'Find Duplicates' }).click();
    await page.getByText('No duplicate files found. Your storage is clean!').waitFor();
    await shot(page, 'duplicates-empty');

    await nav(page, 'Browsers').click();
    await page.getByRole('button', { name: 'Detect Caches' }).click();
    await page.getByText('No significant browser caches detected.').waitFor();
    await shot(page, 'browsers-empty');
    expect(app.consoleErrors).toEqual([]);
  });
});
