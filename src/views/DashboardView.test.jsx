import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import { withoutItem } from '../hooks/useScan.js';
import { deferred } from '../testing.js';
import DashboardView from './DashboardView.jsx';

const GB = 2 ** 30;

const item = (name, fields = {}) => ({
  path: `/h/Library/Caches/${name}`,
  name,
  size_bytes: GB,
  category: 'System Data',
  safety: 'Safe',
  confidence: 99,
  recommendation: 'Clean',
  action_label: 'Clean Cache',
  ...fields,
});

function result(items, fields = {}) {
  const byCategory = new Map();
  for (const i of items) byCategory.set(i.category, [...(byCategory.get(i.category) ?? []), i]);
  const categories = [...byCategory].map(([name, list]) => ({
    name,
    size_bytes: list.reduce((s, i) => s + i.size_bytes, 0),
    items: list,
  }));
  return {
    total_bytes: 100 * GB,
    used_bytes: 60 * GB,
    free_bytes: 40 * GB,
    safe_recovery_bytes: items.filter((i) => i.safety === 'Safe').reduce((s, i) => s + i.size_bytes, 0),
    review_recovery_bytes: 0,
    archive_recovery_bytes: 0,
    health_grade: 'A',
    items,
    categories,
    ...fields,
  };
}

const forecast = (fields = {}) => ({
  history: [],
  daily_growth_bytes: 0,
  weekly_growth_bytes: 0,
  days_until_full: null,
  total_cleaned_bytes: 0,
  total_cleaned_count: 0,
  ...fields,
});

// Answers by command name: a value, a function of the arguments, or an Error to reject with
// its message (the bridge rejects with plain text).
let answers;
const calls = () => invoke.mock.calls.map(([name, args]) => (args === undefined ? [name] : [name, args]));

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

function setPlatform(platform) {
  Object.defineProperty(window.navigator, 'platform', { value: platform, configurable: true });
}

const handlers = () => ({ onShowWhy: vi.fn(), onMoveToVault: vi.fn(), onQuickClean: vi.fn() });

async function show(r, props = handlers()) {
  const utils = render(<DashboardView result={r} {...props} />);
  await flush();
  return { ...utils, props, update: async (next) => (utils.rerender(<DashboardView result={next} {...props} />), flush()) };
}

const text = (selector) => document.querySelector(selector)?.textContent ?? null;
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 1, 9, 30));
  setPlatform('Linux x86_64');
  answers = { record_storage_snapshot: null, get_storage_forecast: forecast() };
  invoke.mockImplementation(async (name, args) => {
    if (!(name in answers)) throw `Command ${name} not found`;
    const answer = typeof answers[name] === 'function' ? answers[name](args) : answers[name];
    if (answer instanceof Error) throw answer.message;
    return answer;
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
  vi.restoreAllMocks();
  delete window.navigator.platform;
});

describe('hero', () => {
  it.each([
    // hour, platform string, grade → heading, grade class
    [9, 'Linux x86_64', 'A+', 'Good morning, your computer is healthy.', 'grade-aplus'],
    [12, 'MacIntel', 'B', 'Good afternoon, your Mac is in good shape.', 'grade-b'],
    [21, 'Win32', 'D', 'Good evening, your PC needs attention.', 'grade-d'],
  ])('%i h on %s with %s', async (hour, platform, grade, heading, className) => {
    vi.setSystemTime(new Date(2026, 5, 1, hour, 0));
    setPlatform(platform);
    await show(result([], { health_grade: grade }));
    expect(text('.dash-hero h2')).toBe(heading);
    expect(document.querySelector('.dash-grade').className).toBe(`dash-grade ${className}`);
    expect(text('.dash-grade')).toBe(grade);
  });

  it('the repair set: its total in bold, the count, and the button hands exactly it over', async () => {
    const sure = [item('a'), item('b', { size_bytes: 2 * GB })];
    const { props } = await show(result([...sure, item('unsure', { confidence: 90 })]));
    expect(text('.dash-hero-text p')).toBe('You can safely reclaim 3.0 GB · 2 items · No restart required');
    expect(text('.dash-hero-text p strong')).toBe('3.0 GB');
    expect(text('.dash-repair-meta')).toBe('~30 sec · Confidence 99% · Recoverable for 14 days');
    fireEvent.click(screen.getByRole('button', { name: '✨ Repair My Computer' }));
    expect(props.onQuickClean).toHaveBeenCalledWith(sure);
  });

  it('a repair set of one item says "1 item"', async () => {
    await show(result([item('a')]));
    expect(text('.dash-hero-text p')).toBe('You can safely reclaim 1.0 GB · 1 item · No restart required');
  });

  it.each([
    [5, '~30 sec'],
    [6, '~2 min'],
  ])('%i items in the repair set read %s', async (n, time) => {
    await show(result(Array.from({ length: n }, (_, i) => item(`c${i}`))));
    expect(text('.dash-repair-meta')).toMatch(new RegExp(`^${time} · `));
  });

  it('an empty repair set: no button, the calm line; loose-file groups never count', async () => {
    const group = item('g', { path: '/h/Downloads', name: 'Images (3 .png files)', category: 'Downloads' });
    await show(result([group, item('unsure', { confidence: 50 })]));
    expect(text('.dash-hero-text p')).toBe('No immediate action needed. Your storage is well-maintained.');
    expect(screen.queryByRole('button', { name: '✨ Repair My Computer' })).toBeNull();
  });
});

describe('top opportunities', () => {
  it('rows with position, name and size; Clean moves that item; the reason under them', async () => {
    const list = [item('big', { size_bytes: 3 * GB }), item('small'), item('review', { safety: 'Review' })];
    const { props } = await show(result(list));
    const card = document.querySelector('.dash-opportunities');
    expect(within(card).getByRole('heading').textContent).toBe("Today's Top Opportunities");
    expect(texts('.dash-opp-row')).toEqual(['1.big3.0 GBClean', '2.small1.0 GBClean']);
    fireEvent.click(within(card).getAllByRole('button', { name: 'Clean' })[1]);
    expect(props.onMoveToVault).toHaveBeenCalledWith(list[1]);
    // The reason follows the repair set (5 GiB, the Review item included), not the rows.
    expect(text('.dash-opp-why')).toBe(
      'These caches have grown past 5 GB. Cleaning now prevents them from doubling next month.',
    );
  });

  it('a loose-file group is listed without a Clean button; without onMoveToVault no row has one', async () => {
    const group = item('g', { path: '/h/Downloads', name: 'Archives & Installers (8 .zip files)', category: 'Downloads', confidence: 85 });
    await show(result([item('a'), group]));
    expect(texts('.dash-opp-row')).toEqual(['1.a1.0 GBClean', '2.Archives & Installers (8 .zip files)1.0 GB']);
    cleanup();
    await show(result([item('a')]), { onShowWhy: vi.fn(), onQuickClean: vi.fn() });
    expect(texts('.dash-opp-row')).toEqual(['1.a1.0 GB']);
  });

  it('the card disappears when nothing qualifies', async () => {
    await show(result([item('doc', { category: 'Documents' }), item('low', { confidence: 79 })]));
    expect(document.querySelector('.dash-opportunities')).toBeNull();
  });
});

describe('storage bar and breakdown', () => {
  it('the fill is the used share; labels; categories largest first with the colour cycle', async () => {
    const list = [
      item('x', { category: 'Trash', size_bytes: 1 * GB }),
      item('y', { category: 'Docker', size_bytes: 5 * GB, safety: 'Review', recommendation: 'Review First' }),
      item('z', { category: 'Odd', size_bytes: 2 * GB }),
    ];
    const { props } = await show(result(list, { used_bytes: 25 * GB, free_bytes: 75 * GB }));
    expect(document.querySelector('.dash-storage-fill').style.width).toBe('25%');
    expect(texts('.dash-storage-labels > span')).toEqual(['Used: 25.0 GB', 'Free: 75.0 GB', 'Total: 100 GB']);
    expect(texts('.space-row')).toEqual(['Docker containers & images5.0 GB', 'Odd2.0 GB', 'Trash (ready to empty)1.0 GB']);
    expect([...document.querySelectorAll('.story-dot')].map((d) => d.style.background)).toEqual([
      'rgb(239, 68, 68)',
      'rgb(245, 158, 11)',
      'rgb(16, 185, 129)',
    ]);
    expect(text('.space-cleanable')).toBe('Things you can clean today3.0 GB');
    fireEvent.click(document.querySelector('.space-cleanable'));
    expect(props.onShowWhy).toHaveBeenCalledTimes(1);
  });

  it('nothing cleanable: no cleanable row', async () => {
    await show(result([item('y', { safety: 'Review' })]));
    expect(document.querySelector('.space-cleanable')).toBeNull();
  });

  it('a result of zeros and no items: empty bar, no NaN anywhere', async () => {
    const empty = result([], { total_bytes: 0, used_bytes: 0, free_bytes: 0, safe_recovery_bytes: 0, health_grade: 'F' });
    await show(empty);
    fireEvent.click(screen.getByRole('button', { name: '🧠 Explain My Mac' }));
    fireEvent.click(screen.getByRole('button', { name: 'Should I worry?' }));
    expect(document.querySelector('.dash-storage-fill').style.width).toBe('0%');
    expect(texts('.dash-storage-labels > span')).toEqual(['Used: 0 B', 'Free: 0 B', 'Total: 0 B']);
    expect(document.querySelectorAll('.space-row')).toHaveLength(0);
    expect(text('.space-breakdown')).toBe("Where's your space going?Nothing to show: the scan found no items of 1 MB or more.");
    expect(document.body.textContent).not.toMatch(/NaN|Infinity|undefined/);
    expect(document.body.innerHTML).not.toMatch(/NaN|Infinity/);
  });

  it('a category of 0 bytes gets a row of "0 B"', async () => {
    await show(result([item('nil', { size_bytes: 0 })]));
    expect(texts('.space-row')).toEqual(['System & app caches0 B']);
  });
});

describe('storage snapshot and forecast', () => {
  it('when shown: the snapshot with the result figures, then the forecast; the trend card', async () => {
    answers.get_storage_forecast = forecast({
      daily_growth_bytes: GB,
      weekly_growth_bytes: 7 * GB,
      days_until_full: 40,
      total_cleaned_bytes: 2 * GB,
      total_cleaned_count: 3,
    });
    setPlatform('MacIntel');
    await show(result([], { used_bytes: 61, free_bytes: 39, total_bytes: 100 }));
    expect(calls()).toEqual([
      ['record_storage_snapshot', { usedBytes: 61, freeBytes: 39, totalBytes: 100 }],
      ['get_storage_forecast'],
    ]);
    expect(text('.timeline-title')).toBe('📈 Your Mac Over Time');
    expect(texts('.timeline-stat')).toEqual([
      '↑ Growing 7.0 GB/week',
      '⚠️ Full in ~40 days at this rate',
      '✨ Cleaned 2.0 GB total (3 times)',
    ]);
    expect(document.querySelector('.timeline-stat').className).toBe('timeline-stat timeline-growing');
  });

  it('a flat forecast without cleans hides the trend card', async () => {
    await show(result([]));
    expect(invoke).toHaveBeenCalledWith('get_storage_forecast');
    expect(document.querySelector('.timeline-card')).toBeNull();
  });

  it('a failed snapshot: console only, no forecast asked; a failed forecast keeps the card', async () => {
    answers.record_storage_snapshot = new Error('Insert error: disk I/O error');
    const r = result([item('a'), item('b')]);
    const { update } = await show(r);
    expect(calls().map((c) => c[0])).toEqual(['record_storage_snapshot']);
    expect(console.error).toHaveBeenCalledWith(expect.any(String), 'Insert error: disk I/O error');
    expect(document.querySelector('.timeline-card')).toBeNull();

    answers.record_storage_snapshot = null;
    answers.get_storage_forecast = forecast({ daily_growth_bytes: -GB, weekly_growth_bytes: -7 * GB });
    const once = withoutItem(r, r.items[0].path);
    await update(once);
    expect(texts('.timeline-stat')).toEqual(['↓ Shrinking 7.0 GB/week']);

    answers.get_storage_forecast = new Error('boom');
    await update(withoutItem(once, r.items[1].path));
    expect(texts('.timeline-stat')).toEqual(['↓ Shrinking 7.0 GB/week']);
  });

  it('each change of the used size records the running figures; other changes record nothing', async () => {
    const list = [item('a', { size_bytes: 10 }), item('b', { size_bytes: 20 })];
    const r = result(list, { used_bytes: 100, free_bytes: 900, total_bytes: 1000 });
    const { update } = await show(r);
    const once = withoutItem(r, list[0].path);
    await update(once);
    await update(withoutItem(once, list[1].path));
    await update({ ...withoutItem(once, list[1].path), health_grade: 'B' });
    expect(calls().filter((c) => c[0] === 'record_storage_snapshot').map((c) => c[1])).toEqual([
      { usedBytes: 100, freeBytes: 900, totalBytes: 1000 },
      { usedBytes: 90, freeBytes: 910, totalBytes: 1000 },
      { usedBytes: 70, freeBytes: 930, totalBytes: 1000 },
    ]);
  });

  it('a clean larger than the used figure records used 0 and free at most the total', async () => {
    const image = item('disk.sparseimage', { size_bytes: 500, category: 'Documents', safety: 'Review' });
    const r = result([image], { used_bytes: 100, free_bytes: 900, total_bytes: 1000 });
    const { update } = await show(r);
    await update(withoutItem(r, image.path));
    expect(calls().filter((c) => c[0] === 'record_storage_snapshot').map((c) => c[1])).toEqual([
      { usedBytes: 100, freeBytes: 900, totalBytes: 1000 },
      { usedBytes: 0, freeBytes: 1000, totalBytes: 1000 },
    ]);
    expect(texts('.dash-storage-labels > span')).toEqual(['Used: 0 B', 'Free: 1000 B (+100 B)', 'Total: 1000 B']);
  });

  it('forecasts arriving late are kept in the order asked; a new dashboard starts from none', async () => {
    const first = deferred();
    const second = deferred();
    const pending = [first, second];
    answers.get_storage_forecast = () => pending.shift().promise;
    const r = result([item('a')]);
    const { update, unmount } = await show(r);
    await update(withoutItem(r, r.items[0].path));
    first.resolve(forecast({ daily_growth_bytes: 1, weekly_growth_bytes: 7 }));
    await flush();
    expect(texts('.timeline-stat')).toEqual(['↑ Growing 7.0 B/week']);
    second.resolve(forecast({ daily_growth_bytes: 2, weekly_growth_bytes: 14 }));
    await flush();
    expect(texts('.timeline-stat')).toEqual(['↑ Growing 14.0 B/week']);

    unmount();
    answers.get_storage_forecast = () => new Promise(() => {});
    await show(r);
    expect(document.querySelector('.timeline-card')).toBeNull();
    expect(calls().filter((c) => c[0] === 'record_storage_snapshot')).toHaveLength(3);
  });
});

describe('free-space gain', () => {
  it('a clean shows "(+size)" for 3 s; a newer gain replaces it and restarts the time', async () => {
    const list = [item('a', { size_bytes: 2 * GB }), item('b', { size_bytes: GB })];
    const r = result(list);
    const { update } = await show(r);
    const free = () => texts('.dash-storage-labels > span')[1];
    expect(free()).toBe('Free: 40.0 GB');

    const once = withoutItem(r, list[0].path);
    await update(once);
    expect(free()).toBe('Free: 42.0 GB (+2.0 GB)');
    act(() => vi.advanceTimersByTime(2000));
    await update(withoutItem(once, list[1].path));
    expect(free()).toBe('Free: 43.0 GB (+1.0 GB)');
    act(() => vi.advanceTimersByTime(2999));
    expect(free()).toBe('Free: 43.0 GB (+1.0 GB)');
    act(() => vi.advanceTimersByTime(1));
    expect(free()).toBe('Free: 43.0 GB');
  });

  it('less free space (a new scan) shows no gain', async () => {
    const r = result([]);
    const { update } = await show(r);
    await update({ ...r, free_bytes: 30 * GB, used_bytes: 70 * GB });
    expect(texts('.dash-storage-labels > span')[1]).toBe('Free: 30.0 GB');
  });
});

describe('narrative and back-end texts', () => {
  it('"🧠 Explain My Mac" opens and closes the narrative with the platform word', async () => {
    setPlatform('Win32');
    await show(result([item('a', { category: 'Docker' })]));
    const button = screen.getByRole('button', { name: '🧠 Explain My Mac' });
    expect(document.querySelector('.explain-content')).toBeNull();
    fireEvent.click(button);
    expect(text('.explain-content')).toMatch(
      /^Your PC is using 60\.0 GB of storage\. The largest contributor is Docker containers & images \(1\.0 GB\), followed by Other \(0 B\)\./,
    );
    fireEvent.click(button);
    expect(document.querySelector('.explain-content')).toBeNull();
  });

  it('names and categories that look like markup stay text', async () => {
    const name = '<img src=x onerror="window.__hit=1">';
    await show(result([item(name, { category: '<b>Bold</b>' })]));
    fireEvent.click(screen.getByRole('button', { name: "What's safe to delete?" }));
    expect(document.querySelector('.dashboard img, .dashboard b')).toBeNull();
    expect(text('.dash-opp-name')).toBe(name);
    expect(texts('.space-row-name')).toEqual(['<b>Bold</b>']);
    expect(text('.ask-answer')).toContain(`• \u2068${name}\u2069 (1.0 GB)`);
  });
});
