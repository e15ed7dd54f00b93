import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import ExplorerView from './ExplorerView.jsx';
import { safetyBadge } from './explorerModel.js';
import { giveListsRoom, scannedItem as item } from './testItems.js';

// Each row asks for its badge once per drawing: the count tells which rows were drawn again.
vi.mock('./explorerModel.js', async (importOriginal) => {
  const actual = await importOriginal();
  return { ...actual, safetyBadge: vi.fn(actual.safetyBadge) };
});

let takeRoomAway;
beforeAll(() => {
  takeRoomAway = giveListsRoom();
});
afterAll(() => takeRoomAway());
afterEach(cleanup);

const MB = 1024 * 1024;

function result(items) {
  const categories = [];
  for (const entry of items) {
    let category = categories.find((c) => c.name === entry.category);
    if (!category) categories.push((category = { name: entry.category, size_bytes: 0, items: [] }));
    category.items.push(entry);
    category.size_bytes += entry.size_bytes;
  }
  return { total_bytes: 0, used_bytes: 0, free_bytes: 0, items, categories };
}

function renderExplorer(items, props = {}) {
  const handlers = { onMoveToVault: vi.fn(), onBatchClean: vi.fn(), onDrillDown: vi.fn(), onOpened: vi.fn() };
  const all = { result: result(items), children: [], childrenLoading: false, ...handlers, ...props };
  const utils = render(<ExplorerView {...all} />);
  const rerender = (next) => utils.rerender(<ExplorerView {...all} {...next} />);
  return { ...handlers, rerender };
}

const rows = () => [...document.querySelectorAll('.explorer-item')];
const rowNames = () => rows().map((row) => row.querySelector('.item-name').textContent);
const row = (name) => rows().find((r) => r.querySelector('.item-name').textContent === name);
const pills = () => screen.getAllByRole('button').filter((b) => b.classList.contains('filter-btn'));
const activePills = () => pills().filter((b) => b.classList.contains('active')).map((b) => b.textContent);
const panel = () => document.querySelector('.detail-panel');

const cacheA = item('/h/Library/Caches/a', 5 * MB);
const cacheB = item('/h/Library/Caches/b', 3 * MB);
const doc = item('/h/Documents/report', 4 * MB, {
  category: 'Documents',
  safety: 'Review',
  safety_score: 5,
  recommendation: 'Review First',
  last_accessed_days: null,
});

describe('filters and rows', () => {
  it('lists every item with its pills; a category filters; a moved-out category loses its pill', () => {
    const { rerender } = renderExplorer([cacheA, doc, cacheB]);
    expect(pills().map((b) => b.textContent)).toEqual(['All', 'System Data 8.0 MB', 'Documents 4.0 MB']);
    expect(activePills()).toEqual(['All']);
    expect(rowNames()).toEqual(['a', 'report', 'b']);

    fireEvent.click(screen.getByRole('button', { name: /^Documents/ }));
    expect(activePills()).toEqual(['Documents 4.0 MB']);
    expect(rowNames()).toEqual(['report']);

    // The last Documents item went into the vault: its pill goes, the list empties, and
    // "All" does not become active by itself.
    rerender({ result: result([cacheA, cacheB]) });
    expect(pills().map((b) => b.textContent)).toEqual(['All', 'System Data 8.0 MB']);
    expect(activePills()).toEqual([]);
    expect(rows()).toHaveLength(0);
    expect(screen.getByText('No items to show')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'All' }));
    expect(rowNames()).toEqual(['a', 'b']);
  });

  it.each([
    [10, 'Safe to Remove', 'badge-safe'],
    [8, 'Safe to Remove', 'badge-safe'],
    [7, 'Likely Safe', 'badge-likely'],
    [6, 'Likely Safe', 'badge-likely'],
    [5, 'Use Caution', 'badge-caution'],
    [4, 'Use Caution', 'badge-caution'],
    [3, 'High Risk', 'badge-danger'],
    [1, 'High Risk', 'badge-danger'],
  ])('safety score %i shows the badge "%s"', (score, label, className) => {
    renderExplorer([item('/h/x', MB, { safety_score: score })]);
    const badge = document.querySelector('.safety-badge');
    expect(badge.textContent).toBe(label);
    expect(badge.className).toBe(`safety-badge ${className}`);
  });

  it('each safety has its row style and icon; the access line only when known', () => {
    const list = ['Safe', 'Review', 'Archive', 'Protected'].map((safety) => item(`/h/${safety}`, MB, { safety }));
    list[1].last_accessed_days = null;
    renderExplorer(list);
    expect(rows().map((r) => r.className)).toEqual([
      'explorer-item safety-safe',
      'explorer-item safety-review',
      'explorer-item safety-archive',
      'explorer-item safety-protected',
    ]);
    expect(rows().map((r) => r.querySelector('.item-left > svg').getAttribute('class'))).toEqual([
      expect.stringContaining('icon-safe'),
      expect.stringContaining('icon-review'),
      expect.stringContaining('icon-archive'),
      expect.stringContaining('icon-protected'),
    ]);
    expect(rows().map((r) => r.querySelector('.item-access')?.textContent ?? null)).toEqual([
      'Last accessed 3 days ago',
      null,
      'Last accessed 3 days ago',
      'Last accessed 3 days ago',
    ]);
  });

  it('offers "Move to Vault" only for items the vault can take; the buttons do not select the row', () => {
    const plain = item('/h/Library/Caches/plain', 4 * MB);
    const locked = item('/h/Library/Keychains', 3 * MB, { safety: 'Protected', recommendation: 'Do Not Touch' });
    const app = item('/Applications/Tool.app', 2 * MB, { category: 'Applications', safety: 'Review' });
    const loose = item('/h/Downloads', MB, { name: 'Archives & Installers (8 .zip files)', category: 'Downloads' });
    const { onMoveToVault, onDrillDown } = renderExplorer([plain, locked, app, loose]);
    const moveButton = (name) => within(row(name)).queryByRole('button', { name: 'Move to Vault' });
    expect([plain, locked, app, loose].map((i) => moveButton(i.name) !== null)).toEqual([true, false, false, false]);
    expect(moveButton('plain').title).toBe('Move to Recovery Vault');

    fireEvent.click(moveButton('plain'));
    expect(onMoveToVault).toHaveBeenCalledWith(plain);
    fireEvent.click(within(row('Tool.app')).getByRole('button', { name: 'Explore contents' }));
    expect(onDrillDown).toHaveBeenCalledWith('/Applications/Tool.app');
    expect(panel()).toBeNull();
    expect(rows().some((r) => r.classList.contains('selected'))).toBe(false);
  });
});

describe('batch clean of the safe items', () => {
  // Each of these fails exactly one condition of the batch-safe set.
  const excluded = [
    item('/h/review', 9 * MB, { safety: 'Review' }),
    item('/h/score7', 9 * MB, { safety_score: 7 }),
    item('/h/apps-category', 9 * MB, { category: 'Applications' }),
    item('/Applications/Thing.app', 9 * MB),
    item('/h/archive-rec', 9 * MB, { recommendation: 'Archive' }),
    item('/h/Downloads', 9 * MB, { name: 'Images (3 .png files)', category: 'Downloads' }),
  ];

  it('counts only the safe, clean-recommended, movable items and hands exactly them over', () => {
    const { onBatchClean } = renderExplorer([...excluded, cacheA, cacheB]);
    const bar = document.querySelector('.batch-clean-bar');
    expect(bar.querySelector('.batch-clean-count').textContent).toBe('2 items safe to clean');
    expect(bar.querySelector('.batch-clean-size').textContent).toBe('8.0 MB');
    fireEvent.click(screen.getByRole('button', { name: '🟢 Clean All Safe Items → 8.0 MB' }));
    expect(onBatchClean).toHaveBeenCalledWith([cacheA, cacheB]);
  });

  it.each([
    ['one batch-safe item', [...excluded, cacheA]],
    ['none', excluded],
    ['an empty list', []],
  ])('%s: no batch bar', (_, list) => {
    renderExplorer(list);
    expect(document.querySelector('.batch-clean-bar')).toBeNull();
  });

  it('follows the shown list: a category without two safe items has no bar', () => {
    renderExplorer([cacheA, cacheB, doc]);
    expect(document.querySelector('.batch-clean-bar')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Documents/ }));
    expect(document.querySelector('.batch-clean-bar')).toBeNull();
  });
});

describe('drill-down', () => {
  const childA = item('/h/Library/Caches/a/one', 2 * MB, { category: 'Drill-down', last_accessed_days: null });
  const grandchild = item('/h/Library/Caches/a/one/deep', MB, { category: 'Drill-down', last_accessed_days: null });

  it('explore twice and Back once lists the first folder again through a new request', () => {
    const { onDrillDown, rerender } = renderExplorer([cacheA, cacheB]);
    fireEvent.click(within(row('a')).getByRole('button', { name: 'Explore contents' }));
    expect(onDrillDown.mock.calls).toEqual([['/h/Library/Caches/a']]);
    rerender({ childrenLoading: true });
    expect(screen.getByText('Scanning directory...')).toBeTruthy();
    expect(rows()).toHaveLength(0);
    expect(document.querySelector('.breadcrumb-path').textContent).toBe('/h/Library/Caches/a');

    rerender({ childrenLoading: false, children: [childA] });
    expect(rowNames()).toEqual(['one']);
    fireEvent.click(within(row('one')).getByRole('button', { name: 'Explore contents' }));
    rerender({ children: [grandchild] });
    expect(document.querySelector('.breadcrumb-path').textContent).toBe('/h/Library/Caches/a/one');

    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(onDrillDown.mock.calls.map(([path]) => path)).toEqual([
      '/h/Library/Caches/a',
      '/h/Library/Caches/a/one',
      '/h/Library/Caches/a',
    ]);
    expect(document.querySelector('.breadcrumb-path').textContent).toBe('/h/Library/Caches/a');

    // Back at the top no request is sent; the list is the result's again.
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(onDrillDown).toHaveBeenCalledTimes(3);
    expect(document.querySelector('.explorer-breadcrumb')).toBeNull();
    expect(rowNames()).toEqual(['a', 'b']);
  });

  it('a folder with no large entries says so; a category pill leaves the drill-down', () => {
    renderExplorer([cacheA, doc], { children: [] });
    fireEvent.click(within(row('a')).getByRole('button', { name: 'Explore contents' }));
    expect(screen.getByText('No entries of 1 MB or more in this folder')).toBeTruthy();
    expect(document.querySelector('.batch-clean-bar')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Documents/ }));
    expect(document.querySelector('.explorer-breadcrumb')).toBeNull();
    expect(rowNames()).toEqual(['report']);
  });

  it('a listing that fails clears the list and says the item cannot be opened as a folder', () => {
    const { rerender } = renderExplorer([cacheA, doc], { children: [childA] });
    fireEvent.click(within(row('a')).getByRole('button', { name: 'Explore contents' }));
    fireEvent.click(within(row('one')).getByRole('button', { name: 'Explore contents' }));
    rerender({ children: [], childrenError: 'Cannot read directory: /h/x\u202Efdp: Not a directory' });
    expect(document.querySelector('.breadcrumb-path').textContent).toBe('/h/Library/Caches/a/one');
    expect(rows()).toHaveLength(0);
    // A path in the reason shows through the name display.
    expect(document.querySelector('.drill-failed').textContent).toBe(
      'This item cannot be opened as a folderCannot read directory: /h/x\\u202Efdp: Not a directory',
    );
    expect(screen.queryByText('No entries of 1 MB or more in this folder')).toBeNull();
    // While the next listing loads, and once it has come, the notice is gone.
    rerender({ childrenError: null, childrenLoading: true });
    expect(document.querySelector('.drill-failed')).toBeNull();
  });

  it('offers "Explore contents" for folders, not for a scanned file', () => {
    const folder = item('/h/Downloads/Project', 9 * MB, { category: 'Downloads', file_count: 3, largest_files: ['a.bin — 5 MB'] });
    const file = item('/h/Downloads/tax-2020.pdf', 8 * MB, { category: 'Downloads', file_count: 1, largest_files: [] });
    const group = item('/h/Downloads', 7 * MB, {
      name: 'Archives & Installers (8 .zip files)',
      category: 'Downloads',
      file_count: 8,
      largest_files: ['setup-1.zip — 900 KB'],
    });
    const { onDrillDown } = renderExplorer([folder, file, group]);
    const explore = (name) => within(row(name)).queryByRole('button', { name: 'Explore contents' });
    expect([folder, file, group].map((i) => explore(i.name) !== null)).toEqual([true, false, true]);
    // A drill-down child does not say what it is: its listing answers for it.
    fireEvent.click(explore('Project'));
    expect(onDrillDown).toHaveBeenCalledWith('/h/Downloads/Project');
  });

  it('opened from the treemap: "All", drilled into that path, without a second request', () => {
    const { onDrillDown, onOpened, rerender } = renderExplorer([cacheA, doc], {
      openAt: '/h/Library/Caches/a',
      childrenLoading: true,
    });
    expect(activePills()).toEqual(['All']);
    expect(document.querySelector('.breadcrumb-path').textContent).toBe('/h/Library/Caches/a');
    expect(screen.getByText('Scanning directory...')).toBeTruthy();
    expect(onDrillDown).not.toHaveBeenCalled();
    expect(onOpened).toHaveBeenCalledTimes(1);
    // The rectangle that held the focus is gone: the listing's first row takes it.
    rerender({ childrenLoading: false, children: [childA] });
    expect(document.activeElement).toBe(row('one'));
  });
});

describe('selection', () => {
  it('survives filters and drill-downs, is replaced by another row and ends with the close button', () => {
    const zips = item('/h/Downloads', MB, { name: 'Archives (2 .zip files)', category: 'Downloads' });
    const pngs = item('/h/Downloads', MB, { name: 'Images (3 .png files)', category: 'Downloads' });
    const { rerender } = renderExplorer([cacheA, doc, zips, pngs]);
    fireEvent.click(row('a'));
    expect(row('a').classList.contains('selected')).toBe(true);
    expect(within(panel()).getByText('/h/Library/Caches/a')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /^Documents/ }));
    expect(within(panel()).getByText('/h/Library/Caches/a')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'All' }));
    fireEvent.click(within(row('report')).getByRole('button', { name: 'Explore contents' }));
    rerender({ children: [] });
    expect(panel()).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));

    // Two loose-file groups share the Downloads path; only the chosen one is marked.
    fireEvent.click(row('Images (3 .png files)'));
    expect(rows().filter((r) => r.classList.contains('selected')).map((r) => r.textContent)).toEqual([
      expect.stringContaining('Images (3 .png files)'),
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(panel()).toBeNull();
    expect(rows().some((r) => r.classList.contains('selected'))).toBe(false);
  });
});

describe('the advisor panel follows the result', () => {
  it('closes when its item leaves the result; a drill-down child keeps it', () => {
    const { rerender } = renderExplorer([cacheA, cacheB]);
    fireEvent.click(row('a'));
    expect(panel()).not.toBeNull();
    rerender({ result: result([cacheB]) });
    expect(panel()).toBeNull();
    expect(rowNames()).toEqual(['b']);

    // A child is not part of the result: it stays chosen when the list goes back up.
    const child = item('/h/Library/Caches/b/inner', 2 * MB, { category: 'Drill-down', last_accessed_days: null });
    fireEvent.click(within(row('b')).getByRole('button', { name: 'Explore contents' }));
    rerender({ children: [child] });
    fireEvent.click(row('inner'));
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(within(panel()).getByText('/h/Library/Caches/b/inner')).toBeTruthy();
  });

  it('choosing a row draws again only the rows whose selection changed', () => {
    const many = Array.from({ length: 40 }, (_, i) => item(`/h/Library/Caches/c${i}`, (100 - i) * MB));
    renderExplorer(many);
    expect(rows()).toHaveLength(40);
    safetyBadge.mockClear();
    // The chosen row, and the first row, which stops being the list's tab stop.
    fireEvent.click(row('c10'));
    expect(safetyBadge).toHaveBeenCalledTimes(2);
    safetyBadge.mockClear();
    fireEvent.click(row('c20'));
    expect(safetyBadge.mock.calls).toEqual([[9], [9]]);
    safetyBadge.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(safetyBadge).toHaveBeenCalledTimes(1);
  });
});

describe('rows by keyboard', () => {
  const key = (target, name) => fireEvent.keyDown(target, { key: name });
  const focusedName = () => document.activeElement.closest('.explorer-item')?.querySelector('.item-name').textContent;
  const tabStops = () => rows().filter((r) => r.tabIndex === 0).map((r) => r.querySelector('.item-name').textContent);
  const three = () => [cacheA, doc, cacheB];

  it('rows are one tab stop, reached by the arrows, Home and End, and chosen with Enter or Space', () => {
    renderExplorer(three());
    expect(screen.getByRole('grid').getAttribute('aria-rowcount')).toBe('3');
    expect(screen.getAllByRole('row').map((r) => r.getAttribute('aria-rowindex'))).toEqual(['1', '2', '3']);
    expect(tabStops()).toEqual(['a']);

    row('a').focus();
    key(document.activeElement, 'ArrowDown');
    expect(focusedName()).toBe('report');
    expect(tabStops()).toEqual(['report']);
    key(document.activeElement, 'End');
    expect(focusedName()).toBe('b');
    // Past either end the focus stays where it is.
    key(document.activeElement, 'ArrowDown');
    expect(focusedName()).toBe('b');
    key(document.activeElement, 'Home');
    expect(focusedName()).toBe('a');
    key(document.activeElement, 'ArrowUp');
    expect(focusedName()).toBe('a');
    expect(panel()).toBeNull();

    // Enter and Space open the advisor panel as a click does, and keep the focus on the row.
    key(row('report'), 'Enter');
    expect(within(panel()).getByText('/h/Documents/report')).toBeTruthy();
    expect(row('report').getAttribute('aria-selected')).toBe('true');
    // Space would scroll the page as well.
    expect(key(row('b'), ' ')).toBe(false);
    expect(within(panel()).getByText('/h/Library/Caches/b')).toBeTruthy();
  });

  it("keys on a row's buttons act on the button, not on the row; the arrows still move between rows", () => {
    renderExplorer(three());
    const move = within(row('a')).getByRole('button', { name: 'Move to Vault' });
    move.focus();
    expect(key(move, 'Enter')).toBe(true);
    expect(key(move, ' ')).toBe(true);
    expect(panel()).toBeNull();
    key(move, 'ArrowDown');
    expect(focusedName()).toBe('report');
    expect(document.activeElement).toBe(row('report'));
  });

  it.each([
    ['a middle row: the next one', 'report', [cacheA, cacheB], 'b'],
    ['the first row: the new first one', 'a', [doc, cacheB], 'report'],
    ['the last row: the one before it', 'b', [cacheA, doc], 'report'],
  ])('when the focused row leaves the list, the focus goes to %s', (_, focusedRow, left, expected) => {
    const { rerender } = renderExplorer(three());
    within(row(focusedRow)).queryByRole('button', { name: 'Move to Vault' }).focus();
    rerender({ result: result(left) });
    expect(document.activeElement).toBe(row(expected));
    expect(tabStops()).toEqual([expected]);
  });

  it("the advisor panel's item leaving, or the panel closed, gives the focus to the list, not the page", () => {
    const { rerender } = renderExplorer(three());
    fireEvent.keyDown(row('report'), { key: 'Enter' });
    within(panel()).getByRole('button', { name: 'Close' }).focus();
    fireEvent.click(document.activeElement);
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(row('report'));

    fireEvent.keyDown(row('report'), { key: 'Enter' });
    within(panel()).getByRole('button', { name: 'Close' }).focus();
    rerender({ result: result([cacheA, cacheB]) });
    expect(panel()).toBeNull();
    expect(document.activeElement).toBe(row('b'));
  });

  it("a listing opened from a row's explore button: the focus waits for it and goes to its first row; an empty one, to Back", () => {
    const inner = item('/h/Library/Caches/b/inner', 2 * MB, { category: 'Drill-down', last_accessed_days: null });
    // The listing is under way from the click on (as the drill-down hook has it).
    const { rerender } = renderExplorer(three(), { childrenLoading: true });
    const explore = within(row('b')).getByRole('button', { name: 'Explore contents' });
    explore.focus();
    fireEvent.click(explore);
    expect(screen.getByText('Scanning directory...')).toBeTruthy();
    expect(document.activeElement).toBe(document.body);
    rerender({ childrenLoading: false, children: [inner] });
    expect(document.activeElement).toBe(row('inner'));

    // An empty listing leaves "Back" as the one thing to do.
    const deeper = within(row('inner')).getByRole('button', { name: 'Explore contents' });
    deeper.focus();
    fireEvent.click(deeper);
    rerender({ childrenLoading: false, children: [] });
    expect(document.activeElement.textContent).toBe('Back');
  });

  it('a focus elsewhere stays there when rows leave', () => {
    const { rerender } = renderExplorer(three());
    row('report').focus();
    screen.getByRole('button', { name: 'All' }).focus();
    rerender({ result: result([cacheA, cacheB]) });
    expect(document.activeElement.textContent).toBe('All');
  });
});

describe('opened on a file from the treemap', () => {
  it('lists all items with that one chosen, its advisor panel open and the focus on its row; no drill-down', () => {
    const file = item('/h/Documents/tax.pdf', 2 * MB, { category: 'Documents', file_count: 1, largest_files: [] });
    const { onDrillDown, onOpened } = renderExplorer([cacheA, doc, file], { chooseAt: file });
    expect(activePills()).toEqual(['All']);
    expect(document.querySelector('.explorer-breadcrumb')).toBeNull();
    expect(rowNames()).toEqual(['a', 'report', 'tax.pdf']);
    expect(within(panel()).getByText('/h/Documents/tax.pdf')).toBeTruthy();
    expect(row('tax.pdf').classList.contains('selected')).toBe(true);
    expect(document.activeElement).toBe(row('tax.pdf'));
    expect(onDrillDown).not.toHaveBeenCalled();
    expect(onOpened).toHaveBeenCalledTimes(1);
  });
});

describe('texts from the back end', () => {
  it('are shown as text, never as markup', () => {
    const hostile = '<img src=x onerror="window.__hit=1"><b>bold</b>';
    const evil = item('/h/<script>', MB, {
      name: hostile,
      description: hostile,
      impact: hostile,
      owner: hostile,
      evidence: [`✓ ${hostile}`],
      why_recommended: hostile,
      what_if_wrong: hostile,
      clean_command: hostile,
      depends_on: [hostile],
      safety: 'Review',
    });
    renderExplorer([evil]);
    fireEvent.click(rows()[0]);
    const explorer = document.querySelector('.explorer');
    expect(explorer.querySelector('img, b, script')).toBeNull();
    expect(row(hostile)).toBeTruthy();
    expect(within(panel()).getAllByText(hostile).length).toBeGreaterThanOrEqual(6);
    expect(window.__hit).toBeUndefined();
  });
});
