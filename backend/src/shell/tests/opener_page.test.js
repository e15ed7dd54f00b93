// The opener's page script in a page: which clicks leave the window for the opener.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const script = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'opener_page.js'), 'utf8');

describe('opener page script', () => {
  let fetchMock;
  beforeAll(() => {
    fetchMock = vi.fn(async () => ({ ok: true, status: 200, text: async () => 'null' }));
    vi.stubGlobal('fetch', fetchMock);
    (0, eval)(script);
    (0, eval)(script); // a second injection adds no second listener
  });
  afterAll(() => vi.unstubAllGlobals());
  beforeEach(() => {
    fetchMock.mockClear();
    document.body.innerHTML = '';
  });

  // Clicks a fresh link; true when the click went to the opener (and was cancelled).
  function click(href, { target = '', init = {}, cancelFirst = false } = {}) {
    const a = document.createElement('a');
    a.href = href;
    if (target) a.target = target;
    const span = document.createElement('span');
    a.appendChild(span);
    document.body.appendChild(a);
    if (cancelFirst) a.addEventListener('click', (e) => e.preventDefault());
    // The page never navigates in the test.
    document.addEventListener('click', (e) => e.preventDefault(), { once: true, capture: false });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    span.dispatchEvent(event);
    return fetchMock.mock.calls.length > 0;
  }

  it.each([
    ['https://example.org/privacy', { target: '_blank' }, true],
    ['http://example.org/', { target: '_blank' }, true],
    ['mailto:help@example.org', { target: '_blank' }, true],
    ['tel:+15551234', { target: '_blank' }, true],
    ['https://example.org/', { init: { ctrlKey: true } }, true],
    ['https://example.org/', { init: { shiftKey: true } }, true],
    ['https://example.org/', {}, false], // a plain click stays with the web view
    ['https://example.org/', { target: '_blank', init: { metaKey: true } }, false],
    ['https://example.org/', { target: '_blank', init: { altKey: true } }, false],
    ['https://example.org/', { target: '_blank', init: { button: 1 } }, false],
    ['https://example.org/', { target: '_blank', cancelFirst: true }, false],
    ['file:///etc/passwd', { target: '_blank' }, false],
    ['javascript:void(0)', { target: '_blank' }, false],
    ['ftp://example.org/', { target: '_blank' }, false],
  ])('%s %j -> opener %s', (href, options, expected) => {
    expect(click(href, options)).toBe(expected);
  });

  it('hands the absolute URL to the opener command', () => {
    click('https://example.org/a?b=1', { target: '_blank' });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(decodeURIComponent(url)).toBe('/ipc/plugin:opener|open_url');
    expect(JSON.parse(init.body)).toEqual({ url: 'https://example.org/a?b=1' });
  });
});
