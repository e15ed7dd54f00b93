import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { defaultFixtureFiles, openApp, shot, vaultEntries } from './harness.js';

const MiB = 1024 * 1024;

// The default caches and loose-file group, plus a Review document folder, a Safe build
// cache of its own category and a Review application-support folder.
const files = {
  ...defaultFixtureFiles(),
  'Documents/Thesis/draft.pdf': 6 * MiB,
  'Library/Developer/Xcode/DerivedData/App-abc/Build/out.o': 5 * MiB,
  'Library/Application Support/Slack/Cache/c': 2 * MiB,
};

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function explorer(home = files) {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files: home });
  const { page } = app;
  await page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await page.locator('.rescan-btn:not([disabled])').waitFor();
  await page.getByRole('button', { name: /Explore/ }).click();
  await page.locator('.explorer').waitFor();
  return page;
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const row = (page, name) =>
  page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: new RegExp(`^${escape(name)}$`) }) });
const names = (page) => page.locator('.explorer-item .item-name').allTextContents();

describe('explorer and advisor panel on a fixture home', () => {
  it('category, drill-down into a folder and back, and the advisor panel of an item', async () => {
    const page = await explorer();
    const home = app.fixture.home;
    expect(await page.locator('.filter-btn').allTextContents()).toEqual([
      'All',
      'System Data 11.0 MB',
      'Downloads 7.0 MB',
      'Documents 6.0 MB',
      'Developer 5.0 MB',
    ]);
    // The loose-file group of Downloads is listed but cannot be moved as one item.
    const group = row(page, 'Archives & Installers (8 .zip files)');
    expect(await group.getByRole('button', { name: 'Move to Vault' }).count()).toBe(0);
    expect(await row(page, 'Thesis').locator('.safety-badge').textContent()).toBe('High Risk');
    await shot(page, 'explorer');

    await page.getByRole('button', { name: /^System Data/ }).click();
    expect(await names(page)).toEqual(['com.example.gamma', 'com.example.alpha', 'com.example.beta', 'Slack']);
    expect(await page.locator('.batch-clean-count').textContent()).toBe('3 items safe to clean');

    await row(page, 'com.example.gamma').getByRole('button', { name: 'Explore contents' }).click();
    const gamma = path.join(home, 'Library/Caches/com.example.gamma');
    await expect.poll(() => names(page)).toEqual(['data']);
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(gamma);
    await row(page, 'data').getByRole('button', { name: 'Explore contents' }).click();
    await expect.poll(() => names(page)).toEqual(['chunk']);
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(path.join(gamma, 'data'));
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => names(page)).toEqual(['data']);

    // A drill-down child in the advisor panel.
    await row(page, 'data').click();
    const panel = page.locator('.detail-panel');
    expect(await panel.locator('.detail-path-inline').textContent()).toBe(path.join(gamma, 'data'));
    await shot(page, 'explorer-drilled');

    // Back at the top the selection stays until another row is chosen.
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => names(page)).toEqual(['com.example.gamma', 'com.example.alpha', 'com.example.beta', 'Slack']);
    await row(page, 'com.example.gamma').click();
    expect(await row(page, 'com.example.gamma').getAttribute('class')).toContain('selected');
    expect(await panel.locator('.recommendation-badge').textContent()).toBe('🟢Clean');
    expect(await panel.locator('.recommendation-confidence').textContent()).toBe('Confidence: 75%');
    expect(await panel.locator('.confidence-badge').getAttribute('class')).toBe('confidence-badge confidence-medium');
    expect(await panel.getByRole('button', { name: '🟢 Clean Cache' }).count()).toBe(1);
    expect(await panel.locator('.estimated-recovery').textContent()).toBe('Estimated Recovery: 4.0 MB');
    const evidence = panel.locator('.evidence-item');
    expect(await evidence.count()).toBeGreaterThan(1);
    for (const line of await evidence.all()) {
      const expected = (await line.textContent()).startsWith('✓') ? 'evidence-pass' : 'evidence-fail';
      expect(await line.getAttribute('class')).toBe(`evidence-item ${expected}`);
    }
    expect(await panel.locator('.impact-label').allTextContents()).toEqual([
      'You gain:',
      'You lose:',
      'Side Effects:',
      'Time To Rebuild:',
      'Risk:',
    ]);
    expect(await panel.locator('.impact-value').first().textContent()).toBe('4.0 MB');
    expect(await panel.locator('.impact-value').nth(1).textContent()).toBe('Nothing permanent');
    expect(await panel.locator('.detail-path-inline').textContent()).toBe(gamma);
    await shot(page, 'advisor-panel');
    await panel.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    expect(await panel.locator('.detail-row-label').allTextContents()).toEqual(['Owner:', 'Path:', 'Files:']);
    await shot(page, 'advisor-panel-details');

    // The panel's action goes through the Before You Clean dialog.
    await panel.getByRole('button', { name: '🟢 Clean Cache' }).click();
    expect(await page.getByRole('dialog').locator('.byc-row').first().textContent()).toBe(
      '📁1 item will be moved to Recovery Vault',
    );
    await page.getByRole('button', { name: 'Cancel' }).click();
    await panel.getByRole('button', { name: 'Close' }).click();
    expect(await panel.count()).toBe(0);
    expect(vaultEntries(home)).toEqual([]);
    expect(app.consoleErrors.filter((e) => !e.includes('Failed to drill down'))).toEqual([]);
  });

  it('batch clean of the safe items: each lands in the vault, the loose-file group stays', async () => {
    const page = await explorer();
    const home = app.fixture.home;
    expect(await page.locator('.batch-clean-count').textContent()).toBe('4 items safe to clean');
    await page.getByRole('button', { name: '🟢 Clean All Safe Items → 14.0 MB' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('.byc-row').allTextContents()).toEqual([
      '📁4 items will be moved to Recovery Vault',
      '💾14.0 MB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Everything can be restored for 14 days',
    ]);
    await dialog.getByRole('button', { name: 'Proceed' }).click();
    const toast = page.locator('.toast-success');
    await toast.waitFor({ timeout: 30000 });
    expect(await toast.textContent()).toBe('Cleaned 4 items → 14.0 MB moved to Recovery Vault');
    expect(await page.locator('.toast-error').count()).toBe(0);

    const moved = ['App-abc', 'com.example.gamma', 'com.example.alpha', 'com.example.beta'];
    for (const name of moved) {
      expect(vaultEntries(home).some((entry) => entry.endsWith(`_${name}`))).toBe(true);
    }
    expect(vaultEntries(home)).toHaveLength(4);
    expect(fs.existsSync(path.join(home, 'Library/Caches/com.example.gamma'))).toBe(false);
    expect(fs.readdirSync(path.join(home, 'Downloads'))).toHaveLength(8);
    await expect.poll(() => names(page)).toEqual(['Archives & Installers (8 .zip files)', 'Thesis', 'Slack']);
    expect(await page.locator('.batch-clean-bar').count()).toBe(0);
    // Developer lost its only item; the others keep their order with smaller sizes.
    expect(await page.locator('.filter-btn').allTextContents()).toEqual([
      'All',
      'System Data 2.0 MB',
      'Downloads 7.0 MB',
      'Documents 6.0 MB',
    ]);
    await shot(page, 'explorer-after-batch');
  });

  it('treemap: rectangles by safety, a tooltip on hover, a click opens the list drilled into the item', async () => {
    const page = await explorer();
    const home = app.fixture.home;
    await page.getByRole('button', { name: 'Treemap View' }).click();
    const pieces = page.locator('.treemap-svg g');
    expect(await pieces.count()).toBe(7);
    expect(await page.locator('.treemap-legend-item').allTextContents()).toEqual(['Safe', 'Review', 'Archive', 'Protected']);

    const gamma = path.join(home, 'Library/Caches/com.example.gamma');
    const piece = page.locator(`.treemap-svg g[data-path="${gamma}"]`);
    await piece.locator('rect').hover();
    const tooltip = page.locator('.treemap-tooltip');
    expect(await tooltip.locator('strong').textContent()).toBe('com.example.gamma');
    expect(await tooltip.locator('.tooltip-safety').textContent()).toBe('Safe');
    expect(await piece.locator('rect').getAttribute('stroke')).toBe('#fff');
    await shot(page, 'treemap');

    await piece.locator('rect').click();
    await page.locator('.explorer').waitFor();
    expect(await page.locator('.toggle-btn.active').textContent()).toBe('List View');
    expect(await page.locator('.filter-btn.active').textContent()).toBe('All');
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(gamma);
    await expect.poll(() => names(page)).toEqual(['data']);
    await shot(page, 'treemap-click-through');
  });

  it('only a folder can be explored, in the list and in a listing; a listing that fails says so and shows nothing else', async () => {
    // A file of its own in Documents: an item that is no folder.
    const page = await explorer({ ...files, 'Documents/tax-2020.pdf': 3 * MiB });
    const home = app.fixture.home;
    const explore = (name) => row(page, name).getByRole('button', { name: 'Explore contents' });
    expect(await explore('tax-2020.pdf').count()).toBe(0);
    expect(await explore('Thesis').count()).toBe(1);

    // In a listing too, only a folder offers to be explored.
    fs.mkdirSync(path.join(home, 'Documents/Thesis/figures'));
    fs.writeFileSync(path.join(home, 'Documents/Thesis/figures/plot.png'), Buffer.alloc(2 * MiB, 1));
    await explore('Thesis').click();
    await expect.poll(() => names(page)).toEqual(['draft.pdf', 'figures']);
    expect(await explore('draft.pdf').count()).toBe(0);
    expect(await explore('figures').count()).toBe(1);

    // A folder gone since it was listed: the listing says so and shows nothing else.
    fs.rmSync(path.join(home, 'Documents/Thesis/figures'), { recursive: true });
    await explore('figures').click();
    const notice = page.locator('.drill-failed');
    await notice.waitFor();
    expect(await notice.locator('div').first().textContent()).toBe('This item cannot be opened as a folder');
    expect(await notice.locator('.drill-failed-reason').textContent()).toBe('Path does not exist');
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(path.join(home, 'Documents/Thesis/figures'));
    expect(await page.locator('.explorer-item').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Move to Vault' }).count()).toBe(0);
    await shot(page, 'explorer-drill-into-gone-folder');
    await page.getByRole('button', { name: 'Back' }).click();
    await expect.poll(() => names(page)).toEqual(['draft.pdf']);
    app.consoleErrors.length = 0;

    // A file's rectangle opens the list of all items with the file chosen and its advisor
    // panel open; nothing is listed for it.
    const listings = () => app.requests.filter((r) => r.url.endsWith('/ipc/get_item_children')).length;
    const asked = listings();
    const tax = path.join(home, 'Documents/tax-2020.pdf');
    await page.getByRole('button', { name: 'Treemap View' }).click();
    await page.locator(`.treemap-svg g[data-path="${tax}"] rect`).click();
    await page.locator('.detail-panel').waitFor();
    expect(await page.locator('.detail-panel .detail-path-inline').textContent()).toBe(tax);
    expect(await page.locator('.explorer-item.selected .item-name').allTextContents()).toEqual(['tax-2020.pdf']);
    expect(await page.locator('.filter-btn.active').textContent()).toBe('All');
    expect(await page.locator('.explorer-breadcrumb').count()).toBe(0);
    expect(await notice.count()).toBe(0);
    expect(await names(page)).toContain('Thesis');
    expect(listings()).toBe(asked);
    await shot(page, 'treemap-file-chosen');
  });

  it('a child moved into the vault leaves the listing, and its advisor panel closes', async () => {
    const page = await explorer({
      ...files,
      'Documents/Thesis/notes.txt': 3 * MiB,
      'Documents/Thesis/figures/plot.png': 2 * MiB,
    });
    const home = app.fixture.home;
    await row(page, 'Thesis').getByRole('button', { name: 'Explore contents' }).click();
    await expect.poll(() => names(page)).toEqual(['draft.pdf', 'notes.txt', 'figures']);

    // From its row.
    await row(page, 'notes.txt').getByRole('button', { name: 'Move to Vault' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Proceed' }).click();
    await page.locator('.toast-success').waitFor({ timeout: 30000 });
    await expect.poll(() => names(page)).toEqual(['draft.pdf', 'figures']);

    // From its advisor panel.
    await row(page, 'figures').click();
    const panel = page.locator('.detail-panel');
    await panel.locator('.detail-action-btn-context').click();
    await page.getByRole('dialog').getByRole('button', { name: 'Proceed' }).click();
    await expect.poll(() => names(page)).toEqual(['draft.pdf']);
    expect(await panel.count()).toBe(0);
    expect(fs.existsSync(path.join(home, 'Documents/Thesis/notes.txt'))).toBe(false);
    expect(fs.existsSync(path.join(home, 'Documents/Thesis/figures'))).toBe(false);
    expect(vaultEntries(home).map((entry) => entry.replace(/^\d{8}_\d{6}_/, ''))).toEqual(
      expect.arrayContaining(['notes.txt', 'figures']),
    );
    expect(await page.locator('.toast-error').count()).toBe(0);
    await shot(page, 'explorer-child-moved');
    expect(app.consoleErrors).toEqual([]);
  });

  it('rows and rectangles by keyboard: a tab stop, the arrows, Enter opens the panel; a keyboard clean leaves the focus on the next row', async () => {
    const page = await explorer();
    const home = app.fixture.home;
    // What holds the focus: a row by its name, or a button by its label.
    const focus = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        const row = el?.closest('.explorer-item');
        const outline = getComputedStyle(el).outlineStyle;
        if (el === row) return { row: row.querySelector('.item-name').textContent, ring: outline !== 'none' };
        return { button: el?.getAttribute('aria-label') ?? el?.textContent, in: row?.querySelector('.item-name').textContent };
      });
    await page.getByRole('button', { name: /Clean All Safe Items/ }).focus();
    await page.keyboard.press('Tab');
    expect(await focus()).toEqual({ row: 'Archives & Installers (8 .zip files)', ring: true });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await focus()).toEqual({ row: 'com.example.gamma', ring: true });
    await page.keyboard.press('Enter');
    const panel = page.locator('.detail-panel');
    expect(await panel.locator('.detail-path-inline').textContent()).toBe(path.join(home, 'Library/Caches/com.example.gamma'));
    expect(await focus()).toEqual({ row: 'com.example.gamma', ring: true });
    await shot(page, 'explorer-row-keyboard');

    // Of the rows, only the one last chosen is in the tab order, and no other row's buttons:
    // backwards, Tab leaves the list.
    await page.keyboard.press('Shift+Tab');
    expect(await focus()).toEqual({ button: expect.stringMatching(/^🟢 Clean All Safe Items/), in: undefined });
    await page.keyboard.press('Tab');
    expect(await focus()).toEqual({ row: 'com.example.gamma', ring: true });

    // The row's own "Move to Vault" (Tab goes on within the row), the dialog, "Proceed": the
    // row leaves the list and the focus goes to the row now in its place.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await focus()).toEqual({ button: 'Move to Vault', in: 'com.example.gamma' });
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('.toast-success').waitFor({ timeout: 30000 });
    await expect.poll(() => names(page)).not.toContain('com.example.gamma');
    await expect.poll(focus).toEqual({ row: 'com.example.alpha', ring: true });
    await page.keyboard.press('ArrowUp');
    expect(await focus()).toEqual({ row: 'App-abc', ring: true });

    // The treemap: each rectangle a tab stop; Enter on a folder's drills into it.
    await page.getByRole('button', { name: 'Treemap View' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    const rect = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
    expect(rect).toBe('Thesis, 6.0 MB');
    expect(await page.locator('.treemap-tooltip strong').textContent()).toBe('Thesis');
    await shot(page, 'treemap-keyboard');
    await page.keyboard.press('Enter');
    await expect.poll(() => names(page)).toEqual(['draft.pdf']);
    expect(await page.locator('.breadcrumb-path').textContent()).toBe(path.join(home, 'Documents/Thesis'));
    await expect.poll(focus).toEqual({ row: 'draft.pdf', ring: true });
    expect(app.consoleErrors).toEqual([]);
  });

  it('the advisor panel closes once its item has been moved into the vault', async () => {
    const page = await explorer();
    await row(page, 'com.example.alpha').click();
    const panel = page.locator('.detail-panel');
    await panel.getByRole('button', { name: '🟢 Clean Cache' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Proceed' }).click();
    await page.locator('.toast-success').waitFor({ timeout: 30000 });
    await expect.poll(() => names(page)).not.toContain('com.example.alpha');
    expect(await panel.count()).toBe(0);
    expect(await page.locator('.explorer-item.selected').count()).toBe(0);
  });

  it.each([
    [800, 600],
    [1440, 900],
  ])('%i×%i: the focus is drawn on a row, a dialog button and a rectangle', async (width, height) => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files, viewport: { width, height } });
    const { page } = app;
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('.rescan-btn:not([disabled])').waitFor();
    await page.getByRole('button', { name: /Explore/ }).click();
    const drawn = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return {
          role: document.activeElement.getAttribute('role') ?? document.activeElement.tagName,
          outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
          stroke: style.strokeWidth,
        };
      });
    // A row chosen by keyboard, beside its panel.
    await row(page, 'Thesis').click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    expect(await drawn()).toMatchObject({ role: 'row', outline: true });
    await shot(page, `focus-${width}x${height}-row`);
    // The dialog of the row's "Move to Vault", tabbed to "Proceed".
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Tab');
    expect(await drawn()).toMatchObject({ role: 'BUTTON', outline: true });
    await shot(page, `focus-${width}x${height}-dialog`);
    await page.keyboard.press('Escape');
    // A rectangle of the treemap.
    await page.getByRole('button', { name: 'Treemap View' }).click();
    await page.keyboard.press('Tab');
    expect(await drawn()).toMatchObject({ role: 'button', stroke: '3px' });
    await shot(page, `focus-${width}x${height}-treemap`);
  });

  it('the tooltip of "Explore contents" is drawn by the page and goes with its button', async () => {
    const page = await explorer();
    const button = row(page, 'com.example.gamma').getByRole('button', { name: 'Explore contents' });
    // The toolkit's tooltip for a title outlives the button a drill-down takes away.
    expect(await page.locator('.drill-btn[title]').count()).toBe(0);
    await button.hover();
    const tip = button.locator('.drill-tip');
    await expect.poll(() => tip.isVisible()).toBe(true);
    expect(await tip.textContent()).toBe('Explore contents');
    await shot(page, 'explorer-explore-tooltip');

    await button.click();
    await expect.poll(() => names(page)).toEqual(['data']);
    // Whatever tooltip shows now belongs to a button under the pointer.
    await page.waitForTimeout(700);
    const stray = await page.evaluate(
      () =>
        [...document.querySelectorAll('.drill-tip')].filter(
          (t) => getComputedStyle(t).visibility === 'visible' && !t.parentElement.matches(':hover'),
        ).length,
    );
    expect(stray).toBe(0);
    await page.mouse.move(5, 5);
    await expect.poll(() => page.locator('.drill-tip').evaluateAll((tips) => tips.filter((t) => getComputedStyle(t).visibility === 'visible').length)).toBe(0);
  });
});
