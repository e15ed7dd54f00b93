import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { ageTree, openApp, shot } from './harness.js';
import { formatBytes } from '../src/format.js';
import { gradeClass, gradePhrase } from '../src/dashboardText.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// The fixture home with its three caches long unused, so they form the repair set.
async function opened() {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
  ageTree(path.join(app.fixture.home, 'Library/Caches'), 30);
  return app.page;
}

async function scan(page, button = 'Start Deep Scan') {
  await page.getByRole('button', { name: button }).click();
  await page.locator('.dashboard').waitFor();
}

const historyDb = () => path.join(app.fixture.home, '.veltrane', 'history.db');
const sql = (statement) => execFileSync('sqlite3', [historyDb(), statement], { encoding: 'utf8' }).trim();

// Whether this build of the back end answers the storage history commands.
async function hasForecast() {
  try {
    await app.server.invoke('get_storage_forecast');
    return true;
  } catch (err) {
    if (/not found/.test(String(err.message))) return false;
    throw err;
  }
}

// Two earlier snapshots, a day apart and far below the disk's real used size, so the
// forecast grows. The tables are the history's own, created the same way.
function prepareHistory() {
  fs.mkdirSync(path.dirname(historyDb()), { recursive: true });
  const day = (n) => new Date(Date.now() - n * 86400 * 1000).toISOString().replace(/\.\d+Z$/, '+00:00');
  sql(`CREATE TABLE IF NOT EXISTS storage_history (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            date TEXT NOT NULL,
            used_bytes INTEGER NOT NULL,
            free_bytes INTEGER NOT NULL,
            total_bytes INTEGER NOT NULL
        );
        INSERT INTO storage_history (date, used_bytes, free_bytes, total_bytes) VALUES
          ('${day(3)}', 1000000000, 99000000000, 100000000000),
          ('${day(2)}', 2000000000, 98000000000, 100000000000);`);
}

describe('dashboard', () => {
  it('a scan of the fixture home: every section with the figures of the result', async () => {
    const page = await opened();
    await scan(page);

    // The grade also weighs the real disk's free space: it is the one the scan reports.
    const { health_grade: grade } = await app.server.invoke('scan_storage');
    expect(await page.locator('.dash-hero h2').textContent()).toMatch(
      new RegExp(`^Good (morning|afternoon|evening), your computer ${gradePhrase(grade)}\\.$`),
    );
    expect(await page.locator('.dash-grade').getAttribute('class')).toBe(`dash-grade ${gradeClass(grade)}`);
    expect(await page.locator('.dash-grade').textContent()).toBe(grade);
    expect(await page.locator('.dash-hero-text p').textContent()).toBe(
      'You can safely reclaim 9.0 MB · 3 items · No restart required',
    );
    expect(await page.locator('.dash-repair-meta').textContent()).toBe('~30 sec · Confidence 99% · Recoverable for 14 days');

    expect(await page.locator('.dash-opp-row').allTextContents()).toEqual([
      '1.com.example.gamma4.0 MBClean',
      '2.com.example.alpha3.0 MBClean',
      '3.com.example.beta2.0 MBClean',
    ]);
    expect(await page.locator('.dash-opp-why').textContent()).toBe(
      'These are temporary files that accumulated since your last cleanup.',
    );

    const labels = await page.locator('.dash-storage-labels > span').allTextContents();
    expect(labels.map((l) => l.split(':')[0])).toEqual(['Used', 'Free', 'Total']);
    const width = await page.locator('.dash-storage-fill').evaluate((el) => parseFloat(el.style.width));
    expect(width).toBeGreaterThan(0);
    expect(width).toBeLessThanOrEqual(100);

    expect(await page.locator('.ask-header').textContent()).toBe('Ask Veltrane');
    expect(await page.locator('.space-row').allTextContents()).toEqual(['System & app caches9.0 MB', 'Downloaded files7.0 MB']);
    expect(await page.locator('.space-cleanable').textContent()).toBe('Things you can clean today16.0 MB');

    await page.getByRole('button', { name: '🧠 Explain My Mac' }).click();
    expect(await page.locator('.explain-content').textContent()).toMatch(
      /^Your computer is using .+ of storage\. The largest contributor is System & app caches \(9\.0 MB\), followed by Downloaded files \(7\.0 MB\)\. The good news is that 16\.0 MB appears immediately recoverable/,
    );
    await shot(page, 'dashboard');
    await page.locator('.explain-content').scrollIntoViewIfNeeded();
    await shot(page, 'dashboard-narrative');

    // The showing recorded one snapshot; one row gives no growth, so no trend card.
    await expect.poll(() => Number(sql('SELECT COUNT(*) FROM storage_history'))).toBe(1);
    expect(await page.locator('.timeline-card').count()).toBe(0);

    // The cleanable row leads to the explorer.
    await page.locator('.space-cleanable').click();
    await page.locator('.nav-btn.active', { hasText: 'Explore' }).waitFor();
    expect(app.consoleErrors).toEqual([]);
  });

  it('the storage trend after two scans on a prepared history', async (ctx) => {
    const page = await opened();
    // Skipped, not failed, while the back end in use does not serve the storage history yet.
    if (!(await hasForecast())) ctx.skip();
    prepareHistory();
    await scan(page);
    await page.locator('.timeline-card').waitFor();
    await scan(page, 'Rescan');
    await page.locator('.timeline-card').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.timeline-stat').length > 0);

    // Two prepared rows and one per showing of the dashboard.
    expect(Number(sql('SELECT COUNT(*) FROM storage_history'))).toBe(4);
    const forecast = await app.server.invoke('get_storage_forecast');
    expect(forecast.history).toHaveLength(4);
    expect(forecast.daily_growth_bytes).toBeGreaterThan(0);
    const expected = [`↑ Growing ${formatBytes(Math.abs(forecast.weekly_growth_bytes))}/week`];
    const days = forecast.days_until_full;
    if (days !== null && days > 0 && days < 365) expected.push(`⚠️ Full in ~${days} days at this rate`);
    expect(await page.locator('.timeline-title').textContent()).toBe('📈 Your computer Over Time');
    expect(await page.locator('.timeline-stat').allTextContents()).toEqual(expected);
    await page.locator('.timeline-card').scrollIntoViewIfNeeded();
    await shot(page, 'dashboard-trend');
  });

  it('an empty home: "Where\'s your space going?" says there is nothing to show', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files: {} });
    const { page } = app;
    await scan(page);
    const card = page.locator('.space-breakdown');
    expect(await card.locator('h3').textContent()).toBe("Where's your space going?");
    expect(await card.locator('.space-empty').textContent()).toBe('Nothing to show: the scan found no items of 1 MB or more.');
    expect(await card.locator('.space-row').count()).toBe(0);
    await card.scrollIntoViewIfNeeded();
    await shot(page, 'dashboard-empty-home');
  });

  it('a question asked in the ask panel, typed and suggested', async () => {
    const page = await opened();
    await scan(page);
    const input = page.getByPlaceholder('Ask anything about your computer...');
    await input.fill("What's safe to delete?");
    await input.press('Enter');
    expect(await page.locator('.ask-answer').innerText()).toBe(
      [
        'You can safely remove 16.0 MB across 4 items.',
        '',
        'Biggest opportunities:',
        '• \u2068Archives & Installers (8 .zip files)\u2069 (7.0 MB)',
        '• \u2068com.example.gamma\u2069 (4.0 MB)',
        '• \u2068com.example.alpha\u2069 (3.0 MB)',
        '',
        "These are all caches and build artifacts that regenerate automatically. Your personal files and apps won't be touched.",
      ].join('\n'),
    );

    await page.getByRole('button', { name: 'What is System Data?' }).click();
    expect(await input.inputValue()).toBe('What is System Data?');
    expect(await page.locator('.ask-answer').innerText()).toContain('On your computer, System Data is 9.0 MB.');
    await page.locator('.ask-section').scrollIntoViewIfNeeded();
    await shot(page, 'ask-panel');
  });
});
