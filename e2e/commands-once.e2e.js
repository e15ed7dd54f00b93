import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, shot, vaultEntries } from './harness.js';

let app;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

const explorerRow = (page, name) =>
  page.locator('.explorer-item', { has: page.locator('.item-name', { hasText: new RegExp(`^${name}$`) }) });

// The explorer of the fixture home, with a stand-in for the window's script-message road
// that records what it is asked to carry (window.__carried) and carries nothing.
async function explorer() {
  app = await openApp({ storage: { 'veltrane-onboarded': 'true' } });
  const { page } = app;
  await page.evaluate(() => {
    window.__carried = [];
    window.webkit = {
      messageHandlers: {
        veltrane: {
          postMessage: async (message) => {
            window.__carried.push(message.name);
            return { ok: false, value: 'not carried here' };
          },
        },
      },
    };
  });
  await page.getByRole('button', { name: 'Start Deep Scan' }).click();
  await page.locator('[data-view="dashboard"]').waitFor();
  await page.locator('.nav-btn', { hasText: 'Explore' }).click();
  await explorerRow(page, 'com.example.alpha').waitFor();
  return page;
}

async function askToMove(page, name) {
  await explorerRow(page, name).getByRole('button', { name: 'Move to Vault' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Proceed' }).click();
}

describe('a command that changes files is sent once', () => {
  it('a move whose request is cut off is not sent again by the other road', async () => {
    const page = await explorer();
    // As a reload does to the request of a running command.
    await page.route('**/ipc/vault_move', (route) => route.abort('aborted'));
    await askToMove(page, 'com.example.alpha');
    const error = page.locator('.toast-error');
    await error.waitFor();
    expect(await error.textContent()).toMatch(/^Failed to move "\u2068com\.example\.alpha\u2069": /);
    expect(await page.evaluate(() => window.__carried)).toEqual([]);
    expect(vaultEntries(app.fixture.home)).toEqual([]);
    expect(fs.existsSync(path.join(app.fixture.home, 'Library/Caches/com.example.alpha'))).toBe(true);
    // The item is free again for a move that works.
    await page.unroute('**/ipc/vault_move');
    await askToMove(page, 'com.example.alpha');
    await explorerRow(page, 'com.example.alpha').waitFor({ state: 'detached' });
    expect(vaultEntries(app.fixture.home)).toHaveLength(1);
  });

  it('while a move runs its row and advisor panel are busy and take no second click', async () => {
    const page = await explorer();
    const held = [];
    await page.route('**/ipc/vault_move', (route) => held.push(route));
    await askToMove(page, 'com.example.alpha');
    await expect.poll(() => held.length).toBe(1);

    const rowButton = explorerRow(page, 'com.example.alpha').getByRole('button', { name: 'Move to Vault' });
    expect(await rowButton.isDisabled()).toBe(true);
    expect(await rowButton.getAttribute('aria-busy')).toBe('true');
    expect(await explorerRow(page, 'com.example.beta').getByRole('button', { name: 'Move to Vault' }).isDisabled()).toBe(
      false,
    );
    await explorerRow(page, 'com.example.alpha').click();
    const panelButton = page.locator('.detail-panel .detail-action-btn-context');
    expect(await panelButton.isDisabled()).toBe(true);
    await shot(page, 'explorer-move-busy');
    await rowButton.click({ force: true });
    await panelButton.click({ force: true });
    expect(await page.getByRole('dialog').count()).toBe(0);

    await held[0].continue();
    await explorerRow(page, 'com.example.alpha').waitFor({ state: 'detached' });
    await page.locator('.toast-success', { hasText: 'Moved "\u2068com.example.alpha\u2069" to vault' }).waitFor();
    expect(held).toHaveLength(1);
    expect(vaultEntries(app.fixture.home)).toHaveLength(1);
    expect(await page.evaluate(() => window.__carried)).toEqual([]);
    expect(app.consoleErrors).toEqual([]);
  });
});
