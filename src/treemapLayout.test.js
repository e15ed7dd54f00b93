import { describe, expect, it } from 'vitest';
import { layoutTreemap } from './treemapLayout.js';

const items = (...sizes) => sizes.map((size_bytes, i) => ({ name: `i${i}`, path: `/p/${i}`, size_bytes }));
const boxes = (placed) => placed.map(({ x, y, width, height }) => [x, y, width, height]);

function expectBoxes(placed, expected) {
  const got = boxes(placed);
  expect(got).toHaveLength(expected.length);
  got.forEach((box, i) => box.forEach((value, k) => expect(value).toBeCloseTo(expected[i][k], 9)));
}

describe('layoutTreemap', () => {
  it.each([
    ['50, 30, 20', [50, 30, 20], [[0, 0, 400, 400], [400, 0, 120, 400], [520, 0, 280, 1600 / 7]]],
    ['70, 20, 10', [70, 20, 10], [[0, 0, 800, 280], [0, 280, 800, 24], [0, 304, 1000 / 3, 96]]],
    ['100', [100], [[0, 0, 800, 400]]],
  ])('worked example %s in 800 × 400', (_, sizes, expected) => {
    expectBoxes(layoutTreemap(items(...sizes), 800, 400), expected);
  });

  it('places largest first whatever the input order, without touching the input', () => {
    const input = items(20, 50, 30);
    const before = input.map((item) => item.name);
    const placed = layoutTreemap(input, 800, 400);
    expect(placed.map((p) => p.item.size_bytes)).toEqual([50, 30, 20]);
    expect(placed[0].item).toBe(input[1]);
    expect(input.map((item) => item.name)).toEqual(before);
    expectBoxes(placed, [[0, 0, 400, 400], [400, 0, 120, 400], [520, 0, 280, 1600 / 7]]);
  });

  it('keeps equal sizes in their given order', () => {
    const placed = layoutTreemap(items(5, 5, 5), 800, 400);
    expect(placed.map((p) => p.item.name)).toEqual(['i0', 'i1', 'i2']);
  });

  it.each([
    ['no items', []],
    ['only empty items', items(0, 0, 0)],
  ])('%s: no rectangles', (_, list) => {
    expect(layoutTreemap(list, 800, 400)).toEqual([]);
  });

  it('0-byte items get rectangles of no area, never NaN, also after one item filled the whole area', () => {
    // The single sized item takes all of 800 × 400, leaving a free area of no height: the
    // empty items after it must not compute 0 × Infinity.
    for (const list of [items(10, 0), items(7, 0, 0), items(3, 0, 2, 0, 1)]) {
      const placed = layoutTreemap(list, 800, 400);
      expect(placed).toHaveLength(list.length);
      for (const { item, x, y, width, height } of placed) {
        for (const v of [x, y, width, height]) expect(Number.isFinite(v)).toBe(true);
        if (item.size_bytes === 0) expect(width * height).toBe(0);
      }
    }
    expect(boxes(layoutTreemap(items(7, 0, 0), 800, 400))).toEqual([
      [0, 0, 800, 400],
      [0, 400, 0, 0],
      [0, 400, 0, 0],
    ]);
  });
});
