import { beforeEach, describe, expect, it, vi } from 'vitest';

async function load() {
  vi.resetModules();
  return import('./analytics.js');
}

function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), map };
}

const BASE = 'https://functions.example/.netlify/functions';

describe('usage events', () => {
  let post;
  beforeEach(() => {
    post = vi.fn(() => Promise.resolve({ ok: true }));
  });

  it.each([
    ['MacIntel', 'macos'],
    ['Win32', 'windows'],
    ['Linux x86_64', 'other'],
    ['', 'other'],
    ['iPhone', 'other'],
  ])('platform %j posts %s', async (platform, expected) => {
    const { analyticsPlatform, trackEvent } = await load();
    expect(analyticsPlatform(platform)).toBe(expected);
    trackEvent('scan', { base: BASE, storage: memoryStorage(), platform, post });
    expect(JSON.parse(post.mock.calls[0][1].body)).toEqual({ event_name: 'scan', platform: expected });
  });

  it('posts JSON to the analytics address and nothing else', async () => {
    const { trackEvent } = await load();
    trackEvent('launch', { base: BASE, storage: memoryStorage(), platform: 'MacIntel', post });
    expect(post).toHaveBeenCalledTimes(1);
    const [url, init] = post.mock.calls[0];
    expect(url).toBe(`${BASE}/analytics`);
    expect(init).toEqual({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"event_name":"launch","platform":"macos"}',
    });
  });

  it('posts nothing without a built-in address, whatever the switch says', async () => {
    const { trackEvent, usageEventsBase } = await load();
    expect(usageEventsBase).toBe('');
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    trackEvent('launch', { storage: memoryStorage() });
    trackEvent('launch', { base: '', storage: memoryStorage(), post });
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(post).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it.each([
    ['true', 0],
    ['false', 1],
    ['TRUE', 1],
    ['yes', 1],
  ])('opt-out key %j: %d posts', async (value, posts) => {
    const { trackEvent, isAnalyticsOptedOut } = await load();
    const storage = memoryStorage({ 'veltrane-analytics-optout': value });
    expect(isAnalyticsOptedOut(storage)).toBe(value === 'true');
    trackEvent('scan', { base: BASE, storage, post });
    expect(post).toHaveBeenCalledTimes(posts);
  });

  it('a failing or throwing post is swallowed', async () => {
    const { trackEvent } = await load();
    const storage = memoryStorage();
    expect(() => trackEvent('scan', { base: BASE, storage, post: () => Promise.reject(new Error('offline')) })).not.toThrow();
    expect(() =>
      trackEvent('scan', {
        base: BASE,
        storage,
        post: () => {
          throw new TypeError('no fetch');
        },
      }),
    ).not.toThrow();
  });

  it('launch is posted once per page load', async () => {
    const { trackLaunch } = await load();
    const options = { base: BASE, storage: memoryStorage(), post };
    trackLaunch(options);
    trackLaunch(options);
    expect(post).toHaveBeenCalledTimes(1);
    const again = await load();
    again.trackLaunch(options);
    expect(post).toHaveBeenCalledTimes(2);
  });

  it('install is posted once for the life of the storage', async () => {
    const { trackInstall } = await load();
    const storage = memoryStorage();
    trackInstall({ base: BASE, storage, post });
    trackInstall({ base: BASE, storage, post });
    expect(post).toHaveBeenCalledTimes(1);
    expect(JSON.parse(post.mock.calls[0][1].body).event_name).toBe('install');
    expect(storage.map.get('veltrane-tracked-install')).toBe('true');
  });

  it('install under the opt-out posts nothing but is still marked, so it never goes later', async () => {
    const { trackInstall } = await load();
    const storage = memoryStorage({ 'veltrane-analytics-optout': 'true' });
    trackInstall({ base: BASE, storage, post });
    expect(storage.map.get('veltrane-tracked-install')).toBe('true');
    storage.setItem('veltrane-analytics-optout', 'false');
    trackInstall({ base: BASE, storage, post });
    expect(post).not.toHaveBeenCalled();
  });
});

describe('the address the window admits', () => {
  it.each([
    ['', ''],
    ['/.netlify/functions', ''],
    [BASE, `${BASE}/analytics`],
    ['http://127.0.0.1:8080/events', 'http://127.0.0.1:8080/events/analytics'],
    ['HTTPS://Functions.Example:443/x', 'https://functions.example/x/analytics'],
    ['https://[::1]:8080/e', 'https://[::1]:8080/e/analytics'],
    ['https://bücher.example/a b', 'https://xn--bcher-kva.example/a%20b/analytics'],
  ])('base %j: %j', async (base, address) => {
    const { usageEventsAddress } = await import('./usageEventsAddress.js');
    expect(usageEventsAddress(base)).toBe(address);
  });

  it.each([
    'ftp://functions.example/x',
    'javascript:alert(1)',
    '//functions.example/x',
    'functions.example/x',
    'https://user:secret@functions.example/x',
    'https://functions.example/x?key=1',
    'https://functions.example/x#part',
    'https://functions.example/a;b',
    'https://functions.example/a,b',
    "https://functions.example/it's",
  ])('base %j stops the build', async (base) => {
    const { usageEventsAddress } = await import('./usageEventsAddress.js');
    expect(() => usageEventsAddress(base)).toThrow(/^VITE_USAGE_EVENTS_BASE must be an http or https address/);
  });
});
