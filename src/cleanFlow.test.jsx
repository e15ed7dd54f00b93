import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';

vi.mock('./bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn(async () => () => {}) }));
vi.mock('./chime.js', () => ({ playChime: vi.fn() }));
// The flow is driven from a bare list of the result's items with a move button each and a
// quick clean of the Safe ones, so these tests do not depend on any view's own rules.
vi.mock('./views/DashboardView.jsx', () => ({
  default: function CleanFlowStandIn({ result, onMoveToVault, onQuickClean }) {
    const safeItems = result.items.filter((item) => item.safety === 'Safe');
    return (
      <section data-view="dashboard">
        <button onClick={() => onQuickClean(safeItems)}>Quick Clean</button>
        <button onClick={() => onQuickClean(result.items)}>Clean Everything</button>
        <ul>
          {result.items.map((item, index) => (
            <li key={index} data-path={item.path}>
              {item.name} · {item.safety}
              <button onClick={() => onMoveToVault(item)}>Move to Vault</button>
            </li>
          ))}
        </ul>
      </section>
    );
  },
}));
import { invoke } from './bridge.js';
import { playChime } from './chime.js';
import App from './App.jsx';
import { isGroupedItem } from './cleanFlow.jsx';
import { deferred } from './testing.js';

const KB = 1024;
const items = {
  a: { path: '/h/Library/Caches/a', name: 'a', size_bytes: 1.5 * KB, safety: 'Safe', category: 'Caches' },
  b: { path: '/h/Library/Caches/b', name: 'b', size_bytes: 2 * KB, safety: 'Safe', category: 'Caches' },
  c: { path: '/h/.npm', name: '.npm', size_bytes: 4 * KB, safety: 'Safe', category: 'Developer' },
  doc: { path: '/h/Documents/tax-2020.pdf', name: 'tax-2020.pdf', size_bytes: 1 * KB, safety: 'Review', category: 'Documents' },
  music: { path: '/h/Music/Library', name: 'Library', size_bytes: 2 * KB, safety: 'Protected', category: 'Music' },
  loose: { path: '/h/Downloads', name: 'Images (3 .png files)', size_bytes: 8 * KB, safety: 'Safe', category: 'Downloads' },
};

function result(list) {
  const sum = list.reduce((s, i) => s + i.size_bytes, 0);
  return {
    total_bytes: 100 * KB,
    used_bytes: 50 * KB,
    free_bytes: 50 * KB,
    safe_recovery_bytes: sum,
    review_recovery_bytes: 0,
    archive_recovery_bytes: 0,
    health_grade: 'A',
    items: list,
    categories: [{ name: 'Caches', size_bytes: sum, items: list }],
  };
}

// vault_move answers are taken from this queue in order: a value, or a text to reject with.
let moves;
let moveCalls;

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function start(list, settings) {
  window.localStorage.setItem('veltrane-onboarded', 'true');
  if (settings) window.localStorage.setItem('veltrane-settings', JSON.stringify(settings));
  invoke.mockImplementation((name, args) => {
    if (name === 'scan_storage') return Promise.resolve(result(list));
    if (name === 'vault_move') {
      moveCalls.push(args);
      const next = moves.shift();
      if (next instanceof Promise) return next;
      return typeof next === 'string' ? Promise.reject(next) : Promise.resolve({ id: moveCalls.length, ...args });
    }
    return Promise.resolve(null);
  });
  render(<App />);
  await flush();
  fireEvent.click(screen.getByRole('button', { name: 'Start Deep Scan' }));
  await flush();
}

const dialog = () => screen.queryByRole('dialog');
const rows = () => [...dialog().querySelectorAll('.byc-row')].map((r) => r.textContent);
const toastTexts = () => screen.queryAllByRole('status').map((t) => `${t.className.split('-')[1]}: ${t.textContent}`);
const shownNames = () => [...document.querySelectorAll('[data-path]')].map((li) => li.textContent.split(' · ')[0]);
const celebration = () => document.querySelector('.celebration')?.textContent ?? null;
const moveButton = (index) => screen.getAllByRole('button', { name: 'Move to Vault' })[index];

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
  moves = [];
  moveCalls = [];
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('single item', () => {
  it('shows the rows, moves with the retention of the moment, reports and celebrates for 2.5 s', async () => {
    await start([items.a, items.b], { defaultRetentionDays: 30 });
    fireEvent.click(moveButton(0));
    expect(within(dialog()).getByRole('heading').textContent).toBe('Before You Clean');
    expect(rows()).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '💾1.5 KB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Restore anytime within 30 days',
    ]);
    expect(dialog().querySelector('.byc-would').textContent).toBe('Would I do this on my own computer? Yes.');

    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    expect(dialog()).toBeNull();
    await flush();
    expect(moveCalls).toEqual([{ path: items.a.path, retentionDays: 30, category: 'Caches' }]);
    expect(shownNames()).toEqual(['b']);
    expect(toastTexts()).toEqual(['success: Moved "\u2068a\u2069" to vault (1.5 KB recoverable for 30 days)']);
    expect(playChime).toHaveBeenCalledTimes(1);
    expect(celebration()).toBe('🎉+1.5 KB freedSpace reclaimed successfully');
    act(() => vi.advanceTimersByTime(2499));
    expect(celebration()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(celebration()).toBeNull();
  });

  it('a failed move: an error toast with the text, the item stays, no chime, no celebration', async () => {
    moves = ['Source path does not exist: /h/Library/Caches/a'];
    await start([items.a]);
    fireEvent.click(moveButton(0));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(toastTexts()).toEqual([
      'error: Failed to move "\u2068a\u2069": Source path does not exist: \u2068/h/Library/Caches/a\u2069',
    ]);
    expect(shownNames()).toEqual(['a']);
    expect(playChime).not.toHaveBeenCalled();
    expect(celebration()).toBeNull();
  });

  it('Cancel and the backdrop close without sending; a click inside keeps it open', async () => {
    await start([items.a]);
    fireEvent.click(moveButton(0));
    fireEvent.click(dialog().querySelector('.byc-details'));
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(dialog()).toBeNull();
    fireEvent.click(moveButton(0));
    fireEvent.click(document.querySelector('.modal-overlay'));
    expect(dialog()).toBeNull();
    await flush();
    expect(moveCalls).toEqual([]);
  });

  it('a loose-file group is not offered for a move', async () => {
    await start([items.loose, items.a]);
    fireEvent.click(moveButton(0));
    expect(dialog().querySelector('.modal-note').textContent).toContain('"Images (3 .png files)" groups loose files');
    expect(screen.getByRole('button', { name: 'Proceed' }).disabled).toBe(true);
  });
});

describe('batch', () => {
  it('three moves strictly one after another; the failed one stays and is reported', async () => {
    let resolveFirst;
    moves = [new Promise((res) => (resolveFirst = res)), 'Failed to open DB: locked'];
    await start([items.a, items.b, items.c]);
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    expect(rows()).toEqual([
      '📁3 items will be moved to Recovery Vault',
      '💾7.5 KB will be recoverable',
      '✅No applications will stop working',
      '🔒No personal files will be touched',
      '↩️Everything can be restored for 14 days',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    expect(dialog()).toBeNull();
    await flush();
    expect(moveCalls).toHaveLength(1);
    resolveFirst({ id: 1 });
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path, items.b.path, items.c.path]);
    expect(moveCalls.every((m) => m.retentionDays === 14)).toBe(true);
    expect(toastTexts()).toEqual([
      'error: Failed: \u2068b\u2069 — Failed to open DB: locked',
      'success: Cleaned 2 items → 5.5 KB moved to Recovery Vault',
    ]);
    expect(shownNames()).toEqual(['b']);
    expect(playChime).toHaveBeenCalledTimes(1);
    expect(celebration()).toContain('+5.5 KB freed');
  });

  it('every move failing leaves only the error toasts', async () => {
    moves = ['x', 'y'];
    await start([items.a, items.b]);
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(toastTexts()).toEqual(['error: Failed: \u2068a\u2069 — x', 'error: Failed: \u2068b\u2069 — y']);
    expect(playChime).not.toHaveBeenCalled();
    expect(celebration()).toBeNull();
  });

  it('a batch of one keeps the plural', async () => {
    await start([items.c]);
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(toastTexts()).toEqual(['success: Cleaned 1 items → 4.0 KB moved to Recovery Vault']);
  });

  it('skips loose-file groups and says so in the count', async () => {
    await start([items.loose, items.a]);
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    expect(rows().slice(0, 3)).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '⏭️1 loose-file group will be skipped: it is not a single item',
      '💾1.5 KB will be recoverable',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path]);
  });

  it('a batch of nothing but groups cannot proceed', async () => {
    await start([items.loose]);
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    expect(screen.getByRole('button', { name: 'Proceed' }).disabled).toBe(true);
  });

  it('an earlier clearing also clears a newer celebration', async () => {
    await start([items.a, items.b]);
    fireEvent.click(moveButton(0));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.click(moveButton(0));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(celebration()).toContain('+2.0 KB freed');
    act(() => vi.advanceTimersByTime(500));
    expect(celebration()).toBeNull();
  });
});

describe('the lines that vouch for the selection', () => {
  const safetyRows = (list) => rows().filter((r) => /^(✅|🔒|⚠️)/u.test(r));
  const closing = () => (dialog().querySelector('.byc-would') ?? dialog().querySelector('.byc-review')).textContent;

  it.each([
    ['all Safe', ['a', 'b', 'c'], ['✅No applications will stop working', '🔒No personal files will be touched'], 'Would I do this on my own computer? Yes.'],
    ['one of three not Safe', ['a', 'doc', 'c'], ['⚠️1 of 3 items is marked for review by the advisor — not judged Safe'], 'Review it before you proceed: it may hold personal files or data an application needs.'],
    ['two of three not Safe', ['doc', 'a', 'music'], ['⚠️2 of 3 items are marked for review by the advisor — not judged Safe'], 'Review them before you proceed: they may hold personal files or data an application needs.'],
    ['none Safe', ['doc', 'music'], ['⚠️All 2 items are marked for review by the advisor — not judged Safe'], 'Review them before you proceed: they may hold personal files or data an application needs.'],
    ['one item, not Safe', ['doc'], ['⚠️The advisor marks this item for review — it is not judged Safe'], 'Review it before you proceed: it may hold personal files or data an application needs.'],
  ])('a batch, %s', async (_, names, lines, last) => {
    await start(names.map((name) => items[name]));
    fireEvent.click(screen.getByRole('button', { name: 'Clean Everything' }));
    expect(safetyRows()).toEqual(lines);
    expect(closing()).toBe(last);
  });

  it('a single item not judged Safe', async () => {
    await start([items.doc]);
    fireEvent.click(moveButton(0));
    expect(rows()).toEqual([
      '📁1 item will be moved to Recovery Vault',
      '💾1.0 KB will be recoverable',
      '⚠️The advisor marks this item for review — it is not judged Safe',
      '↩️Restore anytime within 14 days',
    ]);
    expect(dialog().textContent).not.toContain('Yes.');
  });
});

describe('one dialog at a time', () => {
  it('another move or a batch asked for while a dialog is open changes nothing', async () => {
    await start([items.a, items.b]);
    fireEvent.click(moveButton(0));
    fireEvent.click(moveButton(1));
    fireEvent.click(screen.getByRole('button', { name: /Quick Clean/ }));
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(rows()[1]).toBe('💾1.5 KB will be recoverable');
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }));
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path]);
  });

  it('Escape cancels without sending', async () => {
    await start([items.a]);
    fireEvent.click(moveButton(0));
    fireEvent.keyDown(document.activeElement, { key: 'Escape' });
    expect(dialog()).toBeNull();
    await flush();
    expect(moveCalls).toEqual([]);
  });
});

describe('loose-file groups', () => {
  it.each([
    [{ path: '/h/Downloads', name: 'Images (3 .png files)' }, true],
    [{ path: '/h/Desktop/', name: 'Other (12 .other files)' }, true],
    [{ path: '/h/Downloads/Images (3 .png files)', name: 'Images (3 .png files)' }, false],
    [{ path: '/h/Library/Caches/npm', name: 'npm' }, false],
    [{ path: '/h/Downloads', name: 'Downloads' }, false],
    // Whatever the extension holds: the scan names a group's folder, not an entry of its own.
    [{ path: '/h/Downloads', name: 'Other Files (8 .(x) files)' }, true],
    [{ path: '/h/Downloads', name: 'Other Files (2 .a) (b files)' }, true],
    [{ path: '/h/Desktop', name: 'Other Files (3 . files)' }, true],
    [{ path: '/h/Downloads', name: 'Other Files (4 .\uFDD0E9 files)' }, true],
    [{ path: '/h/Downloads/caf\uFDD0E9 (1 .x files)', name: 'caf\uFDD0E9 (1 .x files)' }, false],
    [{ path: '/h/Downloads/odd', name: 'odd', category: 'Drill-down' }, false],
  ])('%j grouped: %s', (item, grouped) => {
    expect(isGroupedItem(item)).toBe(grouped);
  });
});

// Plain text lookups: role queries over the whole shell are slow on a busy machine.
const buttonNamed = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const rowMove = (index) => document.querySelectorAll('li[data-path] button')[index];

describe('an item whose move runs', () => {
  it('takes no second move: no dialog for it, and a batch leaves it out', async () => {
    const running = deferred();
    moves = [running.promise];
    await start([items.a, items.b]);
    fireEvent.click(rowMove(0));
    fireEvent.click(buttonNamed('Proceed'));
    expect(moveCalls).toHaveLength(1);

    fireEvent.click(rowMove(0));
    expect(dialog()).toBeNull();
    fireEvent.click(buttonNamed('Quick Clean'));
    expect(rows()[0]).toBe('📁1 item will be moved to Recovery Vault');
    fireEvent.click(buttonNamed('Proceed'));
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path, items.b.path]);

    await act(async () => running.resolve({ id: 1, path: items.a.path }));
    await flush();
    expect(shownNames()).toEqual([]);
    expect(toastTexts()).toEqual([
      'success: Cleaned 1 items → 2.0 KB moved to Recovery Vault',
      'success: Moved "\u2068a\u2069" to vault (1.5 KB recoverable for 14 days)',
    ]);
  });

  it('the items of a running batch take no single move until their own has ended', async () => {
    const first = deferred();
    moves = [first.promise];
    await start([items.a, items.b]);
    fireEvent.click(buttonNamed('Quick Clean'));
    fireEvent.click(buttonNamed('Proceed'));
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path]);
    // b waits for a's move: asking to move it now opens nothing.
    fireEvent.click(rowMove(1));
    expect(dialog()).toBeNull();
    await act(async () => first.resolve({ id: 1, path: items.a.path }));
    await flush();
    expect(moveCalls.map((m) => m.path)).toEqual([items.a.path, items.b.path]);
    expect(shownNames()).toEqual([]);
  });
});
