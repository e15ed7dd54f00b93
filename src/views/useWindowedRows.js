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
// shows them, with `gap` px between rows. Every row is `rowHeight` px tall (its style fixes
// it, so nothing is measured and the list never grows under a scroll); with `measureRows`,
// the stylesheet says how tall and `rowHeight` is the estimate until a row has been drawn:
// the first drawn row's height is then taken for all of them, again whenever the rows change
// their layout, so the list is as long as it will be before it scrolls. A row is an element
// with `data-index` inside the container; the one holding the keyboard focus stays drawn
// with its neighbours while it is scrolled away, so Tab goes on to the next row.
//
// Where the list begins is measured after every drawing and whenever `aboveRef`'s element
// (what stands above the list and may change size without a drawing; by default the
// container's parent) or the scrolling area changes size.
//
// Place each of `rows` at translateY(row.start - offset) inside a container of `totalSize`.
// `virtualizer` is there for scrolling to a row and for measuring rows.
export function useWindowedRows({ count, rowHeight, measureRows = false, gap, overscan = 6, getItemKey, aboveRef }) {
  const containerRef = useRef(null);
  const scroller = useRef(null);
  const getScrollElement = useCallback(() => {
    if (!scroller.current && containerRef.current) scroller.current = scrollParent(containerRef.current);
    return scroller.current;
  }, []);

  // Where the list begins inside the scrolling area.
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
    const above = aboveRef ? aboveRef.current : containerRef.current?.parentElement;
    if (above) observer.observe(above);
    const scrolling = getScrollElement();
    if (scrolling) observer.observe(scrolling);
    return () => observer.disconnect();
  }, [measureOffset, getScrollElement, aboveRef]);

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

  const [drawnHeight, setDrawnHeight] = useState(rowHeight);
  const height = measureRows ? drawnHeight : rowHeight;
  const estimateSize = useCallback(() => height, [height]);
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

  // The height of a drawn row, measured before the page is painted.
  const measureRowHeight = useCallback(() => {
    if (!measureRows) return;
    const drawn = containerRef.current?.querySelector('[data-index]');
    const measured = drawn ? drawn.getBoundingClientRect().height : 0;
    if (measured > 0) setDrawnHeight((old) => (Math.abs(old - measured) < 0.5 ? old : measured));
  }, [measureRows]);
  useLayoutEffect(measureRowHeight);
  useLayoutEffect(() => {
    if (measureRows) virtualizer.measure();
  }, [measureRows, height, virtualizer]);
  useEffect(() => {
    if (!measureRows || typeof ResizeObserver === 'undefined' || !containerRef.current) return undefined;
    const observer = new ResizeObserver(measureRowHeight);
    observer.observe(containerRef.current);
    return () => observer.disconnect();
  }, [measureRows, measureRowHeight]);

  const rows = virtualizer.getVirtualItems();
  return { containerRef, rows, totalSize: virtualizer.getTotalSize(), offset, virtualizer };
}
