import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A fresh bridge module for each test: its listener table starts empty.
async function loadBridge() {
  vi.resetModules();
  delete window.__VELTRANE_IPC__;
  return import('./bridge.js');
}

function reply(status, body) {
  return { ok: status >= 200 && status < 300, status, text: async () => body };
}

describe('invoke', () => {
  let fetchMock;
  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.webkit;
  });

  it('posts the name and JSON arguments and resolves with the value', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValue(reply(200, '[{"id":1}]'));
    await expect(invoke('find_large_files', { minSizeMb: 100 })).resolves.toEqual([{ id: 1 }]);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/ipc/find_large_files');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body)).toEqual({ minSizeMb: 100 });
  });

  it('sends an empty object without arguments and resolves null for nothing', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValue(reply(200, 'null'));
    await expect(invoke('init_vault')).resolves.toBeNull();
    expect(fetchMock.mock.calls[0][1].body).toBe('{}');
  });

  it('encodes plugin names into the path', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValue(reply(200, '1'));
    await invoke('plugin:event|listen', { event: 'x', handler: 1 });
    expect(fetchMock.mock.calls[0][0]).toBe('/ipc/plugin%3Aevent%7Clisten');
  });

  it('rejects with the plain error text', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValue(reply(400, '"Command nope not found"'));
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('falls back to the script-message handler when the request cannot be made', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValue(new TypeError('Load failed'));
    const postMessage = vi
      .fn()
      .mockResolvedValueOnce({ ok: true, value: { total: 3 } })
      .mockResolvedValueOnce({ ok: false, value: 'Path does not exist' });
    window.webkit = { messageHandlers: { veltrane: { postMessage } } };
    await expect(invoke('scan_storage')).resolves.toEqual({ total: 3 });
    expect(postMessage).toHaveBeenCalledWith({ name: 'scan_storage', args: {} });
    await expect(invoke('get_item_children', { path: '/x' })).rejects.toBe('Path does not exist');
  });

  it('rejects with the transport error when there is no fallback', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValue(new TypeError('Load failed'));
    await expect(invoke('vault_list')).rejects.toBe('Load failed');
  });
});

// A request that fails at the door cannot tell whether it reached the back end: a reload
// aborts a running command's request as well. Only a road that has never answered may give
// way to the other one, and a command that changes files is never sent a second time.
describe('each command is sent once', () => {
  let fetchMock;
  let postMessage;
  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    postMessage = vi.fn(async () => ({ ok: true, json: 'null' }));
    window.webkit = { messageHandlers: { veltrane: { postMessage } } };
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.webkit;
  });

  const aborted = () => new DOMException('The operation was aborted.', 'AbortError');
  const MOVE = { path: '/h/Library/Caches/a', retentionDays: 14, category: 'Caches' };

  it.each([
    ['vault_move', MOVE],
    ['vault_restore', { id: 3 }],
    ['vault_delete_permanently', { id: 3 }],
    ['vault_purge', {}],
    ['vault_purge_all', {}],
    ['init_vault', {}],
    ['archive_project', { sourcePath: '/h/p', destinationDir: '/media/me/usb' }],
    ['record_health_snapshot', { cpuPercent: 1 }],
    ['record_storage_snapshot', { usedBytes: 1, freeBytes: 1, totalBytes: 2 }],
    ['record_clean_action', { bytesFreed: 1, itemsCleaned: 1 }],
  ])('%s whose request fails is not sent again by the other road', async (name, args) => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(invoke(name, args)).rejects.toBe('Load failed');
    fetchMock.mockRejectedValueOnce(aborted());
    await expect(invoke(name, args)).rejects.toBe('The operation was aborted.');
    expect(postMessage).not.toHaveBeenCalled();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('once the request road has answered, a read whose request fails is not sent again either', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValueOnce(reply(200, '[]'));
    await invoke('vault_list');
    fetchMock.mockRejectedValueOnce(aborted()).mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(invoke('get_system_pulse')).rejects.toBe('The operation was aborted.');
    await expect(invoke('vault_list')).rejects.toBe('Load failed');
    expect(postMessage).not.toHaveBeenCalled();
  });

  it('a road that never answered gives way for a read; every later command, a move too, goes only by the other', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValue(new TypeError('Load failed'));
    await expect(invoke('vault_list')).resolves.toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await invoke('vault_move', MOVE);
    await invoke('get_system_pulse');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(postMessage.mock.calls.map(([m]) => m.name)).toEqual(['vault_list', 'vault_move', 'get_system_pulse']);
  });

  it('a read that the other road cannot carry either leaves the request road in use', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValueOnce(new TypeError('Load failed'));
    postMessage.mockRejectedValueOnce(new Error('no handler'));
    await expect(invoke('vault_list')).rejects.toBe('no handler');
    fetchMock.mockResolvedValueOnce(reply(200, '7'));
    await expect(invoke('vault_purge')).resolves.toBe(7);
    expect(postMessage).toHaveBeenCalledTimes(1);
  });

  it("names the same commands as the back end's list of commands that change files", async () => {
    const { CHANGES_FILES } = await loadBridge();
    const source = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '../backend/src/lib/command_bridge.cpp'), 'utf8');
    const table = /kWriters\[\] = \{([^}]*)\}/.exec(source);
    expect(table).not.toBeNull();
    const names = [...table[1].matchAll(/"([a-z_]+)"/g)].map((m) => m[1]);
    expect(names.length).toBeGreaterThan(0);
    expect([...CHANGES_FILES].sort()).toEqual(names.sort());
  });
});

describe('vault ids past 2^53', () => {
  let fetchMock;
  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.webkit;
  });

  const LIST =
    '[{"id":9007199254740993,"name":"b","note":"\\"id\\":9007199254740995"},' +
    '{"id" : 9007199254740992,"name":"a"},{"id":7,"size_bytes":9007199254740993,"ids":[9007199254740993]}]';

  it('are read exactly, as BigInts; small ids, other keys and text inside strings stay as they are', async () => {
    const { parseJson } = await loadBridge();
    const [b, a, small] = parseJson(LIST);
    expect(b).toEqual({ id: 9007199254740993n, name: 'b', note: '"id":9007199254740995' });
    expect(a.id).toBe(9007199254740992n);
    expect(small).toEqual({ id: 7, size_bytes: 9007199254740992, ids: [9007199254740992] });
    expect(parseJson('{"name":"id","id":-9223372036854775808}')).toEqual({ name: 'id', id: -9223372036854775808n });
    expect(parseJson('{"id":1e20}')).toEqual({ id: 1e20 });
  });

  it('go back to the back end as the exact integers they were', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockResolvedValueOnce(reply(200, LIST)).mockResolvedValue(reply(200, '2097152'));
    const [b] = await invoke('vault_list');
    await invoke('vault_delete_permanently', { id: b.id });
    expect(fetchMock.mock.calls[1][1].body).toBe('{"id":9007199254740993}');
  });

  it('an id that is a number past 2^53 has lost its value already and is refused, not sent', async () => {
    const { invoke } = await loadBridge();
    await expect(invoke('vault_restore', { id: 2 ** 53 + 2 })).rejects.toBe('The id 9007199254740994 cannot be sent exactly');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('over the script-message transport: a BigInt argument goes as JSON text, a JSON-text reply is read exactly', async () => {
    const { invoke } = await loadBridge();
    fetchMock.mockRejectedValue(new TypeError('Load failed'));
    const postMessage = vi
      .fn()
      .mockResolvedValueOnce({ ok: true, json: LIST })
      .mockResolvedValueOnce({ ok: true, json: '2097152' })
      .mockResolvedValueOnce({ ok: true, value: null });
    window.webkit = { messageHandlers: { veltrane: { postMessage } } };
    const [b] = await invoke('vault_list');
    expect(b.id).toBe(9007199254740993n);
    await expect(invoke('vault_delete_permanently', { id: b.id })).resolves.toBe(2097152);
    expect(postMessage.mock.calls[1][0]).toEqual({ name: 'vault_delete_permanently', body: '{"id":9007199254740993}' });
    await invoke('vault_restore', { id: 3 });
    expect(postMessage.mock.calls[2][0]).toEqual({ name: 'vault_restore', args: { id: 3 } });
  });
});

describe('listen', () => {
  let calls;
  beforeEach(() => {
    calls = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url, init) => {
        calls.push([decodeURIComponent(url), JSON.parse(init.body)]);
        return reply(200, 'null');
      }),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('registers with the back end and hands every event of its name to the handler', async () => {
    const { listen } = await loadBridge();
    const seen = [];
    const other = [];
    await listen('scan-progress', (e) => seen.push(e.payload));
    await listen('trigger-scan', (e) => other.push(e));
    expect(calls[0]).toEqual(['/ipc/plugin:event|listen', { event: 'scan-progress', handler: 1 }]);

    const dispatch = window.__VELTRANE_IPC__.dispatch;
    dispatch('scan-progress', 'Checking system state...');
    dispatch('scan-progress', 'Done! Scanned in 5ms');
    dispatch('trigger-scan', null);
    dispatch('unknown', 1);
    expect(seen).toEqual(['Checking system state...', 'Done! Scanned in 5ms']);
    expect(other).toEqual([{ event: 'trigger-scan', id: 2, payload: null }]);
  });

  it('stops after the unlisten function and tells the back end once', async () => {
    const { listen } = await loadBridge();
    const seen = [];
    const stop = await listen('trigger-scan', () => seen.push(1));
    await stop();
    await stop();
    window.__VELTRANE_IPC__.dispatch('trigger-scan', null);
    expect(seen).toEqual([]);
    const unlistens = calls.filter(([url]) => url.endsWith('unlisten'));
    expect(unlistens).toEqual([['/ipc/plugin:event|unlisten', { event: 'trigger-scan', eventId: 1 }]]);
  });

  it('a throwing handler does not keep the others from their event', async () => {
    const { listen } = await loadBridge();
    const seen = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await listen('trigger-scan', () => {
      throw new Error('boom');
    });
    await listen('trigger-scan', () => seen.push('second'));
    window.__VELTRANE_IPC__.dispatch('trigger-scan', null);
    expect(seen).toEqual(['second']);
  });
});
