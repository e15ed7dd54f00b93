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
