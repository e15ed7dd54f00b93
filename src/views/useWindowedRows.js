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
// `keepIndex` names a row that stays drawn wherever the list is scrolled (the list's tab
// stop, so that Tab enters the list there). `initialOffset`, when given, is where the
// scrolling area stands when the list is first drawn (a list drawn again after a reload
// comes back to its place).
//
// Place each of `rows` at translateY(row.start - offset) inside a container of `totalSize`.
// `virtualizer` is there for scrolling to a row and for measuring rows; its `scrollOffset` is
// where the scrolling area stands.
export function useWindowedRows({
  count,
  rowHeight,
  measureRows = false,
  gap,
  overscan = 6,
  getItemKey,
  aboveRef,
  keepIndex = -1,
  initialOffset,
}) {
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
    const extra = focused >= 0 ? [focused - 1, focused, focused + 1] : [];
    extra.push(keepIndex);
    const drawn = new Set(indexes);
    for (const index of extra) {
      if (index >= 0 && index < range.count) drawn.add(index);
    }
    return drawn.size === indexes.length ? indexes : [...drawn].sort((a, b) => a - b);
  }, [keepIndex]);

  // Before the virtualizer first reads where the area stands.
  const startAt = useRef(initialOffset);
  useLayoutEffect(() => {
    const scrolling = getScrollElement();
    if (startAt.current != null && scrolling) scrolling.scrollTop = startAt.current;
  }, [getScrollElement]);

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
    initialOffset: startAt.current ?? 0,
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
