import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';

// The nearest ancestor that scrolls the list: the main area of the window.
export function scrollParent(node) {
  for (let element = node?.parentElement; element; element = element.parentElement) {
    const { overflowY } = getComputedStyle(element);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return element;
  }
  return document.scrollingElement ?? document.documentElement;
}

// The rows of a long list that scrolls with the main area, drawn only where the main area
// shows them. Every row is `rowHeight` px tall (its style fixes it, so nothing is measured
// and the list never grows under a scroll) with `gap` px between rows. A row is an element
// with `data-index` inside the container; the one holding the keyboard focus stays drawn
// with its neighbours while it is scrolled away, so Tab goes on to the next row.
//
// Place each of `rows` at translateY(row.start - offset) inside a container of `totalSize`.
export function useWindowedRows({ count, rowHeight, gap, overscan = 6, getItemKey }) {
  const containerRef = useRef(null);
  const scroller = useRef(null);
  const getScrollElement = useCallback(() => {
    if (!scroller.current && containerRef.current) scroller.current = scrollParent(containerRef.current);
    return scroller.current;
  }, []);

  // Where the list begins inside the scrolling area: measured after every drawing and
  // whenever what stands above it changes size.
  const [offset, setOffset] = useState(0);
  const measureOffset = useCallback(() => {
    const container = containerRef.current;
    const scrolling = getScrollElement();
    if (!container || !scrolling) return;
    const top =
      container.getBoundingClientRect().top -
      scrolling.getBoundingClientRect().top -
      scrolling.clientTop +
      scrolling.scrollTop;
    setOffset((old) => (Math.abs(old - top) < 1 ? old : top));
  }, [getScrollElement]);
  useLayoutEffect(measureOffset);
  useEffect(() => {
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measureOffset);
    const view = containerRef.current?.parentElement;
    if (view) observer.observe(view);
    const scrolling = getScrollElement();
    if (scrolling) observer.observe(scrolling);
    return () => observer.disconnect();
  }, [measureOffset, getScrollElement]);

  const rangeExtractor = useCallback((range) => {
    const indexes = defaultRangeExtractor(range);
    const active = document.activeElement;
    const row = containerRef.current?.contains(active) ? active.closest('[data-index]') : null;
    const focused = row ? Number(row.getAttribute('data-index')) : -1;
    if (focused < 0 || focused >= range.count) return indexes;
    const kept = new Set(indexes);
    for (const index of [focused - 1, focused, focused + 1]) {
      if (index >= 0 && index < range.count) kept.add(index);
    }
    return [...kept].sort((a, b) => a - b);
  }, []);

  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement,
    estimateSize,
    getItemKey,
    rangeExtractor,
    overscan,
    gap,
    scrollMargin: offset,
    // Until the main area has been measured, the window's height: the first drawing already
    // holds the rows in view.
    initialRect: { width: 0, height: window.innerHeight },
  });

  return { containerRef, rows: virtualizer.getVirtualItems(), totalSize: virtualizer.getTotalSize(), offset };
}
