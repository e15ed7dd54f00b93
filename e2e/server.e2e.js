import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { DIST, SERVER, makeFixtureHome, openApp, startServer } from './harness.js';

let cleanups = [];
afterEach(async () => {
  for (const done of cleanups.reverse()) await done();
  cleanups = [];
});

function rawGet(url, rawPath) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    http
      .get({ hostname, port, path: rawPath }, (res) => {
        let body = '';
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
      })
      .on('error', reject);
  });
}

// One request as a browser sends it, asking for brotli; the reply's bytes as they came.
function rawRequest(url, rawPath, { method = 'GET', body } = {}) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ hostname, port, path: rawPath, method, headers: { 'Accept-Encoding': 'gzip, deflate, br' } }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const realVault = path.join(os.homedir(), '.veltrane');
const stamp = () => (fs.existsSync(realVault) ? fs.statSync(realVault).mtimeMs : null);

describe('test server', () => {
  it.each([
    ['no home', ['--dist', DIST]],
    ['a home that is not a folder', ['--home', '/nonexistent/veltrane-home', '--dist', DIST]],
    ['no built page', ['--home', os.tmpdir(), '--dist', '/nonexistent/dist']],
  ])('refuses to start with %s', (_, args) => {
    const run = spawnSync(SERVER, args, { encoding: 'utf8', timeout: 10000 });
    expect(run.status).toBe(2);
    expect(run.stdout).toBe('');
  });

  it('keeps every write in the fixture home, across two starts, on loopback only', async () => {
    const before = stamp();
    const fixture = makeFixtureHome();
    cleanups.push(fixture.remove);

    const first = await startServer({ home: fixture.home, roots: fixture.roots });
    expect(new URL(first.url).hostname).toBe('127.0.0.1');
    await first.invoke('init_vault');
    const moved = await first.invoke('vault_move', {
      path: path.join(fixture.home, 'Library/Caches/com.example.beta'),
      retentionDays: 7,
      category: 'System Data',
    });
    expect(moved.vault_path.startsWith(path.join(fixture.home, '.veltrane', 'vault') + '/')).toBe(true);
    await first.stop();

    const second = await startServer({ home: fixture.home, roots: fixture.roots });
    cleanups.push(second.stop);
    expect((await second.invoke('vault_list')).map((e) => e.id)).toEqual([moved.id]);
    await expect(second.invoke('vault_move', { path: '/nonexistent/x', retentionDays: 7, category: 'x' })).rejects.toThrow(
      'Source path does not exist: /nonexistent/x',
    );
    await expect(second.invoke('no_such_command')).rejects.toThrow('Command no_such_command not found');
    expect(stamp()).toBe(before);
  });

  it('serves dist and answers the page for any other path, never a file outside dist', async () => {
    const fixture = makeFixtureHome({});
    cleanups.push(fixture.remove);
    const server = await startServer({ home: fixture.home, roots: fixture.roots });
    cleanups.push(server.stop);
    const asset = fs.readdirSync(path.join(DIST, 'assets')).find((f) => f.endsWith('.js'));
    const script = await rawGet(server.url, `/assets/${asset}`);
    expect(script.type).toContain('text/javascript');
    for (const p of ['/', '/settings', '/../../../etc/passwd', '/assets/../../package.json']) {
      const page = await rawGet(server.url, p);
      expect(page.status).toBe(200);
      expect(page.type).toContain('text/html');
      expect(page.body).toContain('<div id="root"></div>');
      expect(page.body).toContain("new EventSource('/events')");
    }
  });

  it('sends every reply as it is, also to a client that accepts brotli', async () => {
    // Compressing a reply on the loopback only adds time to every page measurement.
    const fixture = makeFixtureHome();
    cleanups.push(fixture.remove);
    const server = await startServer({ home: fixture.home, roots: fixture.roots });
    cleanups.push(server.stop);
    const asset = fs.readdirSync(path.join(DIST, 'assets')).find((f) => f.endsWith('.js'));
    const replies = [
      await rawRequest(server.url, '/ipc/scan_storage', { method: 'POST', body: '{}' }),
      await rawRequest(server.url, '/ipc/no_such_command', { method: 'POST', body: '{}' }),
      await rawRequest(server.url, `/assets/${asset}`),
      await rawRequest(server.url, '/'),
    ];
    expect(replies.map((r) => r.status)).toEqual([200, 400, 200, 200]);
    for (const reply of replies) {
      expect(reply.headers['content-encoding']).toBeUndefined();
      expect(Number(reply.headers['content-length'])).toBe(reply.body.length);
    }
    expect(JSON.parse(replies[0].body.toString()).items.length).toBeGreaterThan(0);
    expect(JSON.parse(replies[1].body.toString())).toBe('Command no_such_command not found');
    expect(replies[2].body).toEqual(fs.readFileSync(path.join(DIST, 'assets', asset)));
  });

  it('hands the events a command emits to the page dispatcher', async () => {
    const app = await openApp();
    cleanups.push(app.close);
    const seen = await app.page.evaluate(async () => {
      const texts = [];
      const dispatcher = window.__VELTRANE_IPC__;
      const original = dispatcher.dispatch;
      dispatcher.dispatch = (event, payload) => {
        if (event === 'scan-progress') texts.push(payload);
        return original.call(dispatcher, event, payload);
      };
      const res = await fetch('/ipc/scan_storage_with_progress', { method: 'POST', body: '{}' });
      const result = await res.json();
      // The stream may deliver the last texts just after the answer.
      for (let i = 0; i < 50 && !String(texts.at(-1)).startsWith('Done!'); i++) await new Promise((r) => setTimeout(r, 100));
      return { texts, ms: result.scan_duration_ms };
    });
    expect(seen.texts[0]).toBe('Checking system state...');
    expect(seen.texts.at(-1)).toBe(`Done! Scanned in ${seen.ms}ms`);
  });
});
