import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import DuplicatesView from './DuplicatesView.jsx';
import BrowserCachesView from './BrowserCachesView.jsx';
import { deferred } from '../testing.js';

const MiB = 2 ** 20;
const GiB = 2 ** 30;

let replies;
beforeEach(() => {
  replies = [];
  invoke.mockImplementation(() => replies.shift()());
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

const answer = (value) => () => Promise.resolve(value);
const failure = (text) => () => Promise.reject(text);

function group(file_name, size, paths, hash = '89504e470d0a1a0a') {
  return { hash, file_name, size_bytes: size, count: paths.length, total_wasted: (paths.length - 1) * size, paths };
}

async function press(label) {
  await act(async () => fireEvent.click(screen.getByRole('button', { name: label })));
}

const cards = () => [...document.querySelectorAll('.finder-card')];

describe.each([
  {
    View: DuplicatesView,
    id: 'duplicates',
    command: 'detect_duplicates',
    idle: 'Find Duplicates',
    busy: 'Scanning...',
    empty: 'No duplicate files found. Your storage is clean!',
    one: [group('a.png', 2 * MiB, ['/h/Desktop/a.png', '/h/Documents/a.png'])],
  },
  {
    View: BrowserCachesView,
    id: 'browsers',
    command: 'detect_browser_caches',
    idle: 'Detect Caches',
    busy: 'Detecting...',
    empty: 'No significant browser caches detected.',
    one: [{ browser: 'Safari', size_bytes: MiB, path: '/h/Library/Caches/com.apple.Safari', clean_command: 'rm -rf x' }],
  },
])('the $id report', ({ View, id, command, idle, busy, empty, one }) => {
  it('a fresh page shows only its header; the button is disabled while the command runs', async () => {
    const pending = deferred();
    replies.push(() => pending.promise);
    render(<View />);
    expect(document.querySelector(`[data-view="${id}"]`)).toBeTruthy();
    expect(screen.queryByText(empty)).toBeNull();
    expect(cards()).toHaveLength(0);

    await press(idle);
    expect(invoke).toHaveBeenCalledWith(command);
    const button = screen.getByRole('button', { name: busy });
    expect(button.disabled).toBe(true);
    await act(async () => pending.resolve(one));
    expect(screen.getByRole('button', { name: idle }).disabled).toBe(false);
    expect(cards()).toHaveLength(1);
  });

  it('nothing found shows the empty text; a later find replaces it', async () => {
    replies.push(answer([]), answer(one));
    render(<View />);
    await press(idle);
    expect(screen.getByText(empty)).toBeTruthy();
    await press(idle);
    expect(screen.queryByText(empty)).toBeNull();
    expect(cards()).toHaveLength(1);
  });

  it('a failure is logged: before any success no empty text, after one the results stay', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    replies.push(failure('bridge gone'), answer(one), failure('bridge gone again'));
    render(<View />);
    await press(idle);
    expect(log).toHaveBeenCalledTimes(1);
    expect(String(log.mock.calls[0])).toContain('bridge gone');
    expect(screen.queryByText(empty)).toBeNull();
    expect(screen.getByRole('button', { name: idle }).disabled).toBe(false);

    await press(idle);
    await press(idle);
    expect(log).toHaveBeenCalledTimes(2);
    expect(cards()).toHaveLength(1);
  });

  it('a reply after the page has gone is dropped', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const pending = deferred();
    replies.push(() => pending.promise);
    const { unmount } = render(<View />);
    await press(idle);
    unmount();
    await act(async () => pending.reject('late'));
    expect(log).not.toHaveBeenCalled();
  });
});

describe('duplicates', () => {
  it('groups sharing a hash are shown apart; a new order replaces the old one row for row', async () => {
    const photos = group('IMG_1.png', 10 * MiB, ['/h/Desktop/IMG_1.png', '/h/Documents/IMG_1.png', '/h/Downloads/c.png']);
    const scans = group('scan.png', 3 * MiB, ['/h/Documents/scan.png', '/h/Downloads/scan copy.png']);
    replies.push(answer([photos, scans]), answer([scans, photos]));
    render(<DuplicatesView />);
    await press('Find Duplicates');

    const text = (card) => [...card.querySelectorAll('.dup-card-header span, .dup-path')].map((el) => el.textContent);
    expect(cards().map(text)).toEqual([
      [
        'IMG_1.png',
        '3 copies',
        '20.0 MB wasted',
        '📁 Keep: /h/Desktop/IMG_1.png',
        '🗑 Remove: /h/Documents/IMG_1.png',
        '🗑 Remove: /h/Downloads/c.png',
      ],
      ['scan.png', '2 copies', '3.0 MB wasted', '📁 Keep: /h/Documents/scan.png', '🗑 Remove: /h/Downloads/scan copy.png'],
    ]);
    expect(document.querySelector('.finder-stats').textContent).toBe('2 duplicate groups' + 'Wasted space: 23.0 MB');
    expect(document.querySelector('.finder-wasted').textContent).toBe('23.0 MB');

    await press('Find Duplicates');
    expect(cards().map((card) => card.querySelector('.dup-file-name').textContent)).toEqual(['scan.png', 'IMG_1.png']);
    expect(cards()[0].querySelectorAll('.dup-path')).toHaveLength(2);
    expect(cards()[1].querySelectorAll('.dup-path')).toHaveLength(3);
  });

  it('names and paths from the back end stay text', async () => {
    const name = '<img src=x onerror="window.hit=1">.png';
    replies.push(answer([group(name, 2 * MiB, [`/h/Desktop/${name}`, '/h/Documents/<b>x</b>'])]));
    render(<DuplicatesView />);
    await press('Find Duplicates');
    expect(document.querySelector('.dup-file-name').textContent).toBe(name);
    expect(document.querySelectorAll('.duplicates-view img, .duplicates-view b')).toHaveLength(0);
  });
});

describe('browser caches', () => {
  it('one card per cache with its size and command as code; the total sums them', async () => {
    const caches = [
      { browser: 'Google Chrome', size_bytes: 1.5 * GiB, path: '/h/Library/Caches/Google/Chrome', clean_command: 'rm -rf ~/Library/Caches/Google/Chrome' },
      { browser: 'Microsoft Edge', size_bytes: 512 * MiB, path: '/h/Library/Caches/Microsoft Edge', clean_command: 'rm -rf ~/Library/Caches/Microsoft\\ Edge' },
    ];
    replies.push(answer(caches));
    render(<BrowserCachesView />);
    await press('Detect Caches');
    expect(document.querySelector('.finder-stats').textContent).toBe('Total browser cache: 2.0 GB');
    expect(cards().map((card) => [...card.querySelectorAll('.cache-browser span, .cache-size, code')].map((el) => el.textContent))).toEqual([
      ['Google Chrome', '1.5 GB', 'rm -rf ~/Library/Caches/Google/Chrome'],
      ['Microsoft Edge', '512 MB', 'rm -rf ~/Library/Caches/Microsoft\\ Edge'],
    ]);
    // The path identifies the row and is not shown.
    expect(document.body.textContent).not.toContain('/h/Library');
  });
});
