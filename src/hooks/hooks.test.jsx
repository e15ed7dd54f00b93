import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import { useScan, withoutItem } from './useScan.js';
import { useDrillDown } from './useDrillDown.js';
import { useVault } from './useVault.js';
import { useArchive } from './useArchive.js';
import { deferred } from '../testing.js';

afterEach(() => {
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

function item(path, size_bytes, safety = 'Safe', category = 'Caches', name = path.split('/').pop()) {
  return { path, name, size_bytes, safety, category };
}

// Two categories; the loose-file group and a real folder share the Downloads path.
function fixtureResult() {
  const a = item('/h/Library/Caches/a', 100, 'Safe');
  const b = item('/h/Library/Caches/b', 40, 'Review');
  const p = item('/h/Library/Keychains', 30, 'Protected', 'System Data');
  const g1 = item('/h/Downloads', 20, 'Review', 'Downloads', 'Images (3 .png files)');
  const g2 = item('/h/Downloads', 8, 'Archive', 'Downloads', 'Archives (2 .zip files)');
  return {
    total_bytes: 10000,
    used_bytes: 6000,
    free_bytes: 4000,
    safe_recovery_bytes: 100,
    review_recovery_bytes: 60,
    archive_recovery_bytes: 8,
    health_grade: 'B',
    items: [a, b, p, g1, g2],
    categories: [
      { name: 'Caches', size_bytes: 140, items: [a, b] },
      { name: 'System Data', size_bytes: 30, items: [p] },
      { name: 'Downloads', size_bytes: 28, items: [g1, g2] },
    ],
  };
}


describe('withoutItem', () => {
  it('an unknown path or no result changes nothing', () => {
    const result = fixtureResult();
    expect(withoutItem(result, '/h/elsewhere')).toBe(result);
    expect(withoutItem(null, '/h/x')).toBeNull();
  });

  it('takes the item out of items, its category and the totals of its safety', () => {
    const next = withoutItem(fixtureResult(), '/h/Library/Caches/b');
    expect(next.items.map((i) => i.name)).toEqual(['a', 'Keychains', 'Images (3 .png files)', 'Archives (2 .zip files)']);
    expect(next.categories[0]).toMatchObject({ name: 'Caches', size_bytes: 100 });
    expect(next).toMatchObject({
      used_bytes: 5960,
      free_bytes: 4040,
      safe_recovery_bytes: 100,
      review_recovery_bytes: 20,
      archive_recovery_bytes: 8,
      total_bytes: 10000,
      health_grade: 'B',
    });
  });

  it('a Protected item moves the disk figures but no recovery total; an emptied category goes', () => {
    const next = withoutItem(fixtureResult(), '/h/Library/Keychains');
    expect(next.categories.map((c) => c.name)).toEqual(['Caches', 'Downloads']);
    expect(next).toMatchObject({ used_bytes: 5970, free_bytes: 4030, safe_recovery_bytes: 100, review_recovery_bytes: 60 });
  });

  it('entries sharing a path each take their own size out of their own total', () => {
    const next = withoutItem(fixtureResult(), '/h/Downloads');
    expect(next.items).toHaveLength(3);
    expect(next.categories.map((c) => c.name)).toEqual(['Caches', 'System Data']);
    expect(next).toMatchObject({ used_bytes: 5972, free_bytes: 4028, review_recovery_bytes: 40, archive_recovery_bytes: 0 });
  });

  it('an item larger than the used figure (a sparse disk image): used stops at 0, free at the total', () => {
    const image = item('/h/Documents/disk.sparseimage', 9000, 'Review', 'Documents');
    const result = {
      ...fixtureResult(),
      items: [image],
      categories: [{ name: 'Documents', size_bytes: 9000, items: [image] }],
    };
    expect(withoutItem(result, image.path)).toMatchObject({ used_bytes: 0, free_bytes: 10000, total_bytes: 10000 });
    // Two removals that together pass the used figure compose the same way.
    const small = item('/h/Documents/a', 5000, 'Review', 'Documents');
    const two = { ...result, items: [image, small], categories: [{ name: 'Documents', size_bytes: 14000, items: [image, small] }] };
    expect(withoutItem(withoutItem(two, small.path), image.path)).toMatchObject({ used_bytes: 0, free_bytes: 10000 });
  });

  it('does not change the result it was given', () => {
    const result = fixtureResult();
    const copy = JSON.parse(JSON.stringify(result));
    withoutItem(result, '/h/Library/Caches/a');
    expect(result).toEqual(copy);
  });
});

describe('useScan', () => {
  it('keeps the previous result through a failed rescan and clears the error on the next start', async () => {
    const { result } = renderHook(() => useScan());
    invoke.mockResolvedValueOnce(fixtureResult());
    await act(() => result.current.scan());
    expect(invoke).toHaveBeenCalledWith('scan_storage');
    expect(result.current.scanResult.items).toHaveLength(5);

    const pending = deferred();
    invoke.mockReturnValueOnce(pending.promise);
    let done;
    act(() => {
      done = result.current.scan();
    });
    expect(result.current.scanning).toBe(true);
    await act(async () => {
      pending.reject('Scan failed: disk gone');
      await done;
    });
    expect(result.current).toMatchObject({ scanning: false, error: 'Scan failed: disk gone' });
    expect(result.current.scanResult.items).toHaveLength(5);

    const again = deferred();
    invoke.mockReturnValueOnce(again.promise);
    act(() => {
      done = result.current.scan();
    });
    expect(result.current.error).toBeNull();
    await act(async () => {
      again.resolve({ ...fixtureResult(), items: [] });
      await done;
    });
    expect(result.current.scanResult.items).toEqual([]);
  });

  it('scan never rejects; overlapping scans: the first answer ends scanning, the last one wins', async () => {
    const { result } = renderHook(() => useScan());
    const first = deferred();
    const second = deferred();
    invoke.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    let p1, p2;
    act(() => {
      p1 = result.current.scan();
      p2 = result.current.scan();
    });
    await act(async () => {
      first.resolve({ ...fixtureResult(), health_grade: 'F' });
      await p1;
    });
    expect(result.current.scanning).toBe(false);
    await act(async () => {
      second.resolve({ ...fixtureResult(), health_grade: 'A' });
      await p2;
    });
    expect(result.current.scanResult.health_grade).toBe('A');
    invoke.mockRejectedValueOnce(new Error('boom'));
    let settled = 'pending';
    await act(async () => {
      settled = await result.current.scan();
    });
    expect(settled).toBeUndefined();
    expect(result.current.error).toBe('Error: boom');
  });

  it('two removals in a row compose and the operations keep their identity', async () => {
    const { result, rerender } = renderHook(() => useScan());
    const { scan, removeItemFromResults } = result.current;
    invoke.mockResolvedValueOnce(fixtureResult());
    await act(() => result.current.scan());
    act(() => {
      result.current.removeItemFromResults('/h/Library/Caches/a');
      result.current.removeItemFromResults('/h/Library/Caches/b');
    });
    expect(result.current.scanResult.used_bytes).toBe(6000 - 140);
    expect(result.current.scanResult.categories.map((c) => c.name)).toEqual(['System Data', 'Downloads']);
    rerender();
    expect(result.current.scan).toBe(scan);
    expect(result.current.removeItemFromResults).toBe(removeItemFromResults);
  });
});

describe('useDrillDown', () => {
  it('replaces the children on success; a failed listing clears them and keeps its reason', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useDrillDown());
    expect(result.current).toMatchObject({ children: [], loading: false, error: null });
    invoke.mockResolvedValueOnce([item('/h/x/1', 5)]);
    await act(() => result.current.drillDown('/h/x'));
    expect(invoke).toHaveBeenCalledWith('get_item_children', { path: '/h/x' });
    expect(result.current.children).toHaveLength(1);

    // A file: the former folder's children must not stand under its name.
    invoke.mockRejectedValueOnce('Cannot read directory: Not a directory');
    await act(() => result.current.drillDown('/h/x/1'));
    expect(result.current).toMatchObject({ children: [], loading: false, error: 'Cannot read directory: Not a directory' });
    expect(log).toHaveBeenCalledWith('Failed to drill down:', 'Cannot read directory: Not a directory');

    invoke.mockResolvedValueOnce([item('/h/x/2', 5), item('/h/x/3', 4)]);
    await act(() => result.current.drillDown('/h/x'));
    expect(result.current.error).toBeNull();
    expect(result.current.children).toHaveLength(2);

    // A child moved into the vault leaves the listing; another path changes nothing.
    act(() => result.current.removeChild('/h/x/2'));
    expect(result.current.children.map((child) => child.path)).toEqual(['/h/x/3']);
    const kept = result.current.children;
    act(() => result.current.removeChild('/h/elsewhere'));
    expect(result.current.children).toBe(kept);
  });
});

describe('useVault', () => {
  const entry = (id) => ({ id, name: `n${id}`, size_bytes: id * 10 });

  it('lists, moves to the front, restores without reload', async () => {
    const { result } = renderHook(() => useVault());
    invoke.mockResolvedValueOnce([entry(2), entry(1)]);
    await act(() => result.current.listVault());
    invoke.mockResolvedValueOnce(entry(3));
    let moved;
    await act(async () => {
      moved = await result.current.moveToVault('/h/a', 14, 'Caches');
    });
    expect(invoke).toHaveBeenLastCalledWith('vault_move', { path: '/h/a', retentionDays: 14, category: 'Caches' });
    expect(moved).toEqual(entry(3));
    expect(result.current.vaultItems.map((e) => e.id)).toEqual([3, 2, 1]);

    invoke.mockResolvedValueOnce(null);
    await act(() => result.current.restoreFromVault(2));
    expect(invoke).toHaveBeenLastCalledWith('vault_restore', { id: 2 });
    expect(result.current.vaultItems.map((e) => e.id)).toEqual([3, 1]);
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it('failed actions reject with the text and leave the list; failed loads only log', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useVault());
    invoke.mockResolvedValueOnce([entry(1)]);
    await act(() => result.current.listVault());

    for (const [call, text] of [
      [() => result.current.moveToVault('/h/gone', 7, 'X'), 'Source path does not exist: /h/gone'],
      [() => result.current.restoreFromVault(1), 'Vault file no longer exists'],
      [() => result.current.purgeExpired(), 'Failed to open DB: locked'],
    ]) {
      invoke.mockRejectedValueOnce(text);
      await act(async () => {
        await expect(call()).rejects.toBe(text);
      });
      expect(result.current.vaultItems).toEqual([entry(1)]);
    }
    expect(invoke).not.toHaveBeenCalledWith('vault_list', expect.anything());

    const pending = deferred();
    invoke.mockReturnValueOnce(pending.promise);
    let listing;
    act(() => {
      listing = result.current.listVault();
    });
    expect(result.current.loading).toBe(true);
    await act(async () => {
      pending.reject('Failed to query vault: x');
      await listing;
    });
    expect(result.current).toMatchObject({
      loading: false,
      vaultItems: [entry(1)],
      listError: 'Failed to query vault: x',
    });
    // The next listing that works clears it.
    invoke.mockResolvedValueOnce([entry(2)]);
    await act(() => result.current.listVault());
    expect(result.current).toMatchObject({ vaultItems: [entry(2)], listError: null });
    invoke.mockRejectedValueOnce('Failed to create vault dir: Not a directory');
    await act(() => result.current.initVault());
    expect(log.mock.calls.map((c) => c[0])).toEqual(['Failed to list vault:', 'Failed to init vault:']);
  });

  it('purgeExpired answers the freed bytes after the reload', async () => {
    const { result } = renderHook(() => useVault());
    invoke.mockImplementation(async (name) => (name === 'vault_purge' ? 4096 : [entry(9)]));
    let freed;
    await act(async () => {
      freed = await result.current.purgeExpired();
    });
    expect(freed).toBe(4096);
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['vault_purge', 'vault_list']);
    expect(result.current.vaultItems).toEqual([entry(9)]);
  });
});

describe('useArchive', () => {
  const candidate = (path) => ({ path, name: path.split('/').pop(), size_bytes: 60_000_000 });

  it('finds, loads volumes, archives and drops the archived candidate', async () => {
    const { result, rerender } = renderHook(() => useArchive());
    const ops = { ...result.current };
    invoke.mockResolvedValueOnce([candidate('/h/p1'), candidate('/h/p2')]);
    await act(() => result.current.findCandidates());
    invoke.mockResolvedValueOnce(['/media/u/Backup']);
    await act(() => result.current.loadVolumes());
    expect(result.current.volumes).toEqual(['/media/u/Backup']);

    const pending = deferred();
    invoke.mockReturnValueOnce(pending.promise);
    let copy;
    act(() => {
      copy = result.current.archiveProject('/h/p1', '/media/u/Backup');
    });
    expect(result.current.archiving).toBe(true);
    expect(result.current.archivingPath).toBe('/h/p1');
    // A second copy asked for while one runs is refused without being sent.
    await act(async () => {
      await expect(result.current.archiveProject('/h/p2', '/media/u/Backup')).rejects.toBe(
        'An archive copy is already running',
      );
    });
    expect(invoke.mock.calls.filter((c) => c[0] === 'archive_project')).toHaveLength(1);
    await act(async () => {
      pending.resolve('/media/u/Backup/p1');
      await copy;
    });
    await expect(copy).resolves.toBe('/media/u/Backup/p1');
    expect(invoke).toHaveBeenLastCalledWith('archive_project', { sourcePath: '/h/p1', destinationDir: '/media/u/Backup' });
    expect(result.current.candidates.map((c) => c.path)).toEqual(['/h/p2']);
    expect(result.current.archiving).toBe(false);
    expect(result.current.archivingPath).toBeNull();
    rerender();
    for (const key of ['findCandidates', 'loadVolumes', 'archiveProject']) expect(result.current[key]).toBe(ops[key]);
  });

  it('failures: loads keep their lists and log, an archive rejects and clears its flag', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useArchive());
    invoke.mockResolvedValueOnce([candidate('/h/p1')]);
    await act(() => result.current.findCandidates());
    invoke.mockRejectedValueOnce('x');
    await act(() => result.current.findCandidates());
    invoke.mockRejectedValueOnce('y');
    await act(() => result.current.loadVolumes());
    expect(result.current).toMatchObject({ loading: false, volumes: [] });
    expect(result.current.candidates).toHaveLength(1);
    expect(log.mock.calls.map((c) => c[0])).toEqual(['Failed to find archive candidates:', 'Failed to list volumes:']);

    invoke.mockRejectedValueOnce('Destination already exists: /media/u/Backup/p1');
    await act(async () => {
      await expect(result.current.archiveProject('/h/p1', '/media/u/Backup')).rejects.toBe(
        'Destination already exists: /media/u/Backup/p1',
      );
    });
    expect(result.current).toMatchObject({ archiving: false });
    expect(result.current.candidates).toHaveLength(1);
  });
});
