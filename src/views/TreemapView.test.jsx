import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import TreemapView, { fitUnits, fittedLabels, labelUnits, pieceLabels } from './TreemapView.jsx';

afterEach(cleanup);

const MB = 1024 * 1024;

function item(name, size_bytes, over = {}) {
  return { path: `/h/${name}`, name, size_bytes, safety: 'Safe', description: `About ${name}`, ...over };
}

function renderTreemap(items) {
  const onItemClick = vi.fn();
  render(<TreemapView items={items} onItemClick={onItemClick} />);
  return onItemClick;
}

const pieces = () => [...document.querySelectorAll('.treemap-svg g')];
const rect = (piece) => piece.querySelector('rect');
const labels = (piece) => [...piece.querySelectorAll('text')].map((t) => t.textContent);
const legend = () => [...document.querySelectorAll('.treemap-legend-item')];

describe('TreemapView', () => {
  it('draws the legend and the first 30 items, inset by one unit, in the layout of the worked example', () => {
    const items = [item('big', 50 * MB), item('mid', 30 * MB, { safety: 'Review' }), item('small', 20 * MB, { safety: 'Archive' })];
    for (let i = 0; i < 40; i++) items.push(item(`tiny${i}`, 0, { safety: 'Protected' }));
    renderTreemap(items);

    expect(legend().map((entry) => entry.textContent)).toEqual(['Safe', 'Review', 'Archive', 'Protected']);
    expect(legend().map((entry) => entry.querySelector('.legend-dot').style.background)).toEqual([
      'rgba(16, 185, 129, 0.6)',
      'rgba(245, 158, 11, 0.5)',
      'rgba(99, 102, 241, 0.5)',
      'rgba(107, 114, 128, 0.4)',
    ]);
    const svg = document.querySelector('.treemap-svg');
    expect(svg.getAttribute('viewBox')).toBe('0 0 800 400');
    expect(svg.getAttribute('preserveAspectRatio')).toBe('xMidYMid meet');

    expect(pieces()).toHaveLength(30);
    const [big, mid, small] = pieces().map(rect);
    const box = (r) => ['x', 'y', 'width', 'height'].map((a) => Number(r.getAttribute(a)));
    expect(box(big)).toEqual([1, 1, 398, 398]);
    expect(box(mid)).toEqual([401, 1, 118, 398]);
    expect(box(small)[2]).toBe(278);
    expect(box(small)[3]).toBeCloseTo(1600 / 7 - 2, 9);
    const tiny = rect(pieces()[3]);
    expect([big, mid, small, tiny].map((r) => [r.getAttribute('fill'), r.getAttribute('stroke')])).toEqual([
      ['rgba(16, 185, 129, 0.6)', 'rgba(16, 185, 129, 0.9)'],
      ['rgba(245, 158, 11, 0.5)', 'rgba(245, 158, 11, 0.8)'],
      ['rgba(99, 102, 241, 0.5)', 'rgba(99, 102, 241, 0.8)'],
      ['rgba(107, 114, 128, 0.4)', 'rgba(107, 114, 128, 0.7)'],
    ]);
    expect(labels(pieces()[0])).toEqual(['big', '50.0 MB']);

    // The 0-byte items have no area and no label, and no attribute is NaN.
    const empties = pieces().slice(3);
    expect(empties.every((p) => Number(rect(p).getAttribute('width')) * Number(rect(p).getAttribute('height')) === 0)).toBe(true);
    expect(empties.every((p) => labels(p).length === 0)).toBe(true);
    expect(svg.outerHTML).not.toMatch(/NaN|Infinity/);
  });

  it.each([
    ['no items', []],
    ['only 0-byte items', [item('a', 0), item('b', 0)]],
  ])('%s: the legend and an empty picture', (_, items) => {
    renderTreemap(items);
    expect(legend()).toHaveLength(4);
    expect(document.querySelector('.treemap-svg')).not.toBeNull();
    expect(pieces()).toHaveLength(0);
  });

  it.each([
    // width, height, name, shown name, shown size
    [35, 35, 'abcdefgh', 'abcde…', null],
    [35, 35, 'abcde', 'abcde', null],
    [30, 300, 'abc', null, null],
    [300, 30, 'abc', null, null],
    [100, 40, 'abc', 'abc', null],
    [100, 41, 'abc', 'abc', '1.0 MB'],
    [31, 400, 'a-rather-long-name', 'a-ra…', '1.0 MB'],
  ])('a %i × %i rectangle labels "%s" as %s with size %s', (width, height, name, shownName, shownSize) => {
    expect(pieceLabels({ item: item(name, MB), x: 0, y: 0, width, height })).toEqual({ name: shownName, size: shownSize });
  });

  // A stand-in for the drawn font: every character 7 units wide ("…" too).
  const sevenEach = () => (text) => Array.from(text).length * 7;

  it.each([
    // room, name, label
    [100, 'abc', 'abc'],
    [21, 'abc', 'abc'],
    [20, 'abc', 'a…'],
    [25, 'abcdefgh', 'ab…'],
    [13, 'abcdefgh', null],
    // A mark is never cut: "\xE9" stands whole or not at all.
    [40, 'ab\uFDD0E9cd', 'ab…'],
    [49, 'ab\uFDD0E9cd', 'ab\\xE9…'],
    [35, 'x\u202Ey.pdf', 'x…'],
  ])('in %i units "%s" is labelled %s', (room, name, label) => {
    expect(fitUnits(labelUnits(name), room, sevenEach())).toBe(label);
  });

  it('labels are cut to their own rectangle by their measured width, the size left out where it does not fit', () => {
    const at = (width, height, name) => fittedLabels({ item: item(name, MB), x: 0, y: 0, width, height }, sevenEach);
    expect(at(35, 45, 'abcdefgh')).toEqual({ name: 'ab…', size: null });
    expect(at(60, 45, 'abcdefgh')).toEqual({ name: 'abcdef…', size: '1.0 MB' });
    expect(at(30, 45, 'abcdefgh')).toEqual({ name: null, size: null });
    expect(at(31, 400, 'abcdefgh')).toEqual({ name: 'ab…', size: null });

    // In the page: the drawn labels are the measured ones.
    SVGElement.prototype.getComputedTextLength = function () {
      return Array.from(this.textContent).length * 7;
    };
    try {
      renderTreemap([item('big', 50 * MB), item('a-rather-long-name-here', 30 * MB), item('third', 20 * MB)]);
      // 120 units wide: the character count would give 17 characters and "…", 126 units.
      expect(pieceLabels({ item: item('a-rather-long-name-here', MB), width: 120, height: 400 }).name).toBe('a-rather-long-nam…');
      expect(pieces().map(labels)).toEqual([['big', '50.0 MB'], ['a-rather-long-…', '30.0 MB'], ['third', '20.0 MB']]);
    } finally {
      delete SVGElement.prototype.getComputedTextLength;
    }
  });

  it('hover shows the tooltip of that very item and highlights it; a click hands it over', () => {
    // Two loose-file groups of one folder share its path; each keeps its own tooltip.
    const zips = item('Archives (2 .zip files)', 6 * MB, { path: '/h/Downloads', safety: 'Review' });
    const pngs = item('Images (3 .png files)', 4 * MB, { path: '/h/Downloads', description: 'Pictures' });
    const onItemClick = renderTreemap([zips, pngs]);
    const second = rect(pieces()[1]);
    expect(document.querySelector('.treemap-tooltip')).toBeNull();
    expect([second.getAttribute('stroke-width'), second.getAttribute('opacity')]).toEqual(['1', '0.85']);

    fireEvent.mouseEnter(second);
    const tooltip = document.querySelector('.treemap-tooltip');
    expect(tooltip.querySelector('strong').textContent).toBe('Images (3 .png files)');
    expect(tooltip.textContent).toContain('4.0 MB');
    expect(tooltip.querySelector('.tooltip-desc').textContent).toBe('Pictures');
    expect(tooltip.querySelector('.tooltip-safety').className).toBe('tooltip-safety safety-safe');
    expect([second.getAttribute('stroke'), second.getAttribute('stroke-width'), second.getAttribute('opacity')]).toEqual([
      '#fff',
      '2',
      '1',
    ]);
    expect(rect(pieces()[0]).getAttribute('stroke')).toBe('rgba(245, 158, 11, 0.8)');

    fireEvent.click(second);
    expect(onItemClick).toHaveBeenCalledWith(pngs);
    fireEvent.mouseLeave(second);
    expect(document.querySelector('.treemap-tooltip')).toBeNull();
  });

  it('a rectangle is a tab stop named by its item; Enter or Space hands it over; focus shows its tooltip', () => {
    const zero = item('empty', 0);
    const onItemClick = renderTreemap([item('big', 6 * MB), item('small', 2 * MB, { safety: 'Review' }), zero]);
    const buttons = [...document.querySelectorAll('.treemap-svg [role="button"]')];
    // Largest first, as placed; a rectangle of no area is not reachable.
    expect(buttons.map((b) => [b.tagName, b.getAttribute('tabindex'), b.getAttribute('aria-label')])).toEqual([
      ['rect', '0', 'big, 6.0 MB'],
      ['rect', '0', 'small, 2.0 MB'],
    ]);
    expect(rect(pieces()[2]).getAttribute('tabindex')).toBeNull();

    fireEvent.focus(buttons[1]);
    expect(document.querySelector('.treemap-tooltip strong').textContent).toBe('small');
    expect(buttons[1].getAttribute('stroke')).toBe('#fff');
    expect(fireEvent.keyDown(buttons[1], { key: 'Enter' })).toBe(false);
    expect(onItemClick).toHaveBeenLastCalledWith(expect.objectContaining({ name: 'small' }));
    expect(fireEvent.keyDown(buttons[0], { key: ' ' })).toBe(false);
    expect(onItemClick).toHaveBeenLastCalledWith(expect.objectContaining({ name: 'big' }));
    expect(fireEvent.keyDown(buttons[0], { key: 'a' })).toBe(true);
    expect(onItemClick).toHaveBeenCalledTimes(2);
    fireEvent.blur(buttons[1]);
    expect(document.querySelector('.treemap-tooltip')).toBeNull();
  });

  it('back-end texts are text, never markup', () => {
    const hostile = '<img src=x onerror="window.__treemapHit=1">';
    renderTreemap([item(hostile, MB, { description: hostile })]);
    fireEvent.mouseEnter(rect(pieces()[0]));
    expect(document.querySelector('.treemap-container img')).toBeNull();
    expect(document.querySelector('.treemap-tooltip strong').textContent).toBe(hostile);
  });
});
