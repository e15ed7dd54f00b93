import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';
import { Archive, ArrowLeft, Folder, Lock, Shield, TriangleAlert } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FileName, NamedSentence } from '../fileName.jsx';
import AdvisorPanel from './AdvisorPanel.jsx';
import {
  batchSafeSet,
  isPlainFile,
  itemKey,
  offersRowMove,
  safetyBadge,
  shownItems,
  sumSizes,
} from './explorerModel.js';
import './explorer.css';

const SAFETY_LOOK = {
  Safe: { icon: Shield, name: 'safe' },
  Review: { icon: TriangleAlert, name: 'review' },
  Archive: { icon: Archive, name: 'archive' },
  Protected: { icon: Lock, name: 'protected' },
};

// Rows are drawn only where the scroll container shows them; these are the height a row is
// taken to have until it has been drawn and measured, and the space between rows.
const ROW_ESTIMATE = 76;
const ROW_GAP = 6;
const OVERSCAN = 6;

// Drawn again only when its own item, place or selection changes: choosing a row redraws two.
const ItemRow = memo(function ItemRow({ item, index, top, selected, onSelect, onExplore, onMoveToVault, measureRef }) {
  const look = SAFETY_LOOK[item.safety] ?? SAFETY_LOOK.Protected;
  const Icon = look.icon;
  const badge = safetyBadge(item.safety_score);
  // The buttons act on the item without selecting its row.
  const act = (action) => (event) => {
    event.stopPropagation();
    action(item);
  };
  return (
    <div
      ref={measureRef}
      data-index={index}
      className={`explorer-item safety-${look.name}${selected ? ' selected' : ''}`}
      data-path={item.path}
      style={{ transform: `translateY(${top}px)` }}
      onClick={() => onSelect(item)}
    >
      <div className="item-left">
        <Icon size={16} className={`icon-${look.name}`} aria-hidden="true" />
        <div className="item-info">
          <div className="item-name-row">
            <span className="item-name"><FileName text={item.name} /></span>
            <span className={`safety-badge ${badge.className}`}>{badge.label}</span>
          </div>
          <div className="item-desc"><NamedSentence text={item.description} name={item.name} /></div>
          {item.last_accessed_days != null && (
            <div className="item-access">Last accessed {item.last_accessed_days} days ago</div>
          )}
        </div>
      </div>
      <div className="item-right">
        <span className="item-size">{formatBytes(item.size_bytes)}</span>
        <div className="item-actions">
          {!isPlainFile(item) && (
            // The page draws this tooltip itself: the toolkit's own one for a title stays
            // floating when the drill-down takes the button away from under the pointer.
            <button className="drill-btn" aria-label="Explore contents" onClick={act(onExplore)}>
              <Folder size={14} aria-hidden="true" />
              <span className="drill-tip" aria-hidden="true">
                Explore contents
              </span>
            </button>
          )}
          {offersRowMove(item) && (
            <button className="vault-btn" title="Move to Recovery Vault" onClick={act(onMoveToVault)}>
              Move to Vault
            </button>
          )}
        </div>
      </div>
    </div>
  );
});

// The nearest ancestor that scrolls the list: the main area of the window.
function scrollParent(node) {
  for (let element = node?.parentElement; element; element = element.parentElement) {
    const { overflowY } = getComputedStyle(element);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return element;
  }
  return document.scrollingElement ?? document.documentElement;
}

// The list mode of the explorer: filter pills, the batch clean of safe items, the drill-down
// into folders and, beside the list, the Storage Advisor of the selected item. `openAt` is
// the path of a treemap item whose drill-down the shell has already started.
export default function ExplorerView({
  result,
  onMoveToVault,
  onBatchClean,
  onDrillDown,
  children,
  childrenLoading,
  childrenError = null,
  openAt = null,
  onOpened,
}) {
  const [category, setCategory] = useState(null);
  const [drillStack, setDrillStack] = useState(() => (openAt ? [openAt] : []));
  const [selected, setSelected] = useState(null);

  useEffect(() => {
    // Only the path the explorer was created with counts; the shell may forget it now.
    if (openAt) onOpened?.();
  }, []);

  const drilled = drillStack.length > 0;
  const items = useMemo(
    () => shownItems(result, category, drillStack, children),
    [result, category, drillStack, children],
  );
  const batch = useMemo(() => batchSafeSet(items), [items]);
  const batchTotal = formatBytes(sumSizes(batch));

  // A result item that has left the result (moved into the vault) is no longer advised on.
  // Drill-down children are not part of the result; they stay chosen until replaced.
  const resultKeys = useMemo(() => new Set(result.items.map(itemKey)), [result.items]);
  const selectionGone = selected !== null && selected.category !== 'Drill-down' && !resultKeys.has(itemKey(selected));
  const shownSelection = selectionGone ? null : selected;
  useEffect(() => {
    if (selectionGone) setSelected(null);
  }, [selectionGone]);
  const selectedKey = shownSelection ? itemKey(shownSelection) : null;

  const choose = (name) => {
    setCategory(name);
    setDrillStack([]);
  };

  const explore = useCallback(
    (item) => {
      setDrillStack((stack) => [...stack, item.path]);
      onDrillDown(item.path);
    },
    [onDrillDown],
  );

  const back = () => {
    const rest = drillStack.slice(0, -1);
    setDrillStack(rest);
    if (rest.length > 0) onDrillDown(rest[rest.length - 1]);
  };

  const failed = drilled && !childrenLoading && childrenError !== null;
  const rowsShown = !(drilled && childrenLoading) && !failed && items.length > 0;

  // The list scrolls with the main area; where it begins inside it is measured after every
  // drawing and whenever the pills above it wrap anew.
  const containerRef = useRef(null);
  const filtersRef = useRef(null);
  const scroller = useRef(null);
  const getScrollElement = useCallback(() => {
    if (!scroller.current && containerRef.current) scroller.current = scrollParent(containerRef.current);
    return scroller.current;
  }, []);
  const [listTop, setListTop] = useState(0);
  const measureListTop = useCallback(() => {
    const container = containerRef.current;
    const scrolling = getScrollElement();
    if (!container || !scrolling) return;
    const top =
      container.getBoundingClientRect().top -
      scrolling.getBoundingClientRect().top -
      scrolling.clientTop +
      scrolling.scrollTop;
    setListTop((old) => (Math.abs(old - top) < 1 ? old : top));
  }, [getScrollElement]);
  useLayoutEffect(measureListTop);
  useEffect(() => {
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measureListTop);
    if (filtersRef.current) observer.observe(filtersRef.current);
    const scrolling = getScrollElement();
    if (scrolling) observer.observe(scrolling);
    return () => observer.disconnect();
  }, [measureListTop, getScrollElement]);

  // The row holding the keyboard focus stays drawn while it is scrolled out of view, so the
  // focus is not lost with it; its neighbours too, so Tab and Shift+Tab go on to the next row,
  // not to whatever row is drawn next.
  const rangeExtractor = useCallback((range) => {
    const indexes = defaultRangeExtractor(range);
    const active = document.activeElement;
    const row = containerRef.current?.contains(active) ? active.closest('.explorer-item') : null;
    const focusedIndex = row ? Number(row.getAttribute('data-index')) : -1;
    if (focusedIndex < 0 || focusedIndex >= range.count) return indexes;
    const kept = new Set(indexes);
    for (const index of [focusedIndex - 1, focusedIndex, focusedIndex + 1]) {
      if (index >= 0 && index < range.count) kept.add(index);
    }
    return [...kept].sort((a, b) => a - b);
  }, []);

  const getItemKey = useCallback((index) => `${itemKey(items[index])}#${index}`, [items]);
  const estimateSize = useCallback(() => ROW_ESTIMATE, []);
  const virtualizer = useVirtualizer({
    count: rowsShown ? items.length : 0,
    getScrollElement,
    estimateSize,
    getItemKey,
    rangeExtractor,
    overscan: OVERSCAN,
    gap: ROW_GAP,
    scrollMargin: listTop,
    // Until the main area has been measured, the window's height: the first drawing already
    // holds the rows in view.
    initialRect: { width: 0, height: window.innerHeight },
  });

  let list;
  if (drilled && childrenLoading) {
    list = <div className="loading">Scanning directory...</div>;
  } else if (failed) {
    list = (
      <div className="loading drill-failed">
        <div>This item cannot be opened as a folder</div>
        <div className="drill-failed-reason">{childrenError}</div>
      </div>
    );
  } else if (items.length === 0) {
    list = (
      <div className="loading">{drilled ? 'No entries of 1 MB or more in this folder' : 'No items to show'}</div>
    );
  } else {
    list = (
      <div className="explorer-list" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          return (
            <ItemRow
              key={row.key}
              item={item}
              index={row.index}
              top={row.start - listTop}
              selected={itemKey(item) === selectedKey}
              onSelect={setSelected}
              onExplore={explore}
              onMoveToVault={onMoveToVault}
              measureRef={virtualizer.measureElement}
            />
          );
        })}
      </div>
    );
  }

  return (
    <div className="explorer" data-view="explorer">
      <div className="explorer-filters" ref={filtersRef}>
        <button className={`filter-btn${category === null ? ' active' : ''}`} onClick={() => choose(null)}>
          All
        </button>
        {result.categories.map((entry) => (
          <button
            key={entry.name}
            className={`filter-btn${category === entry.name ? ' active' : ''}`}
            onClick={() => choose(entry.name)}
          >
            {entry.name} <span className="filter-size">{formatBytes(entry.size_bytes)}</span>
          </button>
        ))}
      </div>

      {batch.length > 1 && (
        <div className="batch-clean-bar">
          <div className="batch-clean-info">
            <Shield size={16} className="icon-safe" aria-hidden="true" />
            <span className="batch-clean-count">{batch.length} items safe to clean</span>
            <span className="batch-clean-size">{batchTotal}</span>
          </div>
          <button className="batch-clean-btn" onClick={() => onBatchClean(batch)}>
            🟢 Clean All Safe Items → {batchTotal}
          </button>
        </div>
      )}

      {drilled && (
        <div className="explorer-breadcrumb">
          <button className="back-btn" onClick={back}>
            <ArrowLeft size={14} aria-hidden="true" />
            <span>Back</span>
          </button>
          <span className="breadcrumb-path"><FileName text={drillStack[drillStack.length - 1]} /></span>
        </div>
      )}

      <div className="explorer-main">
        <div className="explorer-list-container" ref={containerRef}>
          {list}
        </div>
        {shownSelection && (
          <AdvisorPanel item={shownSelection} onClose={() => setSelected(null)} onMoveToVault={onMoveToVault} />
        )}
      </div>
    </div>
  );
}
