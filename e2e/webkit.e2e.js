// The page in the system web view (WebKitGTK, the engine of the application's window) with
// real mouse and key events under Xvfb: what this engine does differently from Chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import { BUILD, defaultFixtureFiles, fillVault, makeFixtureHome, startServer } from './harness.js';

const DRIVER = path.join(BUILD, 'veltrane-webkit-driver');
const XVFB_RUN = '/usr/bin/xvfb-run';
const missing = [DRIVER, XVFB_RUN].filter((file) => !fs.existsSync(file));

let fixture;
let server;
let driver;
afterEach(async () => {
  driver?.proc.stdin.end('quit\n');
  await driver?.exited;
  await server?.stop();
  fixture?.remove();
  driver = server = fixture = undefined;
});

// The driver on a URL: each command's one-line answer in turn; "ready" lines (a page has
// loaded) are counted apart.
function startDriver(url, width, height) {
  // The engine's own storage goes under the fixture, not into the user's folders.
  const env = { ...process.env, HOME: fixture.root };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR', 'DBUS_SESSION_BUS_ADDRESS']) {
    delete env[name];
  }
  const proc = spawn(XVFB_RUN, ['-a', '-s', '-screen 0 1600x1000x24', DRIVER, url, String(width), String(height)], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env,
  });
  const waiting = [];
  let loads = 0;
  let loaded = [];
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    if (line !== 'ready') {
      waiting.shift()?.(line);
      return;
    }
    loads += 1;
    loaded = loaded.filter(({ count, resolve }) => (count <= loads ? resolve() : true));
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const send = (line) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      proc.stdin.write(`${line}\n`);
    });
  return {
    proc,
    exited,
    // Resolves once the page has loaded `count` times in all.
    loads: (count) => new Promise((resolve) => (loads >= count ? resolve() : loaded.push({ count, resolve }))),
    evaluate: async (script) => (await send(`eval ${script.replace(/\n/g, ' ')}`)).replace(/^= /, ''),
    click: (point) => send(`click ${point}`),
    key: (name) => send(`key ${name}`),
  };
}

// Asks until the answer is the one wanted, or matches it (at most `seconds`); the last answer.
async function until(ask, wanted, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const answer = await ask();
    if (wanted instanceof RegExp ? wanted.test(answer) : answer === wanted) return answer;
    if (Date.now() > end) return answer;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Where the focus is, and whether the page draws its ring there.
const FOCUS = `(function(){const e=document.activeElement;const s=getComputedStyle(e);
  return (e.textContent||e.tagName).trim()+(s.outlineStyle==='solid'&&parseFloat(s.outlineWidth)>=2?' (ring)':'');})()`;

describe.skipIf(missing.length > 0)('the page in the window\'s engine, with real input', () => {
  it('a dialog opened with a click shows no ring; each Tab then moves a drawn ring', async () => {
    fixture = makeFixtureHome({ ...defaultFixtureFiles(), 'Library/Developer/Xcode/DerivedData/App-abc/Build/out.o': 5 * 1024 * 1024 });
    server = await startServer({ home: fixture.home, roots: fixture.roots });
    driver = startDriver(server.url, 1280, 860);
    await driver.loads(1);
    await driver.evaluate("localStorage.setItem('veltrane-onboarded','true');location.reload();'ok'");
    await driver.loads(2);
    const click = (text) => `(function(){const b=[...document.querySelectorAll('button')].find(b=>b.textContent.startsWith(${JSON.stringify(text)}));if(!b)return 'missing';b.click();return 'ok';})()`;
    expect(await until(() => driver.evaluate(click('Start Deep Scan')), 'ok')).toBe('ok');
    expect(await until(() => driver.evaluate("document.querySelector('.rescan-btn:not([disabled])')?'done':''"), 'done')).toBe('done');
    expect(await driver.evaluate(click('Explore'))).toBe('ok');
    const middle =
      "(function(){const b=document.querySelector('.vault-btn');if(!b)return '';const r=b.getBoundingClientRect();return Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2);})()";
    const at = await until(() => driver.evaluate(middle), /^\d+ \d+$/);
    expect(at).toMatch(/^\d+ \d+$/);

    // A real click on "Move to Vault": the dialog opens with "Cancel" focused, no ring.
    await driver.click(at);
    expect(await until(() => driver.evaluate(FOCUS), 'Cancel')).toBe('Cancel');
    // Real Tabs: the dialog moves the focus itself, and the page draws the ring.
    await driver.key('Tab');
    expect(await until(() => driver.evaluate(FOCUS), 'Proceed (ring)', 10)).toBe('Proceed (ring)');
    await driver.key('Tab');
    expect(await until(() => driver.evaluate(FOCUS), 'Cancel (ring)', 10)).toBe('Cancel (ring)');
    await driver.key('Escape');
    expect(await until(() => driver.evaluate(FOCUS), 'Move to Vault (ring)', 10)).toBe('Move to Vault (ring)');
  });

  it('by keyboard: a control that goes hands the focus on; the explorer is a grid; Escape closes the panel', async () => {
    fixture = makeFixtureHome();
    server = await startServer({ home: fixture.home, roots: fixture.roots });
    await fillVault(server, fixture.home, 4);
    driver = startDriver(server.url, 1280, 860);
    await driver.loads(1);
    await driver.evaluate("localStorage.setItem('veltrane-onboarded','true');location.reload();'ok'");
    await driver.loads(2);
    // Where the focus is: the control (or "row"), the row it stands in, and the ring.
    const WHERE = `(function(){const e=document.activeElement;const s=getComputedStyle(e);const r=e.closest('[data-index]');
      const n=r&&r.querySelector('.vault-item-name,.item-name');
      return (e===r?'row':(e.getAttribute('aria-label')||e.textContent||e.tagName).trim())+(n?' @'+n.textContent:'')
        +(s.outlineStyle==='solid'&&parseFloat(s.outlineWidth)>=2?' (ring)':'');})()`;
    const where = () => driver.evaluate(WHERE);
    const focus = (selector) => driver.evaluate(`(function(){const e=document.querySelector(${JSON.stringify(selector)});if(!e)return 'missing';e.focus();return 'ok';})()`);

    // "Start Deep Scan" goes with the prompt: the dashboard's heading takes the focus.
    expect(await until(() => focus('.scan-btn'), 'ok')).toBe('ok');
    await driver.key('Return');
    expect(await until(where, /^Good \w+, your computer .*\(ring\)$/)).toMatch(/\(ring\)$/);

    // Ctrl+3 is no key the driver presses; the sidebar's button is, by keyboard.
    expect(await focus('.nav-btn:nth-child(3)')).toBe('ok');
    await driver.key('Return');
    expect(await until(() => driver.evaluate("String(document.querySelectorAll('.vault-item').length)"), '4')).toBe('4');
    expect(await focus('.vault-item[data-index="1"] .vault-delete-btn')).toBe('ok');
    await driver.key('Return');
    expect(await until(where, 'Delete Now @entry-2 (ring)', 20)).toBe('Delete Now @entry-2 (ring)');

    // The explorer: Right walks into a row, Tab within it and out to the panel; Escape closes
    // the panel and gives the focus back to its row.
    expect(await focus('.nav-btn:nth-child(2)')).toBe('ok');
    await driver.key('Return');
    expect(await until(() => focus('.explorer-item[data-index="1"]'), 'ok')).toBe('ok');
    const row = (await where()).replace(/ \(ring\)$/, '');
    await driver.key('Return');
    await driver.key('Right');
    const explore = `Explore contents ${row.replace('row ', '')} (ring)`;
    expect(await until(where, explore, 10)).toBe(explore);
    await driver.key('Tab');
    await driver.key('Tab');
    expect(await until(where, 'Close (ring)', 10)).toBe('Close (ring)');
    await driver.key('Escape');
    expect(await until(where, `${row} (ring)`, 10)).toBe(`${row} (ring)`);

    // A button disabled while its command runs has the focus again once it is enabled.
    expect(await focus('.sidebar-nav .nav-btn:nth-child(6)')).toBe('ok');
    await driver.key('Return');
    expect(await until(() => focus('.finder-search-btn'), 'ok')).toBe('ok');
    await driver.key('Return');
    expect(await until(() => driver.evaluate("document.querySelector('.finder-empty,.finder-stats')?'done':''"), 'done')).toBe('done');
    expect(await until(where, 'Find Duplicates (ring)', 10)).toBe('Find Duplicates (ring)');
  });
});
