import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));
vi.mock('../chime.js', () => ({ playChime: vi.fn() }));
import { invoke } from '../bridge.js';
import { deferred } from '../testing.js';
import App from '../App.jsx';
import { giveListsRoom, scannedItem } from './testItems.js';

let takeRoomAway;
beforeAll(() => {
  takeRoomAway = giveListsRoom();
});
afterAll(() => takeRoomAway());

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  window.localStorage.clear();
});

const MB = 1024 * 1024;
const cache = (name, size_bytes) => scannedItem(`/h/Library/Caches/${name}`, size_bytes);
const items = [cache('big', 6 * MB), cache('small', 2 * MB)];
const result = {
  total_bytes: 100 * MB,
  used_bytes: 50 * MB,
  free_bytes: 50 * MB,
  safe_recovery_bytes: 8 * MB,
  review_recovery_bytes: 0,
  archive_recovery_bytes: 0,
  health_grade: 'A',
  items,
  categories: [{ name: 'System Data', size_bytes: 8 * MB, items }],
};

const flush = () => act(async () => {});
// Plain text lookups: role queries over the whole shell are slow on a busy machine.
const button = (pattern) => [...document.querySelectorAll('button')].find((b) => pattern.test(b.textContent));
const breadcrumb = () => document.querySelector('.breadcrumb-path')?.textContent ?? null;
// The shell past its onboarding, a deep scan done and the explorer open.
const scanAndExplore = async () => {
  window.localStorage.setItem('veltrane-onboarded', 'true');
  render(<App />);
  await flush();
  fireEvent.click(button(/^Start Deep Scan$/));
  await flush();
  fireEvent.click(button(/^Explore/));
};

describe('treemap click-through in the shell', () => {
  it('opens the list drilled into the clicked item, once; a later visit starts at the top', async () => {
    const children = deferred();
    invoke.mockImplementation((name) => {
      if (name === 'scan_storage') return Promise.resolve(result);
      if (name === 'get_item_children') return children.promise;
      return Promise.resolve(null);
    });
    await scanAndExplore();
    fireEvent.click(button(/^System Data/));
    fireEvent.click(button(/^Treemap View$/));

    fireEvent.click(document.querySelector('[data-path="/h/Library/Caches/small"] rect'));
    expect(document.querySelector('[data-view]').getAttribute('data-view')).toBe('explorer');
    expect(button(/^List View$/).className).toBe('toggle-btn active');
    expect(document.querySelector('.filter-btn.active').textContent).toBe('All');
    expect(breadcrumb()).toBe('/h/Library/Caches/small');
    expect(document.querySelector('.explorer-list-container').textContent).toBe('Scanning directory...');
    const drills = () => invoke.mock.calls.filter(([name]) => name === 'get_item_children');
    expect(drills()).toEqual([['get_item_children', { path: '/h/Library/Caches/small' }]]);

    await act(async () => children.resolve([{ ...cache('inner', MB), path: '/h/Library/Caches/small/inner' }]));
    expect(document.querySelector('.explorer-item .item-name').textContent).toBe('inner');

    fireEvent.click(button(/^Dashboard/));
    fireEvent.click(button(/^Explore/));
    expect(breadcrumb()).toBeNull();
    expect([...document.querySelectorAll('.item-name')].map((n) => n.textContent)).toEqual(['big', 'small']);
    expect(drills()).toHaveLength(1);
  });

  it("a file's rectangle opens the list with that file chosen and its advisor panel open, with no drill-down", async () => {
    const file = scannedItem('/h/Documents/tax.pdf', 3 * MB, { category: 'Documents', file_count: 1, largest_files: [] });
    const folder = { ...cache('big', 6 * MB), file_count: 4, largest_files: ['a.db — 2 MB'] };
    const withFile = { ...result, items: [folder, file], categories: [{ name: 'All', size_bytes: 9 * MB, items: [] }] };
    invoke.mockImplementation((name) => Promise.resolve(name === 'scan_storage' ? withFile : []));
    await scanAndExplore();
    fireEvent.click(button(/^Treemap View$/));

    fireEvent.click(document.querySelector('[data-path="/h/Documents/tax.pdf"] rect'));
    await flush();
    expect(button(/^List View$/).className).toBe('toggle-btn active');
    expect(breadcrumb()).toBeNull();
    expect(document.querySelector('.explorer-item.selected .item-name').textContent).toBe('tax.pdf');
    expect(document.querySelector('.detail-panel .detail-path-inline').textContent).toBe('/h/Documents/tax.pdf');
    expect(document.activeElement).toBe(document.querySelector('.explorer-item.selected'));
    expect(invoke.mock.calls.filter(([name]) => name === 'get_item_children')).toEqual([]);

    // A folder's rectangle drills in as before.
    fireEvent.click(button(/^Treemap View$/));
    fireEvent.click(document.querySelector('[data-path="/h/Library/Caches/big"] rect'));
    expect(breadcrumb()).toBe('/h/Library/Caches/big');
    expect(invoke.mock.calls.filter(([name]) => name === 'get_item_children')).toEqual([
      ['get_item_children', { path: '/h/Library/Caches/big' }],
    ]);
  });
});

describe('a row whose move runs', () => {
  it('shows it is busy in the list and in the advisor panel, and takes no second move', async () => {
    const move = deferred();
    invoke.mockImplementation((name) => {
      if (name === 'scan_storage') return Promise.resolve(result);
      if (name === 'vault_move') return move.promise;
      return Promise.resolve(null);
    });
    await scanAndExplore();
    const row = (name) => document.querySelector(`.explorer-item[data-path="/h/Library/Caches/${name}"]`);
    const rowMove = (name) => row(name).querySelector('.vault-btn');

    fireEvent.click(rowMove('big'));
    fireEvent.click(button(/^Proceed$/));
    expect(rowMove('big').disabled).toBe(true);
    expect(rowMove('big').getAttribute('aria-busy')).toBe('true');
    expect(rowMove('small').disabled).toBe(false);

    fireEvent.click(row('big'));
    const panelAction = document.querySelector('.detail-panel .detail-action-btn-context');
    expect(panelAction.disabled).toBe(true);
    fireEvent.click(panelAction);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(invoke.mock.calls.filter(([name]) => name === 'vault_move')).toHaveLength(1);

    await act(async () => move.resolve({ id: 1, path: '/h/Library/Caches/big' }));
    expect(row('big')).toBeNull();
    expect(rowMove('small').disabled).toBe(false);
  });
});
