// Front-end benchmark of the Recovery vault view, beside the explorer's (explorer_bench.mjs):
// the built page in the system Chromium against the test server, on fixture homes whose
// vault holds N entries. For each N it measures
//   - the vault_list reply through the test server (a fetch of the page, as the bridge makes
//     it) beside veltrane-cmd answering the same command without HTTP;
//   - drawing the vault: from the click on "Recovery" (which lists the vault again) to the
//     first painted frame that holds its rows, the elements in the document and the JS heap
//     after a collection (with the view's own share: the heap on the dashboard subtracted);
//   - one action: from the click on a row's "Restore" (the row leaves, no reload) or
//     "Delete Now" (the list is fetched again) to the painted frame without that row.
// The smallest size (30 entries) is the reference every other size is compared with.
//
//   node bench/vault_bench.mjs [SIZES...]      (default 30 8000 32000)
//   BENCH_RUNS=5       timed runs of each step (medians are printed)
//   BENCH_DIST=DIR     another build of the page (default dist/)
//   BUILD=DIR          the build holding veltrane-test-server and veltrane-cmd (default build/)
import fs from 'node:fs';
import path from 'node:path';
import { fillVault, makeFixtureHome, startServer } from '../e2e/harness.js';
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
  timeClick,
  timeDirect,
  timeDraw,
  timeReply,
} from './page_bench.mjs';

const { sizes: SIZES, runs: RUNS, dist: DIST_DIR, cmd: CMD } = benchSettings([30, 8000, 32000]);

const ROWS = { present: '.vault-item' };
const GONE = { absent: '.vault' };
const name = (n) => `entry-${n}`;

// A click on the button of the row named `entry`, until the rows are back without it.
const onRow = (entry, button) => ({
  within: '.vault-item-name',
  withinText: entry,
  row: '.vault-item',
  click: button,
  present: '.vault-item',
  absentText: { selector: '.vault-item-name', text: entry },
});

async function measure(count, browser) {
  const fixture = makeFixtureHome({});
  const server = await startServer({ home: fixture.home, roots: fixture.roots, dist: DIST_DIR });
  try {
    await fillVault(server, fixture.home, count, name);
    // The newest entries (the first rows) are restored: they get their stored copy.
    const vault = path.join(fixture.home, '.veltrane', 'vault');
    for (let n = count; n > count - RUNS; n--) fs.writeFileSync(path.join(vault, `20260101_000000_${n}`), 'entry\n');

    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.locator('.sidebar').waitFor();
    const cdp = await page.context().newCDPSession(page);

    const reply = await timeReply(page, 'vault_list', Math.min(RUNS, 3));
    const direct = timeDirect(CMD, ['vault_list'], fixture, Math.min(RUNS, 3));

    const dashboardHeap = await heapAfterCollection(cdp);
    const draw = await timeDraw(page, 'Recovery', ROWS, GONE, RUNS);
    const { elements, rows } = await countElements(page, '.vault-item');
    const vaultHeap = await heapAfterCollection(cdp);

    const restore = [];
    for (let run = 0; run < RUNS; run++) restore.push(await timeClick(page, onRow(name(count - run), '.vault-restore-btn')));
    const remove = [];
    for (let run = 0; run < RUNS; run++) {
      remove.push(await timeClick(page, onRow(name(count - RUNS - run), '.vault-delete-btn')));
    }
    const errors = await page.locator('.toast-error').count();
    if (errors > 0) throw new Error(`${errors} actions failed: ${await page.locator('.toast-error').first().textContent()}`);
    await page.close();
    return {
      count,
      replyMs: median(reply.ms),
      directMs: median(direct),
      replyMB: reply.bytes / MiB,
      drawMs: median(draw),
      elements,
      rows,
      heapMB: vaultHeap / MiB,
      vaultHeapMB: (vaultHeap - dashboardHeap) / MiB,
      restoreMs: median(restore),
      deleteMs: median(remove),
    };
  } finally {
    await server.stop();
    fixture.remove();
  }
}

async function main() {
  const results = await measureSizes(SIZES, 'vault', 'entries', measure);
  const ref = results[0];
  const times = (value, base) => fmt(value / base, 1);
  console.log(`Recovery vault in Chromium (${RUNS} runs each, medians; page: ${DIST_DIR})`);
  console.log('');
  console.log(
    '| entries | first row ms | × ref | rows drawn | elements | heap MB | vault heap MB | Restore ms | × ref | Delete Now ms | × ref |',
  );
  console.log('|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const r of results) {
    console.log(
      `| ${r.count} | ${fmt(r.drawMs, 1)} | ${times(r.drawMs, ref.drawMs)} | ${r.rows} | ${r.elements} | ` +
        `${fmt(r.heapMB, 1)} | ${fmt(r.vaultHeapMB, 1)} | ${fmt(r.restoreMs, 1)} | ${times(r.restoreMs, ref.restoreMs)} | ` +
        `${fmt(r.deleteMs, 1)} | ${times(r.deleteMs, ref.deleteMs)} |`,
    );
  }
  const replies = 'vault_list reply through the test server (page fetch) beside veltrane-cmd, same command and home';
  printReplyTable(replies, 'entries', results);
}

runMain(main);
