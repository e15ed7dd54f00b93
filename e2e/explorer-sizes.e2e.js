// The explorer with the advisor panel open at the window's minimum size and one step up:
// the list keeps room for readable names and whole buttons, and a long unbroken description
// stays inside its row.
import { afterEach, describe, expect, it } from 'vitest';
import { defaultFixtureFiles, openApp, shot } from './harness.js';

const MiB = 1024 * 1024;

// A cache folder whose name runs 250 characters unbroken: so do its name and description.
const LONG = 'X'.repeat(250);
const files = {
  ...defaultFixtureFiles(),
  [`Library/Caches/${LONG}/blob`]: 20 * MiB,
  'Documents/Thesis/draft.pdf': 6 * MiB,
  'Library/Developer/Xcode/DerivedData/App-abc/Build/out.o': 5 * MiB,
};

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// Boxes of everything that must fit, per drawn row, with the list's and the panel's.
function geometry(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    };
    const uncovered = (el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && el.contains(hit);
    };
    const inView = (el) => {
      const r = el.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    };
    const rows = [...document.querySelectorAll('.explorer-item')].filter(inView).map((row) => {
      const name = row.querySelector('.item-name');
      const buttons = [...row.querySelectorAll('.item-actions button')];
      return {
        name: name.textContent,
        row: box(row),
        nameBox: box(name),
        nameWhole: name.scrollWidth <= name.clientWidth + 1,
        desc: box(row.querySelector('.item-desc')),
        descWrapped: row.querySelector('.item-desc').scrollWidth <= row.querySelector('.item-desc').clientWidth + 1,
        size: box(row.querySelector('.item-size')),
        buttons: buttons.map((b) => ({ label: b.getAttribute('aria-label') ?? b.textContent, box: box(b), uncovered: uncovered(b) })),
      };
    });
    return {
      list: box(document.querySelector('.explorer-list-container')),
      panel: box(document.querySelector('.detail-panel')),
      rows,
    };
  });
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('explorer with the advisor panel open in a small window', () => {
  it.each([
    [800, 600],
    [1024, 768],
  ])('%i×%i: names readable, sizes beside the text, buttons whole and uncovered', async (width, height) => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files, viewport: { width, height } });
    const { page } = app;
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('.rescan-btn:not([disabled])').waitFor();
    await page.getByRole('button', { name: /Explore/ }).click();
    await page.locator('.explorer-item').first().waitFor();
    await page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: /^com\.example\.gamma$/ }) }).click();
    await page.locator('.detail-panel').waitFor();
    // The top of the view: the long row first, beside the panel.
    await page.evaluate(() => document.querySelector('.main-content').scrollTo(0, 0));
    await shot(page, `explorer-${width}x${height}-panel`);

    // Row by row down the list, each checked once it is wholly in view beside the panel.
    const checked = new Map();
    for (let top = 0; ; top += 150) {
      const end = await page.evaluate((y) => {
        const main = document.querySelector('.main-content');
        main.scrollTo(0, y);
        return main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
      }, top);
      await page.waitForTimeout(50);
      const g = await geometry(page);
      expect(g.list.width).toBeGreaterThanOrEqual(250);
      expect(g.list.right).toBeLessThanOrEqual(g.panel.left);
      for (const r of g.rows) checked.set(r.name, r);
      for (const r of g.rows) {
        // A name is shown whole, or cut no narrower than 120 px.
        expect(r.nameWhole || r.nameBox.width >= 120, `${r.name.slice(0, 20)}: ${r.nameBox.width}px`).toBe(true);
        expect(r.row.left).toBeGreaterThanOrEqual(g.list.left);
        expect(r.row.right).toBeLessThanOrEqual(g.list.right + 0.5);
        expect(r.desc.right).toBeLessThanOrEqual(r.row.right);
        expect(r.descWrapped).toBe(true);
        expect(overlaps(r.size, r.desc)).toBe(false);
        expect(overlaps(r.size, r.nameBox)).toBe(false);
        expect(r.buttons.length).toBeGreaterThan(0);
        for (const b of r.buttons) {
          expect(b.box.right, b.label).toBeLessThanOrEqual(r.row.right);
          expect(b.uncovered, b.label).toBe(true);
        }
      }
      if (end) break;
    }
    expect(checked.size).toBe(7);
    const long = checked.get(LONG);
    expect(long.nameBox.width).toBeGreaterThanOrEqual(120);
    expect(long.buttons.map((b) => b.label)).toEqual(['Explore contents', 'Move to Vault']);
    expect(app.consoleErrors).toEqual([]);
  });
});
