import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import RecoveryVaultView, { daysUntilExpiry } from './RecoveryVaultView.jsx';
import { giveListsRoom } from './testItems.js';

// The list draws only the rows its scroll container has room for.
let takeRoomAway;
beforeAll(() => {
  takeRoomAway = giveListsRoom();
});
afterAll(() => takeRoomAway());

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 11, 17, 9, 42, 15, 500);

// RFC 3339 text the way the back end writes it, for an instant given in milliseconds.
function backendTime(ms) {
  return new Date(ms).toISOString().replace('.000Z', '+00:00').replace('Z', '+00:00');
}

const NO_NOTICES = { unrecorded: 0, folder: '/home/me/.veltrane/vault', partly_moved: [] };
beforeEach(() => {
  invoke.mockImplementation(async () => NO_NOTICES);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('daysUntilExpiry', () => {
  it.each([
    ['expires this very moment', backendTime(NOW), 0],
    ['expired a day ago', backendTime(NOW - DAY), 0],
    ['expired years ago', '2001-01-01T00:00:00+00:00', 0],
    ['expires in one millisecond', backendTime(NOW + 1), 1],
    ['expires in a nanosecond', '2026-12-17T09:42:15.500000001+00:00', 1],
    ['expires in exactly one day', backendTime(NOW + DAY), 1],
    ['expires one day and a millisecond on', backendTime(NOW + DAY + 1), 2],
    ['moved just now with 14 days', backendTime(NOW - 3 + 14 * DAY), 14],
    ['moved just now with 30 days, other offset', '2027-01-16T11:42:15.5+02:00', 30],
    ['an unreadable text', 'next week', null],
    ['an empty text', '', null],
    ['a missing field', undefined, null],
  ])('%s', (_, expiresAt, days) => {
    expect(daysUntilExpiry(expiresAt, NOW)).toBe(days);
  });
});

function entry(id, fields = {}) {
  return {
    id,
    name: `item-${id}`,
    original_path: `/home/me/Library/Caches/item-${id}`,
    vault_path: `/home/me/.veltrane/vault/20261217_094215_item-${id}`,
    size_bytes: 1536,
    moved_at: backendTime(NOW),
    expires_at: backendTime(NOW + 12 * DAY - 5000),
    category: 'Developer',
    ...fields,
  };
}

function renderVault(props = {}) {
  const actions = {
    onRestore: vi.fn(),
    onPurge: vi.fn(),
    onPurgeAll: vi.fn(),
    onDeletePermanently: vi.fn(),
  };
  render(<RecoveryVaultView items={[]} loading={false} {...actions} {...props} />);
  return actions;
}

describe('RecoveryVaultView', () => {
  it('an empty vault: the empty text, zero totals and no action buttons', () => {
    renderVault();
    expect(screen.getByText('Your vault is empty. All space has been reclaimed.')).toBeTruthy();
    expect(screen.getByTestId('vault-summary').textContent).toBe('0 items · 0 B using space');
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it('one entry: its row with the countdown, "1 item" and the amount on the empty button', () => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    renderVault({ items: [entry(1)] });
    expect(screen.getByTestId('vault-summary').textContent).toBe('1 item · 1.5 KB using space');
    expect(screen.getByRole('button', { name: 'Empty Vault — Free 1.5 KB' })).toBeTruthy();
    expect(screen.getByText('item-1')).toBeTruthy();
    expect(screen.getByText('/home/me/Library/Caches/item-1')).toBeTruthy();
    expect(screen.getByText('12 days until auto-deletion · Developer')).toBeTruthy();
    expect(screen.getByText('1.5 KB')).toBeTruthy();
  });

  it('countdowns of expired, unreadable and fractional expiry texts; the total sums every entry', () => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    renderVault({
      items: [
        entry(3, { expires_at: backendTime(NOW - 1), category: 'Caches', size_bytes: 1024 }),
        entry(2, { expires_at: 'not a time', category: 'Logs', size_bytes: 1024 }),
        entry(1, { expires_at: '2026-12-24T09:42:15.500000001+00:00', category: 'Caches', size_bytes: 1024 }),
      ],
    });
    const metas = [...document.querySelectorAll('.vault-item-meta')].map((m) => m.textContent);
    expect(metas).toEqual([
      '0 days until auto-deletion · Caches',
      'Expiry unknown · Logs',
      '8 days until auto-deletion · Caches',
    ]);
    expect(document.body.textContent).not.toMatch(/NaN|undefined/);
    expect(screen.getByTestId('vault-summary').textContent).toBe('3 items · 3.0 KB using space');
  });

  it('while loading: only the loading line in the body', () => {
    renderVault({ items: [entry(1)], loading: true });
    expect(screen.getByText('Loading vault...').className).toBe('loading');
    expect(screen.queryByText('item-1')).toBeNull();
  });

  it('a vault that could not be read: the reason, no list, no totals and no actions', () => {
    renderVault({ items: [entry(1)], error: 'Failed to query vault: the vault database cannot be read: x' });
    expect(screen.getByRole('alert').textContent).toBe(
      'The vault could not be read: Failed to query vault: the vault database cannot be read: x',
    );
    expect(screen.queryByText('Your vault is empty. All space has been reclaimed.')).toBeNull();
    expect(screen.queryByText('item-1')).toBeNull();
    expect(screen.queryByTestId('vault-summary')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Purge Expired' })).toBeNull();

    // A home path that holds a direction control reverses nothing: it shows as its mark.
    cleanup();
    renderVault({ error: 'Failed to open DB: /home/u\u202Efdp.exe/.veltrane/vault.db: unable to open' });
    expect(screen.getByRole('alert').textContent).toBe(
      'The vault could not be read: Failed to open DB: /home/u\\u202Efdp.exe/.veltrane/vault.db: unable to open',
    );
  });

  it('each button calls its action with the entry id, at once and on every click', () => {
    const actions = renderVault({ items: [entry(4), entry(9)] });
    const [, second] = document.querySelectorAll('.vault-item');
    fireEvent.click(second.querySelector('.vault-restore-btn'));
    fireEvent.click(second.querySelector('.vault-delete-btn'));
    fireEvent.click(second.querySelector('.vault-delete-btn'));
    fireEvent.click(screen.getByRole('button', { name: 'Purge Expired' }));
    fireEvent.click(screen.getByRole('button', { name: /^Empty Vault/ }));
    expect(actions.onRestore.mock.calls).toEqual([[9]]);
    expect(actions.onDeletePermanently.mock.calls).toEqual([[9], [9]]);
    expect(actions.onPurge).toHaveBeenCalledTimes(1);
    expect(actions.onPurgeAll).toHaveBeenCalledTimes(1);
  });

  it('names, paths and categories from the back end are drawn as text', () => {
    renderVault({
      items: [entry(1, { name: '<img src=x onerror=alert(1)>', original_path: '/h/<b>p</b>', category: '<i>c</i>' })],
    });
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(screen.getByText('/h/<b>p</b>')).toBeTruthy();
    expect(document.querySelector('.vault img, .vault b, .vault i')).toBeNull();
  });

  it('what the vault folder holds beyond the list is said above it, without holding anything up', async () => {
    const pending = [];
    invoke.mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
    renderVault({ items: [entry(1)] });
    // Until the folder is read, the list and its actions are there as always.
    expect(screen.getByText('item-1')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Empty Vault — Free 1.5 KB' }).disabled).toBe(false);
    expect(invoke).toHaveBeenCalledWith('vault_notices');
    await act(async () =>
      pending[0]({
        unrecorded: 2,
        folder: '/home/me/.veltrane/vault\uFDD0e9',
        partly_moved: [{ original_path: '/home/me/Downloads/bulk', stayed: ['/home/me/Downloads/bulk/a', '/home/me/Downloads/bulk/b'] }],
      }),
    );
    const [unrecorded, partly] = [...document.querySelectorAll('.vault-notice')].map((n) => n.textContent);
    expect(unrecorded).toBe(
      '2 items in the vault folder /home/me/.veltrane/vault\\xE9 have no vault record, so they are not listed here. Veltrane leaves them untouched.',
    );
    expect(partly).toBe(
      'Only part of /home/me/Downloads/bulk was moved to the vault: what changed during the move stayed in place: ' +
        '/home/me/Downloads/bulk/a, /home/me/Downloads/bulk/b',
    );
    expect(screen.getByText('item-1')).toBeTruthy();
  });

  it('one entry without a record is counted in the singular; nothing is said when all is listed', async () => {
    invoke.mockImplementation(async () => ({ ...NO_NOTICES, unrecorded: 1 }));
    renderVault();
    await act(async () => {});
    expect(document.querySelector('.vault-notice').textContent).toMatch(/^1 item in the vault folder .* has no vault record, so it is not listed here\. Veltrane leaves it untouched\.$/);
    cleanup();
    invoke.mockImplementation(async () => NO_NOTICES);
    renderVault({ items: [entry(1)] });
    await act(async () => {});
    expect(document.querySelector('.vault-notices')).toBeNull();
  });
});
