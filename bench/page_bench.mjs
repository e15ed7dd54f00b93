// What the front-end benchmarks share: medians, timing a click until the painted frame that
// shows its outcome, and the JS heap after a collection. Used by explorer_bench.mjs and
// vault_bench.mjs, which run the built page in the system Chromium against the test server.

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
