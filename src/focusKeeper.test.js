import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { giveFocusBack, keepFocus } from './focusKeeper.js';

// The page's frame: a main area with a view of a heading and a list of rows, each with two
// buttons; `wait` shows the list's loading notice in its place instead.
function page({ rows = ['a', 'b', 'c'], wait = false } = {}) {
  document.body.innerHTML = `
    <main>
      <section data-view="test">
        <h2>The View</h2>
        <button class="top">Top</button>
        ${
          wait
            ? '<div data-focus-wait="things">Loading...</div>'
            : `<div data-focus-list="things">${rows
                .map((name, i) => `<div data-index="${i}"><span>${name}</span><button class="keep">Keep</button><button class="drop">Drop</button></div>`)
                .join('')}</div>`
        }
      </section>
    </main>`;
}
const button = (row, kind) => document.querySelector(`[data-index="${row}"] .${kind}`);
const focused = () => {
  const el = document.activeElement;
  const row = el.closest('[data-index]');
  return row ? `${row.querySelector('span').textContent} ${el.className}` : el.tagName.toLowerCase();
};
// The page with the control `kind` of the first row focused, then disabled while its command
// runs; as in the browser, a focused control that is disabled loses the focus. Answers it once
// the keeper has acted.
async function busyControl(kind) {
  page();
  const control = button(0, kind);
  control.focus();
  control.blur();
  control.disabled = true;
  await settled();
  return control;
}
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

let remove;
beforeEach(() => {
  remove = keepFocus(document);
});
afterEach(() => {
  remove();
  document.body.innerHTML = '';
});

describe('the focus of a control that has gone or is disabled', () => {
  it.each([
    ['a row in the middle', 1, ['a', 'c'], 'c drop'],
    ['the last row', 2, ['a', 'b'], 'b drop'],
    ['the only row', 0, [], 'h2'],
  ])('%s: the same control of the row now in its place', async (_, index, after, expected) => {
    page({ rows: ['a', 'b', 'c'].slice(0, Math.max(index + 1, after.length + 1)) });
    const gone = button(index, 'drop');
    gone.focus();
    page({ rows: after });
    giveFocusBack(gone);
    await settled();
    expect(focused()).toBe(expected);
  });

  it('a list being fetched again: the focus waits on the heading, then goes to the row in its place', async () => {
    page();
    const gone = button(1, 'keep');
    gone.focus();
    page({ wait: true });
    giveFocusBack(gone);
    await settled();
    expect(focused()).toBe('h2');
    expect(document.querySelector('h2').getAttribute('tabindex')).toBe('-1');
    // The list comes back without the entry.
    const view = document.querySelector('[data-view]');
    view.querySelector('[data-focus-wait]').remove();
    view.insertAdjacentHTML(
      'beforeend',
      '<div data-focus-list="things"><div data-index="0"><span>a</span><button class="keep">Keep</button></div><div data-index="1"><span>c</span><button class="keep">Keep</button></div></div>',
    );
    await settled();
    expect(focused()).toBe('c keep');
  });

  it('a control disabled while its command runs: the focus waits and goes back once it is enabled', async () => {
    const busy = await busyControl('keep');
    expect(focused()).toBe('h2');
    busy.disabled = false;
    await settled();
    expect(focused()).toBe('a keep');
  });

  it('a control disabled while its command runs, whose row then leaves: the row now in its place', async () => {
    await busyControl('drop');
    document.querySelector('[data-index="0"]').remove();
    for (const [i, row] of [...document.querySelectorAll('[data-index]')].entries()) row.setAttribute('data-index', i);
    await settled();
    expect(focused()).toBe('b drop');
  });

  it('the focus moved elsewhere meanwhile: nothing waits any longer', async () => {
    const busy = await busyControl('keep');
    document.querySelector('.top').focus();
    busy.disabled = false;
    await settled();
    expect(document.activeElement.className).toBe('top');
  });

  it("a view's home takes the focus before its heading", async () => {
    page();
    const list = document.querySelector('[data-focus-list]');
    list.setAttribute('data-focus-home', '');
    list.querySelector('[data-index="1"]').setAttribute('tabindex', '0');
    const gone = document.querySelector('.top');
    gone.focus();
    gone.remove();
    giveFocusBack(gone);
    await settled();
    expect(document.activeElement).toBe(list.querySelector('[data-index="1"]'));
  });
});
