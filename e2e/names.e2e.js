import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot } from './harness.js';

const MiB = 1024 * 1024;

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

// File names are bytes: a Latin-1 name, its look-alike with a real U+FFFD, and a name whose
// right-to-left override would make an executable read as a PDF.
const LATIN = Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from(' menu.pdf')]);
const REPLACED = Buffer.from('caf\uFFFD menu.pdf');
const OVERRIDE = Buffer.from('invoice\u202Efdp.exe');

// A file with a name of raw bytes, its first bytes telling it apart, sparse past them.
function namedFile(dir, name, bytes, head) {
  const file = Buffer.concat([Buffer.from(`${dir}/`), name]);
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, head);
  fs.ftruncateSync(fd, bytes);
  fs.closeSync(fd);
  return file;
}

// The entries of a folder as raw names, hex-encoded so that they compare as bytes.
const listing = (dir) =>
  fs
    .readdirSync(dir, { encoding: 'buffer' })
    .map((name) => name.toString('hex'))
    .sort();
const hex = (...names) => names.map((name) => name.toString('hex')).sort();

const nameOf = (page, shown) =>
  page.locator('.explorer-item', { has: page.locator('.item-name bdi.file-name', { hasText: shown, exact: true }) });

describe('file names that are bytes, in the real page against the real back end', () => {
  it('look-alike and reordering names show apart and isolated; Move to Vault moves exactly the named file', async () => {
    app = await openApp({ storage: { 'veltrane-onboarded': 'true' }, files: {} });
    const { page } = app;
    const downloads = path.join(app.fixture.home, 'Downloads');
    namedFile(downloads, LATIN, 3 * MiB, 'latin-1');
    namedFile(downloads, REPLACED, 2 * MiB, 'replacement');
    namedFile(downloads, OVERRIDE, 1.5 * MiB, 'executable');

    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('.rescan-btn:not([disabled])').waitFor();
    await page.getByRole('button', { name: /Explore/ }).click();
    await page.locator('.explorer').waitFor();
    await page.getByRole('button', { name: /^Downloads/ }).click();

    // Each name in its own isolated element, the byte and the override as marks, in order.
    const shown = await page.locator('.explorer-item .item-name').evaluateAll((names) =>
      names.map((name) => ({
        text: name.textContent,
        isolated: name.querySelector('bdi.file-name')?.textContent ?? null,
        marks: [...name.querySelectorAll('.name-mark')].map((mark) => mark.textContent),
      })),
    );
    expect(shown).toEqual([
      { text: 'caf\\xE9 menu.pdf', isolated: 'caf\\xE9 menu.pdf', marks: ['\\xE9'] },
      { text: 'caf\uFFFD menu.pdf', isolated: 'caf\uFFFD menu.pdf', marks: [] },
      { text: 'invoice[RLO]fdp.exe', isolated: 'invoice[RLO]fdp.exe', marks: ['[RLO]'] },
    ]);
    // Drawn left to right as written: the mark stands between "invoice" and "fdp.exe".
    const order = await nameOf(page, 'invoice[RLO]fdp.exe')
      .locator('.item-name')
      .evaluate((name) => {
        // Where a piece of the name's text is drawn, from the left.
        const walker = document.createTreeWalker(name, NodeFilter.SHOW_TEXT);
        const nodes = [];
        while (walker.nextNode()) nodes.push(walker.currentNode);
        const left = (text) => {
          const node = nodes.find((n) => n.textContent.includes(text));
          const range = document.createRange();
          const at = node.textContent.indexOf(text);
          range.setStart(node, at);
          range.setEnd(node, at + text.length);
          return range.getBoundingClientRect().left;
        };
        return [left('invoice'), left('[RLO]'), left('fdp.exe')];
      });
    expect(order[0]).toBeLessThan(order[1]);
    expect(order[1]).toBeLessThan(order[2]);
    // The description quotes the name, isolated in its sentence.
    const row = nameOf(page, 'invoice[RLO]fdp.exe');
    expect(await row.locator('.item-desc').textContent()).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
    await row.click();
    expect(await page.locator('.detail-path-inline bdi.file-name').textContent()).toBe(`${downloads}/invoice[RLO]fdp.exe`);
    await shot(page, 'names-explorer');

    await nameOf(page, 'caf\\xE9 menu.pdf').getByRole('button', { name: 'Move to Vault' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.locator('.byc-row').nth(1).textContent()).toBe('💾3.0 MB will be recoverable');
    await dialog.getByRole('button', { name: 'Proceed' }).click();
    const toast = page.locator('.toast-success');
    await toast.waitFor();
    expect(await toast.textContent()).toBe('Moved "\u2068caf\\xE9 menu.pdf\u2069" to vault (3.0 MB recoverable for 14 days)');
    await shot(page, 'names-moved');

    // On disk: exactly the Latin-1 file left Downloads, and the vault holds it with its bytes.
    expect(listing(downloads)).toEqual(hex(REPLACED, OVERRIDE));
    const vault = path.join(app.fixture.home, '.veltrane', 'vault');
    const entries = fs.readdirSync(vault, { encoding: 'buffer' });
    expect(entries).toHaveLength(1);
    expect(entries[0].subarray(-LATIN.length).equals(LATIN)).toBe(true);
    const moved = Buffer.concat([Buffer.from(`${vault}/`), entries[0]]);
    expect(fs.statSync(moved).size).toBe(3 * MiB);
    expect(fs.readFileSync(moved).subarray(0, 7).toString()).toBe('latin-1');
    // Only its row left the list.
    await nameOf(page, 'caf\\xE9 menu.pdf').waitFor({ state: 'detached' });
    expect(await page.locator('.explorer-item .item-name').allTextContents()).toEqual([
      'caf\uFFFD menu.pdf',
      'invoice[RLO]fdp.exe',
    ]);

    // The vault names it as it is, and puts back its very bytes.
    await page.locator('.nav-btn', { hasText: 'Recovery' }).click();
    const entry = page.locator('.vault-item');
    await entry.waitFor();
    expect(await entry.locator('.vault-item-name bdi.file-name').textContent()).toBe('caf\\xE9 menu.pdf');
    expect(await entry.locator('.vault-item-path bdi.file-name').textContent()).toBe(`${downloads}/caf\\xE9 menu.pdf`);
    await shot(page, 'names-vault');
    await entry.getByRole('button', { name: 'Restore' }).click();
    await page.locator('.toast-success', { hasText: 'Item restored to original location' }).waitFor();
    expect(listing(downloads)).toEqual(hex(LATIN, REPLACED, OVERRIDE));
    const back = Buffer.concat([Buffer.from(`${downloads}/`), LATIN]);
    expect(fs.readFileSync(back).subarray(0, 7).toString()).toBe('latin-1');
    expect(fs.statSync(back).size).toBe(3 * MiB);
    expect(app.consoleErrors).toEqual([]);
  });
});
