import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { DIST, SERVER, makeFixtureHome, startServer } from './harness.js';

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
});
