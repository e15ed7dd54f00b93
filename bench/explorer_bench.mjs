// Front-end benchmark of the explorer: the built page in the system Chromium against the
// test server, on fixture homes whose scan lists N items. For each N it measures
//   - the scan reply through the test server (a fetch of the page, as the bridge makes it)
//     beside veltrane-cmd answering the same command without HTTP;
//   - drawing the explorer: from the click on "Explore" to the first painted frame that
//     holds its rows, the elements in the document and the JS heap after a collection
//     (with the explorer's own share: the heap on the dashboard subtracted);
//   - selecting a row: from the click on a row to the painted frame with its advisor panel.
// The smallest size (30 items) is the reference every other size is compared with.
//
//   node bench/explorer_bench.mjs [SIZES...]      (default 30 1000 4000 16000)
//   BENCH_RUNS=5       timed runs of each step (medians are printed)
//   BENCH_DIST=DIR     another build of the page (default dist/)
//   BUILD=DIR          the build holding veltrane-test-server and veltrane-cmd (default build/)
import { makeFixtureHome, startServer } from '../e2e/harness.js';
import {
  benchSettings,
  countElements,
  fmt,
  heapAfterCollection,
  measureSizes,
  median,
  MiB,
  printReplyTable,
  runMain,
  timeDirect,
  timeDraw,
  timeReply,
} from './page_bench.mjs';

const { sizes: SIZES, runs: RUNS, dist: DIST_DIR, cmd: CMD } = benchSettings([30, 1000, 4000, 16000]);

// Half cache folders (Safe, one file each), half files in Downloads (each examined on its
// own): sizes from 1 to 4 MiB, so the list is sorted and every item is shown.
function fixtureFiles(count) {
  const files = {};
  for (let i = 0; i < count; i++) {
    const bytes = MiB + ((i * 7919) % (3 * MiB));
    if (i % 2 === 0) files[`Library/Caches/com.bench.item${i}/cache.db`] = bytes;
    else files[`Downloads/installer-${i}.dmg`] = bytes;
  }
  return files;
}

// The explorer's rows drawn, or the explorer gone.
const ROWS = { present: '.explorer-item' };
const GONE = { absent: '.explorer' };

async function measure(count, browser) {
  const fixture = makeFixtureHome(fixtureFiles(count));
  const server = await startServer({ home: fixture.home, roots: fixture.roots, dist: DIST_DIR });
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.locator('.sidebar').waitFor();
    const cdp = await page.context().newCDPSession(page);

    // The scan reply as the page receives it, and the same command without HTTP.
    const reply = await timeReply(page, 'scan_storage', Math.min(RUNS, 3));
    const args = ['--applications', fixture.roots.applications, '--library', fixture.roots.library];
    args.push('--volumes', fixture.roots.volumes, 'scan_storage');
    const direct = timeDirect(CMD, args, fixture, Math.min(RUNS, 3));

    // The scan through the page, then the explorer drawn from the dashboard again and again.
    await page.evaluate(() => localStorage.setItem('veltrane-onboarded', 'true'));
    await page.reload();
    await page.getByRole('button', { name: 'Start Deep Scan' }).click();
    await page.locator('.rescan-btn:not([disabled])').waitFor({ timeout: 600000 });
    const shown = await page.evaluate(() => document.querySelectorAll('.explorer-item').length);
    if (shown !== 0) throw new Error('the dashboard should show no explorer rows');
    const dashboardHeap = await heapAfterCollection(cdp);

    const draw = await timeDraw(page, 'Explore', ROWS, GONE, RUNS);
    const { elements, rows } = await countElements(page, '.explorer-item');
    const explorerHeap = await heapAfterCollection(cdp);

    // Selection alternates between the first two rows, so every click changes it.
    const select = [];
    for (let run = 0; run < RUNS; run++) {
      const index = run % 2;
      select.push(
        await page.evaluate(
          (i) =>
            new Promise((resolve) => {
              const row = document.querySelectorAll('.explorer-item')[i];
              const path = row.getAttribute('data-path');
              const start = performance.now();
              row.click();
              const frame = () =>
                requestAnimationFrame(() => {
                  const shownPath = document.querySelector('.detail-panel .detail-path-inline')?.textContent;
                  if (shownPath !== path) return frame();
                  setTimeout(() => resolve(performance.now() - start), 0);
                });
              frame();
            }),
          index,
        ),
      );
    }
    await page.close();
    return {
      count,
      replyMs: median(reply.ms),
      directMs: median(direct),
      replyMB: reply.bytes / MiB,
      drawMs: median(draw),
      elements,
      rows,
      heapMB: explorerHeap / MiB,
      explorerHeapMB: (explorerHeap - dashboardHeap) / MiB,
      selectMs: median(select),
    };
  } finally {
    await server.stop();
    fixture.remove();
  }
}

async function main() {
  const results = await measureSizes(SIZES, 'explorer', 'items', measure);
  const ref = results[0];
  console.log(`Explorer in Chromium (${RUNS} runs each, medians; page: ${DIST_DIR})`);
  console.log('');
  console.log('| items | draw ms | × ref | rows drawn | elements | heap MB | explorer heap MB | select ms | × ref |');
  console.log('|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const r of results) {
    console.log(
      `| ${r.count} | ${fmt(r.drawMs, 1)} | ${fmt(r.drawMs / ref.drawMs, 1)} | ${r.rows} | ${r.elements} | ` +
        `${fmt(r.heapMB, 1)} | ${fmt(r.explorerHeapMB, 1)} | ${fmt(r.selectMs, 1)} | ${fmt(r.selectMs / ref.selectMs, 1)} |`,
    );
  }
  const replies = 'Scan reply through the test server (page fetch) beside veltrane-cmd, same command and home';
  printReplyTable(replies, 'items', results);
}

runMain(main);
