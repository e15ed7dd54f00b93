import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

vi.mock('./bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
vi.mock('./analytics.js', async (importOriginal) => ({
  ...(await importOriginal()),
  trackEvent: vi.fn(),
  trackLaunch: vi.fn(),
  trackInstall: vi.fn(),
}));
import { invoke, listen } from './bridge.js';
import { trackEvent, trackInstall, trackLaunch } from './analytics.js';
import App from './App.jsx';
import { deferred } from './testing.js';
import { giveListsRoom } from './views/testItems.js';

function scanResult(items = []) {
  return {
    total_bytes: 1000 * 2 ** 30,
    used_bytes: 600 * 2 ** 30,
    free_bytes: 400 * 2 ** 30,
    safe_recovery_bytes: items.filter((i) => i.safety === 'Safe').reduce((s, i) => s + i.size_bytes, 0),
    review_recovery_bytes: 0,
    archive_recovery_bytes: 0,
    health_grade: 'B',
    items,
    categories: items.length ? [{ name: 'Caches', size_bytes: 0, items }] : [],
  };
}

// A fake back end: a table of answers (values, functions, or rejections) by command name.
let answers;
let triggerScan;
function backend(table) {
  answers = {
    init_vault: null,
    vault_list: [],
    scan_storage: scanResult(),
    ...table,
  };
}


beforeEach(() => {
  window.localStorage.clear();
  backend({});
  invoke.mockImplementation(async (name, args) => {
    if (!(name in answers)) throw `Command ${name} not found`;
    const answer = answers[name];
    return typeof answer === 'function' ? answer(args) : answer;
  });
  triggerScan = undefined;
  listen.mockImplementation(async (event, handler) => {
    if (event === 'trigger-scan') triggerScan = handler;
    return vi.fn();
  });
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

const calls = (name) => invoke.mock.calls.filter((c) => c[0] === name);
const nav = (label) => screen.getByRole('button', { name: new RegExp(`^${label}`) });
const shownView = () => document.querySelector('[data-view]')?.getAttribute('data-view') ?? null;

async function renderApp() {
  const utils = render(<App />);
  await waitFor(() => expect(triggerScan).toBeDefined());
  return utils;
}

async function scanOnce() {
  fireEvent.click(screen.getByRole('button', { name: 'Start Deep Scan' }));
  await waitFor(() => expect(screen.queryByText('Scanning Your Storage...')).toBeNull());
}

describe('start-up and the first screen', () => {
  it('first start: onboarding, the start-up calls, and every view but Explore opens', async () => {
    await renderApp();
    expect(invoke).toHaveBeenCalledWith('init_vault');
    expect(trackLaunch).toHaveBeenCalledTimes(1);
    expect(trackInstall).toHaveBeenCalledTimes(1);
    expect(trackLaunch.mock.invocationCallOrder[0]).toBeLessThan(trackInstall.mock.invocationCallOrder[0]);
    expect(shownView()).toBe('onboarding');
    expect(nav('Explore').disabled).toBe(true);
    expect(screen.getByText('Inspect Before You Clean').className).toBe('brand-sub');

    for (const [label, id] of [
      ['Recovery', 'vault'],
      ['Health', 'pulse'],
      ['Duplicates', 'duplicates'],
      ['Browsers', 'browsers'],
      ['Archive', 'archive'],
      ['Settings', 'settings'],
      ['Dashboard', 'onboarding'],
    ]) {
      fireEvent.click(nav(label));
      expect(shownView()).toBe(id);
    }
    fireEvent.click(nav('Explore'));
    expect(shownView()).toBe('onboarding');
    expect(screen.queryByText('Rescan')).toBeNull();
  });

  it.each([
    ['MacIntel', '⌘'],
    ['Linux x86_64', 'Ctrl+'],
    ['Win32', 'Ctrl+'],
  ])('the sidebar on %s: labels, hints with %s, dividers and the active entry', async (platform, mod) => {
    Object.defineProperty(window.navigator, 'platform', { value: platform, configurable: true });
    try {
      backend({ scan_storage: scanResult([{ path: '/h/a', name: 'a', size_bytes: 5, safety: 'Safe' }]) });
      window.localStorage.setItem('veltrane-onboarded', 'true');
      await renderApp();
      const buttons = [...document.querySelectorAll('.sidebar-nav > *')].map((el) =>
        el.className === 'nav-divider' ? '|' : el.textContent,
      );
      expect(buttons).toEqual([
        `Dashboard${mod}1`,
        `Explore${mod}2`,
        `Recovery${mod}3`,
        'Health',
        '|',
        'Duplicates',
        'Browsers',
        'Archive',
        '|',
        `Settings${mod},`,
      ]);
      fireEvent.click(nav('Browsers'));
      expect([...document.querySelectorAll('.nav-btn.active')].map((b) => b.textContent)).toEqual(['Browsers']);
      fireEvent.click(nav('Dashboard'));
      await scanOnce();
      expect(document.querySelector('.rescan-btn').textContent).toBe(`Rescan${mod}R`);
    } finally {
      delete window.navigator.platform;
    }
  });

  it('onboarding completes: the key is written, a scan runs and "scan" is tracked', async () => {
    backend({ scan_storage: scanResult([{ path: '/h/a', name: 'a', size_bytes: 5, safety: 'Safe' }]) });
    await renderApp();
    fireEvent.click(screen.getByRole('button', { name: "Scan My Mac — Let's Go" }));
    expect(window.localStorage.getItem('veltrane-onboarded')).toBe('true');
    expect(trackEvent).toHaveBeenCalledWith('scan');
    await waitFor(() => expect(shownView()).toBe('dashboard'));
    expect(calls('scan_storage')).toHaveLength(1);
    expect(nav('Explore').disabled).toBe(false);
    expect(screen.getByText('Rescan')).toBeTruthy();
  });

  it('onboarded without a result: the scan prompt and its scan', async () => {
    window.localStorage.setItem('veltrane-onboarded', 'true');
    await renderApp();
    expect(screen.getByText('Ready to Diagnose Your Storage')).toBeTruthy();
    expect(screen.getByText('✓ Data stays local')).toBeTruthy();
    await scanOnce();
    expect(shownView()).toBe('dashboard');
    expect(trackEvent).not.toHaveBeenCalled();
  });

  it.each([
    ['not JSON', '{', 14],
    ['null', 'null', 14],
    ['an array', '[1,2]', 14],
    ['a bad retention', '{"defaultRetentionDays":15}', 14],
    ['a good record', '{"defaultRetentionDays":30}', 30],
  ])('stored settings %s: retention %d', async (_, text, retention) => {
    window.localStorage.setItem('veltrane-settings', text);
    const log = vi.spyOn(console, 'error');
    await renderApp();
    fireEvent.click(nav('Settings'));
    expect(screen.getByRole('combobox', { name: 'Default Retention Period' }).value).toBe(String(retention));
    expect(log).not.toHaveBeenCalled();
  });

  it('a stored auto-scan starts a scan right after the settings load', async () => {
    window.localStorage.setItem('veltrane-settings', JSON.stringify({ autoScanOnLaunch: true }));
    const pending = deferred();
    backend({ scan_storage: () => pending.promise });
    await renderApp();
    expect(screen.getByText('Scanning Your Storage...')).toBeTruthy();
    expect(calls('scan_storage')).toHaveLength(1);
    await act(async () => pending.resolve(scanResult()));
    expect(shownView()).toBe('dashboard');
  });

  it('saving settings stores them and says so', async () => {
    await renderApp();
    fireEvent.click(nav('Settings'));
    fireEvent.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(JSON.parse(window.localStorage.getItem('veltrane-settings'))).toEqual({
      defaultRetentionDays: 14,
      minSizeThresholdMB: 1,
      autoScanOnLaunch: false,
      showProtectedItems: true,
      archiveVerification: true,
    });
    expect(screen.getByRole('status').textContent).toBe('Settings saved');
  });

  it('stops listening for trigger-scan when it goes', async () => {
    const stop = vi.fn();
    listen.mockImplementation(async (event, handler) => {
      triggerScan = handler;
      return stop;
    });
    const { unmount } = await renderApp();
    unmount();
    await waitFor(() => expect(stop).toHaveBeenCalled());
  });
});

describe('keyboard', () => {
  function press(key, modifiers = { ctrlKey: true }) {
    // fireEvent answers false when the default was prevented.
    let passed;
    act(() => {
      passed = fireEvent.keyDown(window, { key, ...modifiers });
    });
    return passed;
  }

  it('before a result: every shortcut is suppressed, 2 does nothing, others switch', async () => {
    window.localStorage.setItem('veltrane-onboarded', 'true');
    await renderApp();
    expect(press('2')).toBe(false);
    expect(screen.getByText('Ready to Diagnose Your Storage')).toBeTruthy();
    for (const [key, id, modifiers] of [
      ['3', 'vault', { ctrlKey: true }],
      ['4', 'archive', { metaKey: true }],
      [',', 'settings', { ctrlKey: true }],
    ]) {
      expect(press(key, modifiers)).toBe(false);
      expect(shownView()).toBe(id);
    }
    expect(calls('vault_list')).toHaveLength(1);
    expect(press('1', { metaKey: true })).toBe(false);
    expect(screen.getByText('Ready to Diagnose Your Storage')).toBeTruthy();
  });

  it('other keys and the six without the modifier pass through untouched', async () => {
    await renderApp();
    expect(press('R')).toBe(true); // Shift+R
    expect(press('5')).toBe(true);
    expect(press('3', {})).toBe(true);
    expect(press('3', { altKey: true })).toBe(true);
    expect(shownView()).toBe('onboarding');
    expect(calls('scan_storage')).toHaveLength(0);
  });

  it('⌘R scans, but not while a scan runs; ⌘2 opens the explorer once a result exists', async () => {
    const pending = deferred();
    backend({ scan_storage: () => pending.promise });
    await renderApp();
    expect(press('r', { metaKey: true })).toBe(false);
    expect(press('r')).toBe(false);
    expect(calls('scan_storage')).toHaveLength(1);
    expect(screen.getByText('Scanning Your Storage...')).toBeTruthy();
    await act(async () => pending.resolve(scanResult()));
    expect(press('2')).toBe(false);
    expect(shownView()).toBe('explorer');
    expect(screen.getByRole('button', { name: 'List View' }).className).toBe('toggle-btn active');
    fireEvent.click(screen.getByRole('button', { name: 'Treemap View' }));
    expect(shownView()).toBe('treemap');
  });
});

describe('scans and their failures', () => {
  it('a failed rescan keeps the previous result under the banner; Retry scans again', async () => {
    window.localStorage.setItem('veltrane-onboarded', 'true');
    backend({ scan_storage: scanResult([{ path: '/h/a', name: 'a', size_bytes: 5, safety: 'Safe' }]) });
    await renderApp();
    await scanOnce();
    answers.scan_storage = () => Promise.reject('Scan failed: <b>disk</b> gone');
    fireEvent.click(screen.getByRole('button', { name: /Rescan/ }));
    await waitFor(() => expect(screen.getByRole('alert')).toBeTruthy());
    expect(screen.getByRole('alert').querySelector('span').textContent).toBe('Scan Error: Scan failed: <b>disk</b> gone');
    expect(screen.getByRole('alert').querySelector('b')).toBeNull();
    expect(shownView()).toBe('dashboard');

    answers.scan_storage = scanResult();
    fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(calls('scan_storage')).toHaveLength(3);
  });

  it('trigger-scan while the vault is open: the notice stands above the vault, which stays', async () => {
    const pending = deferred();
    backend({ scan_storage: () => pending.promise });
    await renderApp();
    fireEvent.click(nav('Recovery'));
    act(() => {
      triggerScan({ event: 'trigger-scan', payload: null });
    });
    expect(screen.getByText('Scanning Your Storage...')).toBeTruthy();
    expect(shownView()).toBe('vault');
    const notice = screen.getByText('Scanning Your Storage...');
    expect(notice.compareDocumentPosition(document.querySelector('[data-view]')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // A second trigger during the scan still asks again.
    act(() => {
      triggerScan({ event: 'trigger-scan', payload: null });
    });
    expect(calls('scan_storage')).toHaveLength(2);
    await act(async () => pending.resolve(scanResult()));
    expect(shownView()).toBe('vault');
  });

  it('trigger-scan before onboarding: the result replaces the onboarding, the key stays unset', async () => {
    await renderApp();
    await act(async () => triggerScan({ event: 'trigger-scan', payload: null }));
    await waitFor(() => expect(shownView()).toBe('dashboard'));
    expect(window.localStorage.getItem('veltrane-onboarded')).toBeNull();
  });
});

describe('vault actions', () => {
  // The vault list draws only the rows its scroll container has room for.
  let takeRoomAway;
  beforeAll(() => {
    takeRoomAway = giveListsRoom();
  });
  afterAll(() => takeRoomAway());
  const entry = { id: 7, name: 'cache', size_bytes: 1536, original_path: '/h/cache', expires_at: '', category: 'Caches' };

  it('each press of Recovery lists the vault again', async () => {
    await renderApp();
    fireEvent.click(nav('Recovery'));
    fireEvent.click(nav('Recovery'));
    await waitFor(() => expect(calls('vault_list')).toHaveLength(2));
  });

  it.each([
    ['Restore', { vault_restore: null }, 'success', 'Item restored to original location', 1],
    ['Restore', { vault_restore: () => Promise.reject('Vault file no longer exists') }, 'error', 'Restore failed: Vault file no longer exists', 1],
    ['Purge Expired', { vault_purge: 2048 }, 'info', 'Purged expired items, freed 2.0 KB', 2],
    ['Purge Expired', { vault_purge: () => Promise.reject('Failed to open DB: x') }, 'error', 'Purge failed: Failed to open DB: x', 1],
    ['Empty Vault — Free 1.5 KB', { vault_purge_all: 1536 }, 'success', 'Vault emptied — 1.5 KB permanently freed', 2],
    ['Empty Vault — Free 1.5 KB', { vault_purge_all: () => Promise.reject('Failed to clear vault: x') }, 'error', 'Failed to empty vault: Failed to clear vault: x', 1],
    ['Delete Now', { vault_delete_permanently: 1536 }, 'success', 'Permanently deleted — 1.5 KB freed', 2],
    ['Delete Now', { vault_delete_permanently: () => Promise.reject('Vault item not found: none') }, 'error', 'Delete failed: Vault item not found: none', 1],
    // A path in a failure shows through the name display: no control acts on the sentence.
    ['Purge Expired', { vault_purge: () => Promise.reject('Failed to remove /h/a\u202Efdp.exe: busy') }, 'error', 'Purge failed: Failed to remove /h/a\\u202Efdp.exe: busy', 1],
    ['Empty Vault — Free 1.5 KB', { vault_purge_all: () => Promise.reject('Failed to remove /h/caf\uFDD0E9\n: busy') }, 'error', 'Failed to empty vault: Failed to remove /h/caf\\xE9\\n: busy', 1],
  ])('%s with %j: %s toast "%s", %d listings', async (button, table, type, text, listings) => {
    backend({ vault_list: [entry], ...table });
    await renderApp();
    fireEvent.click(nav('Recovery'));
    await screen.findByText('cache');
    fireEvent.click(screen.getByRole('button', { name: button }));
    const toast = await screen.findByRole('status');
    expect(toast.className).toBe(`toast toast-${type}`);
    expect(toast.textContent).toBe(text);
    await waitFor(() => expect(calls('vault_list')).toHaveLength(listings));
    if (button === 'Delete Now' && type === 'success') {
      expect(invoke).toHaveBeenCalledWith('vault_delete_permanently', { id: 7 });
    }
  });

  const other = { ...entry, id: 8, name: 'logs', original_path: '/h/logs' };
  const vaultRow = (name) =>
    [...document.querySelectorAll('.vault-item')].find((r) => r.querySelector('.vault-item-name').textContent === name);
  const rowButton = (name, label) => within(vaultRow(name)).getByRole('button', { name: label });
  const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent);

  it('a row whose restore or delete runs is busy and takes no second click; the other rows stay free', async () => {
    const deletion = deferred();
    const restore = deferred();
    backend({ vault_list: [entry, other], vault_delete_permanently: () => deletion.promise, vault_restore: () => restore.promise });
    await renderApp();
    fireEvent.click(nav('Recovery'));
    await screen.findByText('cache');

    // Two clicks before the page has drawn again, and a third on the other button after.
    act(() => {
      rowButton('cache', 'Delete Now').click();
      rowButton('cache', 'Delete Now').click();
    });
    fireEvent.click(rowButton('cache', 'Restore'));
    expect(calls('vault_delete_permanently')).toEqual([['vault_delete_permanently', { id: 7 }]]);
    expect(calls('vault_restore')).toEqual([]);
    expect(vaultRow('cache').getAttribute('aria-busy')).toBe('true');
    expect([...vaultRow('cache').querySelectorAll('button')].map((b) => b.disabled)).toEqual([true, true]);
    expect(vaultRow('logs').getAttribute('aria-busy')).toBeNull();

    fireEvent.click(rowButton('logs', 'Restore'));
    fireEvent.click(rowButton('logs', 'Delete Now'));
    expect(calls('vault_restore')).toEqual([['vault_restore', { id: 8 }]]);
    expect(calls('vault_delete_permanently')).toHaveLength(1);

    await act(async () => restore.resolve(null));
    expect(screen.queryByText('logs')).toBeNull();
    await act(async () => deletion.resolve(1536));
    await waitFor(() => expect(calls('vault_list')).toHaveLength(2));
    expect(toastTexts()).toEqual(['Item restored to original location', 'Permanently deleted — 1.5 KB freed']);
    expect(vaultRow('cache').getAttribute('aria-busy')).toBeNull();
  });

  it('while "Purge Expired" or "Empty Vault" runs, both take no click', async () => {
    for (const [label, command] of [
      ['Purge Expired', 'vault_purge'],
      ['Empty Vault — Free 3.0 KB', 'vault_purge_all'],
    ]) {
      const running = deferred();
      backend({ vault_list: [entry, other], [command]: () => running.promise });
      const { unmount } = await renderApp();
      fireEvent.click(nav('Recovery'));
      await screen.findByText('cache');
      act(() => {
        screen.getByRole('button', { name: label }).click();
        screen.getByRole('button', { name: label }).click();
      });
      const header = [...document.querySelectorAll('.vault-actions button')];
      expect(header.map((b) => b.disabled)).toEqual([true, true]);
      header.forEach((b) => fireEvent.click(b));
      expect([calls('vault_purge').length, calls('vault_purge_all').length]).toEqual(
        command === 'vault_purge' ? [1, 0] : [0, 1],
      );
      await act(async () => running.resolve(0));
      await waitFor(() => expect(document.querySelector('.vault-actions button').disabled).toBe(false));
      unmount();
      invoke.mockClear();
    }
  });
});
