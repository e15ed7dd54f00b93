// Slice-and-dice layout with a fixed 0.6 rule: each piece is cut off the free area along
// its longer side, unless it would take more than 0.6 of that side, in which case it takes
// the whole side and is cut across. The pieces are deliberately not exactly proportional.

// a × share × ratio, where a share of 0 gives 0 even when the free area has collapsed and
// the ratio is infinite (0 × Infinity would be NaN).
function scaled(length, share, ratio) {
  return share === 0 ? 0 : length * share * ratio;
}

// Returns { item, x, y, width, height } for each item, in placing order (largest first).
export function layoutTreemap(items, W, H) {
  const total = items.reduce((sum, item) => sum + item.size_bytes, 0);
  if (items.length === 0 || !(total > 0)) return [];

  let x = 0;
  let y = 0;
  let w = W;
  let h = H;
  const placed = [];
  const sorted = [...items].sort((a, b) => b.size_bytes - a.size_bytes);

  for (const item of sorted) {
    const share = item.size_bytes / total;
    if (w >= h) {
      const width = Math.min(scaled(w, share, H / h), w);
      if (width > 0.6 * w) {
        const height = Math.min(scaled(h, share, W / w), h);
        placed.push({ item, x, y, width: w, height });
        y += height;
        h -= height;
      } else {
        placed.push({ item, x, y, width, height: h });
        x += width;
        w -= width;
      }
    } else {
      const height = Math.min(scaled(h, share, W / w), h);
      if (height > 0.6 * h) {
        const width = Math.min(scaled(w, share, H / h), w);
        placed.push({ item, x, y, width, height: h });
        x += width;
        w -= width;
      } else {
        placed.push({ item, x, y, width: w, height });
        y += height;
        h -= height;
      }
    }
  }
  return placed;
}
