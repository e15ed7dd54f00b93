// Where the keyboard focus goes when what held it goes away or is disabled, so that it never
// falls to the page's body, where it has no place and no ring:
//
// - a control that is disabled while its command runs: the focus waits near it (on the
//   nearest ancestor that can hold it, else the view's heading) and goes back to it once it
//   is enabled again;
// - a control in a row of a list (an element marked `data-focus-list` with rows marked
//   `data-index`) whose row has left: the same control of the row now in its place, or of
//   the row before it when it was the last. A list that is being fetched again shows an
//   element marked `data-focus-wait` with its name: the focus waits for the list to be back.
//   A list of rows drawn only in view tells its length in `data-focus-count`;
// - a toast's control: the next toast, or where the focus was before it went to the toasts;
// - anything else, or a list that has emptied: the open dialog, else the current view's home
//   (an element marked `data-focus-home`: its tab stop), else its heading, else its first
//   control.
//
// A part of the page that looks after the focus of its own rows and panels marks itself
// `data-focus-own`; what leaves inside it is left to it, as long as it stands.

const PLACES = new WeakMap();
// What Tab stops at.
export const TABBABLE = [
  'button:not(:disabled)',
  'a[href]',
  'input:not(:disabled)',
  'select:not(:disabled)',
  'textarea:not(:disabled)',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

let installed = null;

// What identifies where an element stands, read when it takes the focus: once it is gone,
// nothing can be read from it.
export function placeOf(el) {
  const list = el.closest?.('[data-focus-list]');
  const row = list ? el.closest('[data-index]') : null;
  const inList = row !== null && list.contains(row);
  return {
    list: inList ? list.getAttribute('data-focus-list') : null,
    index: inList ? Number(row.getAttribute('data-index')) : null,
    // The control by its first class name; null for the row itself.
    control: inList && el !== row ? (el.classList[0] ?? null) : null,
    owner: el.closest?.('[data-focus-own]') ?? null,
    toasts: Boolean(el.closest?.('[data-focus-list="toasts"]')),
  };
}

function nowhere(doc) {
  const active = doc.activeElement;
  return !active || active === doc.body || active === doc.documentElement;
}

// Focuses `el` if it can take the focus; answers whether it did.
function tryFocus(el, options) {
  if (!el || !el.isConnected || el.disabled || el.closest('[inert]')) return false;
  el.focus(options);
  return el.ownerDocument.activeElement === el;
}

function nearestHolder(el) {
  for (let node = el.parentElement; node && node !== el.ownerDocument.body; node = node.parentElement) {
    if (node.hasAttribute('tabindex') && !node.closest('[inert]')) return node;
  }
  return null;
}

function rowsOf(list) {
  return [...list.querySelectorAll('[data-index]')].filter((row) => row.closest('[data-focus-list]') === list);
}

const WAIT = 'wait';

// The element now in the place `place` named, WAIT while its list is still to come, or null.
function replacement(doc, place) {
  if (!place?.list) return null;
  const named = (attribute) =>
    [...doc.querySelectorAll(`[${attribute}]`)].find((el) => el.getAttribute(attribute) === place.list);
  const list = named('data-focus-list');
  if (!list) return named('data-focus-wait') ? WAIT : null;
  const rows = rowsOf(list);
  const count = list.hasAttribute('data-focus-count') ? Number(list.getAttribute('data-focus-count')) : rows.length;
  if (count === 0) return null;
  const index = Math.min(place.index, count - 1);
  const at = (i) => rows.find((candidate) => Number(candidate.getAttribute('data-index')) === i);
  const row = at(index);
  if (!row) return WAIT; // a row drawn only in view, not drawn yet
  if (place.control === null) return row;
  // The same control in that row, else in the nearest row that has one (after it, then before).
  const control = (r) => (r ? [...r.querySelectorAll('[class]')].find((el) => el.classList.contains(place.control)) : null);
  const order = rows.map((r) => Number(r.getAttribute('data-index'))).sort((a, b) => a - b);
  const near = [index, ...order.filter((i) => i > index), ...order.filter((i) => i < index).reverse()];
  for (const i of near) {
    const same = control(at(i));
    if (same) return same;
  }
  return row.querySelector(TABBABLE) ?? row;
}

// Where the focus goes when nothing stands in the place of what held it.
function fallback(doc, place, before) {
  const dialog = doc.querySelector('[role="dialog"][aria-modal="true"]');
  if (dialog) return dialog.querySelector('.modal-cancel') ?? dialog;
  if (place?.toasts && before?.isConnected && !before.disabled && !before.closest('[inert]')) return before;
  const main = doc.querySelector('main');
  if (!main) return null;
  const view = main.querySelector('[data-view]');
  for (const area of view ? [view, main] : [main]) {
    const home = area.querySelector('[data-focus-home]');
    const stop = home && (home.querySelector('[tabindex="0"]') ?? home.querySelector(TABBABLE));
    if (stop) return stop;
    const heading = area.querySelector('h1, h2, h3');
    if (heading) {
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
      return heading;
    }
  }
  return main.querySelector(TABBABLE);
}

// Installs the keeper on `doc`; answers the function that removes it.
export function keepFocus(doc = document) {
  let last = null; // the element that last took the focus
  let waiting = null; // { element, place, parkedAt }: what the focus waits for
  let beforeToasts = null;

  const stopWaiting = () => {
    waiting = null;
  };

  // The focus waits where it can, without scrolling the list away.
  const park = (element, place) => {
    const spot = (element.isConnected && nearestHolder(element)) || fallback(doc, place, beforeToasts);
    waiting = { element, place, parkedAt: spot };
    if (spot && !tryFocus(spot, { preventScroll: true })) waiting.parkedAt = null;
  };

  // Gives the focus a place for `element`, which held it and has gone or been disabled.
  const settle = (element) => {
    const place = PLACES.get(element) ?? null;
    if (element.isConnected) {
      if (!tryFocus(element)) park(element, place);
      return;
    }
    if (place?.owner?.isConnected) return;
    const found = replacement(doc, place);
    if (found === WAIT) park(element, place);
    else if (!tryFocus(found)) tryFocus(fallback(doc, place, beforeToasts));
  };

  const retry = () => {
    const { element, place, parkedAt } = waiting;
    if (doc.activeElement !== parkedAt && !nowhere(doc)) {
      stopWaiting();
      return;
    }
    if (element.isConnected) {
      if (tryFocus(element)) stopWaiting();
      else if (!parkedAt?.isConnected) park(element, place);
      return;
    }
    if (place?.owner?.isConnected) {
      stopWaiting();
      return;
    }
    const found = replacement(doc, place);
    if (found === WAIT) {
      if (!parkedAt?.isConnected) park(element, place);
      return;
    }
    stopWaiting();
    if (!tryFocus(found) && nowhere(doc)) tryFocus(fallback(doc, place, beforeToasts));
  };

  const check = () => {
    if (waiting) {
      retry();
      return;
    }
    if (!nowhere(doc) || !last) return;
    // Still there and able to hold the focus: it was let go of (a click on nothing).
    if (last.isConnected && !last.disabled && !last.closest('[inert]')) return;
    settle(last);
  };

  const onFocusIn = (event) => {
    const el = event.target;
    if (!(el instanceof Element)) return;
    const place = placeOf(el);
    PLACES.set(el, place);
    last = el;
    if (waiting && el !== waiting.parkedAt) stopWaiting();
    // Where the focus came from into the toasts (not from one toast to the next).
    const from = event.relatedTarget;
    if (place.toasts && from instanceof Element && !from.closest('[data-focus-list="toasts"]')) beforeToasts = from;
  };
  // A focus that went nowhere, looked at once the drawing that took its element away is done:
  // one engine tells of it (a focused element removed or disabled), another only changes the
  // page (and keeps the focus on a disabled element), so each change of the page is looked at.
  const onFocusOut = (event) => {
    if (!event.relatedTarget) queueMicrotask(check);
  };
  const observer = new MutationObserver(check);
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled', 'data-index'] });
  // The pointer takes over: nothing waits any longer (the list is not scrolled back to a row),
  // and a press on nothing leaves the focus nowhere on purpose.
  const onPointer = () => {
    last = null;
    stopWaiting();
  };

  doc.addEventListener('focusin', onFocusIn, true);
  doc.addEventListener('focusout', onFocusOut, true);
  doc.addEventListener('pointerdown', onPointer, true);
  doc.addEventListener('wheel', stopWaiting, { capture: true, passive: true });

  installed = {
    giveBack(element) {
      last = element;
      stopWaiting();
      queueMicrotask(() => {
        if (nowhere(doc)) settle(element);
      });
    },
  };
  const current = installed;
  return () => {
    doc.removeEventListener('focusin', onFocusIn, true);
    doc.removeEventListener('focusout', onFocusOut, true);
    doc.removeEventListener('pointerdown', onPointer, true);
    doc.removeEventListener('wheel', stopWaiting, { capture: true });
    observer.disconnect();
    stopWaiting();
    if (installed === current) installed = null;
  };
}

// Gives the focus back to `element` (what held it before a dialog took it); when it cannot
// take it now (gone, or disabled while its command runs), the keeper finds its place.
export function giveFocusBack(element) {
  if (!element || element === element.ownerDocument?.body) return;
  if (tryFocus(element)) return;
  installed?.giveBack(element);
}
