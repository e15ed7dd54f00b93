// What the front-end benchmarks share: their settings, medians, a command's reply timed
// through the page and through veltrane-cmd, timing a click until the painted frame that
// shows its outcome, drawing a view, the JS heap after a collection, the run over the sizes
// and the reply table. Used by explorer_bench.mjs and vault_bench.mjs, which run the built
// page in the system Chromium against the test server.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { BUILD, DIST, launchBrowser } from '../e2e/harness.js';

export const MiB = 1024 * 1024;

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export const fmt = (value, digits = 0) => value.toFixed(digits);

// Clicks an element and resolves with the milliseconds until the painted frame in which the
// outcome holds: the click, React's work, layout and paint. The element clicked is the first
// match of `click` (a CSS selector) whose text starts with `text`, or, with `within`, the
// `click` element inside the first `within` element whose text is `withinText`. The outcome
// holds when `present` (a selector) matches something and nothing matches `absent`, nor
// `absentText` ({ selector, text }: an element of that exact text).
export function timeClick(page, step) {
  return page.evaluate(
    (s) =>
      new Promise((resolve, reject) => {
        const exact = (selector, text) =>
          [...document.querySelectorAll(selector)].find((el) => el.textContent === text) ?? null;
        let target;
        if (s.within) target = exact(s.within, s.withinText)?.closest(s.row)?.querySelector(s.click);
        else target = [...document.querySelectorAll(s.click)].find((el) => el.textContent.startsWith(s.text ?? ''));
        if (!target) return reject(new Error(`nothing to click for ${JSON.stringify(s)}`));
        const holds = () =>
          (!s.present || document.querySelector(s.present) !== null) &&
          (!s.absent || document.querySelector(s.absent) === null) &&
          (!s.absentText || exact(s.absentText.selector, s.absentText.text) === null);
        const start = performance.now();
        target.click();
        const frame = () =>
          requestAnimationFrame(() => {
            if (!holds()) return frame();
            // The timer runs once the frame that holds the change has been painted.
            setTimeout(() => resolve(performance.now() - start), 0);
          });
        frame();
      }),
    step,
  );
}

// Clicks the sidebar button `label`; see timeClick.
export function timeNav(page, label, until) {
  return timeClick(page, { click: '.nav-btn', text: label, ...until });
}

export async function heapAfterCollection(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize;
}

// The sizes to measure (the command line's, else `defaults`), the timed runs of each step,
// the build of the page and veltrane-cmd; see the benchmarks' own headers.
export function benchSettings(defaults) {
  const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
  return {
    sizes: sizes.length > 0 ? sizes : defaults,
    runs: Number(process.env.BENCH_RUNS ?? 5),
    dist: process.env.BENCH_DIST ? path.resolve(process.env.BENCH_DIST) : DIST,
    cmd: path.join(BUILD, 'veltrane-cmd'),
  };
}

// A command's reply as the page receives it, `runs` times: the milliseconds of each fetch
// and the reply's length.
export async function timeReply(page, command, runs) {
  const ms = [];
  let bytes = 0;
  for (let run = 0; run < runs; run++) {
    const one = await page.evaluate(async (name) => {
      const start = performance.now();
      const res = await fetch(`/ipc/${name}`, { method: 'POST', body: '{}' });
      const text = await res.text();
      return { ms: performance.now() - start, bytes: text.length };
    }, command);
    ms.push(one.ms);
    bytes = one.bytes;
  }
  return { ms, bytes };
}

// The same command answered by veltrane-cmd (`args`) on the fixture's home, without HTTP,
// `runs` times: the milliseconds of each.
export function timeDirect(cmd, args, fixture, runs) {
  const ms = [];
  for (let run = 0; run < runs; run++) {
    const start = process.hrtime.bigint();
    const out = spawnSync(cmd, args, {
      env: { ...process.env, HOME: fixture.home, XDG_DATA_HOME: fixture.data },
      maxBuffer: 1 << 30,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (out.status !== 0) throw new Error(`veltrane-cmd ${args[args.length - 1]} exited with ${out.status}`);
  }
  return ms;
}

// The view behind the sidebar button `label` drawn from the dashboard, `runs` times: the
// milliseconds until `shown` holds each time, back to the dashboard until `gone` holds in
// between (see timeClick). The view stays open.
export async function timeDraw(page, label, shown, gone, runs) {
  const ms = [];
  for (let run = 0; run < runs; run++) {
    ms.push(await timeNav(page, label, shown));
    if (run + 1 < runs) await timeNav(page, 'Dashboard', gone);
  }
  return ms;
}

// The elements in the document and those matching `rowSelector`.
export function countElements(page, rowSelector) {
  return page.evaluate(
    (selector) => ({
      elements: document.getElementsByTagName('*').length,
      rows: document.querySelectorAll(selector).length,
    }),
    rowSelector,
  );
}

// `measure(size, browser)` for each size in one browser, with a line on stderr per size
// ("NAME bench: SIZE UNIT...").
export async function measureSizes(sizes, name, unit, measure) {
  const browser = await launchBrowser();
  const results = [];
  try {
    for (const size of sizes) {
      process.stderr.write(`${name} bench: ${size} ${unit}...\n`);
      results.push(await measure(size, browser));
    }
  } finally {
    await browser.close();
  }
  return results;
}

// The reply table: each result's `count`, `replyMB`, `replyMs` and `directMs`.
export function printReplyTable(title, unit, results) {
  console.log('');
  console.log(title);
  console.log('');
  console.log(`| ${unit} | reply MB | test server ms | veltrane-cmd ms | ratio |`);
  console.log('|---:|---:|---:|---:|---:|');
  for (const r of results) {
    console.log(`| ${r.count} | ${fmt(r.replyMB, 1)} | ${fmt(r.replyMs)} | ${fmt(r.directMs)} | ${fmt(r.replyMs / r.directMs, 2)} |`);
  }
}

// Runs `main`; a failure is printed and ends the process with 1.
export function runMain(main) {
  main().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}
