import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Archive, ArrowLeft, Folder, LoaderCircle, Lock, Shield, TriangleAlert } from 'lucide-react';
import { formatBytes } from '../format.js';
import { keyboardFocus } from '../focusRing.js';
import { FileName, NamedSentence, displayName } from '../fileName.jsx';
import AdvisorPanel from './AdvisorPanel.jsx';
import { useWindowedRows } from './useWindowedRows.js';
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

// Rows are drawn only where the scroll container shows them. Every row of a list is as tall
// as the stylesheet makes it; a drawn row's height is taken for all of them, so the list
// is as long as it will be before it scrolls. This is the height until a row has been drawn;
// then the space between rows.
const ROW_ESTIMATE = 95;
const ROW_GAP = 6;
const OVERSCAN = 6;
const NOTHING_MOVING = new Set();

// Drawn again only when its own item, place, selection, tab stop or busy state changes:
// choosing a row redraws two.
const ItemRow = memo(function ItemRow({
  item,
  index,
  top,
  selected,
  tabStop,
  busy,
  onSelect,
  onRowKey,
  onExplore,
  onMoveToVault,
  measureRef,
}) {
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
      role="row"
      aria-rowindex={index + 1}
      aria-selected={selected}
      tabIndex={tabStop ? 0 : -1}
      onClick={() => onSelect(item)}
      onKeyDown={(event) => onRowKey(event, item, index)}
    >
      <div className="item-left" role="gridcell">
        <Icon size={16} className={`icon-${look.name}`} aria-hidden="true" />
        <div className="item-info">
          <div className="item-name-row">
            <span className="item-name"><FileName text={item.name} /></span>
            <span className={`safety-badge ${badge.className}`}>{badge.label}</span>
          </div>
          <div className="item-desc" title={displayName(item.description)}>
            <NamedSentence text={item.description} name={item.name} />
          </div>
          {item.last_accessed_days != null && (
            <div className="item-access">Last accessed {item.last_accessed_days} days ago</div>
          )}
        </div>
      </div>
      <div className="item-right" role="gridcell">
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
            <button
              className="vault-btn"
              title="Move to Recovery Vault"
              disabled={busy}
              aria-busy={busy || undefined}
              onClick={act(onMoveToVault)}
            >
              {busy && <LoaderCircle size={11} className="spinning" aria-hidden="true" />}
              Move to Vault
            </button>
          )}
        </div>
      </div>
    </div>
  );
});

// The list mode of the explorer: filter pills, the batch clean of safe items, the drill-down
// into folders and, beside the list, the Storage Advisor of the selected item. `openAt` is
// the path of a treemap item whose drill-down the shell has already started; `chooseAt` a
// treemap item that is a file, chosen in the list of all items.
export default function ExplorerView({
  result,
  onMoveToVault,
  onBatchClean,
  onDrillDown,
  children,
  childrenLoading,
  childrenError = null,
  openAt = null,
  chooseAt = null,
  onOpened,
  // Paths whose move into the vault runs: their "Move to Vault" is busy.
  moving = NOTHING_MOVING,
}) {
  const [category, setCategory] = useState(null);
  const [drillStack, setDrillStack] = useState(() => (openAt ? [openAt] : []));
  const [selected, setSelected] = useState(chooseAt);
  // The row that is the list's one tab stop, by key: the last row focused or chosen.
  const [activeKey, setActiveKey] = useState(() => (chooseAt ? itemKey(chooseAt) : null));

  const drilled = drillStack.length > 0;
  const items = useMemo(
    () => shownItems(result, category, drillStack, children),
    [result, category, drillStack, children],
  );
  const batch = useMemo(() => batchSafeSet(items), [items]);
  // Where each row stands in the shown list, by key (the first of rows that share one).
  const indexOfKey = useMemo(() => {
    const places = new Map();
    items.forEach((item, index) => {
      const key = itemKey(item);
      if (!places.has(key)) places.set(key, index);
    });
    return places;
  }, [items]);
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

  const select = useCallback((item) => {
    setSelected(item);
    setActiveKey(itemKey(item));
  }, []);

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

  // The list scrolls with the main area; where it begins inside it is measured again whenever
  // the pills above it wrap anew. Its rows are as tall as the stylesheet makes them (taller
  // while the advisor panel narrows the list).
  const filtersRef = useRef(null);
  const getItemKey = useCallback((index) => `${itemKey(items[index])}#${index}`, [items]);
  const { containerRef, rows: virtualRows, totalSize, offset: listTop, virtualizer } = useWindowedRows({
    count: rowsShown ? items.length : 0,
    rowHeight: ROW_ESTIMATE,
    measureRows: true,
    gap: ROW_GAP,
    overscan: OVERSCAN,
    getItemKey,
    aboveRef: filtersRef,
  });

  // Keyboard: one row of the list is a tab stop, the last one focused or chosen while it is
  // drawn, else (while the focus is outside the list) the first row in view. The arrows, Home
  // and End move the focus from row to row, Enter and Space choose a row as a click does.
  const [focusInList, setFocusInList] = useState(false);
  const activeIndex = activeKey === null ? -1 : indexOfKey.get(activeKey) ?? -1;
  let tabStopIndex = -1;
  if (virtualRows.some((row) => row.index === activeIndex)) tabStopIndex = activeIndex;
  else if (!focusInList) tabStopIndex = virtualizer.range?.startIndex ?? virtualRows[0]?.index ?? -1;

  // A row to be focused once it is drawn (one scrolled to from afar).
  const pendingFocus = useRef(null);
  const focusRow = useCallback(
    (index, { scroll = true } = {}) => {
      const drawn = containerRef.current?.querySelector(`.explorer-item[data-index="${index}"]`);
      if (drawn) {
        drawn.focus({ preventScroll: !scroll });
        return;
      }
      if (!scroll) return;
      pendingFocus.current = index;
      virtualizer.scrollToIndex(index);
    },
    [virtualizer],
  );
  useLayoutEffect(() => {
    if (pendingFocus.current === null) return;
    const drawn = containerRef.current?.querySelector(`.explorer-item[data-index="${pendingFocus.current}"]`);
    if (!drawn) return;
    pendingFocus.current = null;
    drawn.focus();
  });

  const count = rowsShown ? items.length : 0;
  const onRowKey = useCallback(
    (event, item, index) => {
      const onRow = event.target === event.currentTarget;
      let to = null;
      if (event.key === 'ArrowDown') to = Math.min(index + 1, count - 1);
      else if (event.key === 'ArrowUp') to = Math.max(index - 1, 0);
      else if (onRow && event.key === 'Home') to = 0;
      else if (onRow && event.key === 'End') to = count - 1;
      else if (onRow && (event.key === 'Enter' || event.key === ' ')) {
        event.preventDefault();
        select(item);
        return;
      }
      if (to === null) return;
      event.preventDefault();
      focusRow(to);
    },
    [count, focusRow, select],
  );

  // Where the focus was in the list or the advisor panel: the row it stood on, or the row of
  // the panel's item. When what held it goes (its row has left the list, the panel has
  // closed), the focus goes to that row or to the row now in its place, not to the page.
  const focusPlace = useRef(null);
  const mainRef = useRef(null);
  const latest = useRef(null);
  const listedFolder = drillStack.length > 0 ? drillStack[drillStack.length - 1] : null;
  latest.current = { items, indexOfKey, selectedKey, listedFolder };
  // Listened to natively: the focus that a closing dialog gives back while React commits
  // the closing does not reach React's own handlers.
  useEffect(() => {
    const main = mainRef.current;
    const onFocusIn = (event) => {
      const { items: shown, indexOfKey: places, selectedKey: chosen, listedFolder: folder } = latest.current;
      setFocusInList(event.target.closest('.explorer-list') !== null);
      const focusedRow = event.target.closest('.explorer-item');
      if (focusedRow) {
        const index = Number(focusedRow.getAttribute('data-index'));
        const key = itemKey(shown[index]);
        focusPlace.current = { key, index, folder, holder: event.target };
        if (event.target === focusedRow) setActiveKey(key);
      } else if (chosen !== null && event.target.closest('.detail-panel')) {
        const index = places.get(chosen) ?? -1;
        focusPlace.current = { key: chosen, index, folder, holder: event.target };
      } else {
        focusPlace.current = null;
      }
    };
    const onFocusOut = (event) => {
      // Focus that left for elsewhere (a dialog, the sidebar) is not looked after here; focus
      // that went nowhere may have been taken away with its element, which the check below
      // tells from a click on nothing.
      if (event.relatedTarget && !main.contains(event.relatedTarget)) focusPlace.current = null;
      if (!event.relatedTarget?.closest('.explorer-list')) setFocusInList(false);
    };
    main.addEventListener('focusin', onFocusIn);
    main.addEventListener('focusout', onFocusOut);
    return () => {
      main.removeEventListener('focusin', onFocusIn);
      main.removeEventListener('focusout', onFocusOut);
    };
  }, []);
  // A listing opened from a row (its explore button) takes the focus to its first row once it
  // has come; one with no rows, to "Back".
  const backRef = useRef(null);
  useLayoutEffect(() => {
    const place = focusPlace.current;
    if (place === null || place.holder.isConnected) return;
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) {
      focusPlace.current = null;
      return;
    }
    // The rows are still to come.
    if (drilled && childrenLoading) return;
    focusPlace.current = null;
    if (count === 0) {
      backRef.current?.focus();
      return;
    }
    const index = indexOfKey.get(place.key);
    let to = 0;
    if (index !== undefined) to = index;
    else if (place.folder === listedFolder) to = Math.min(Math.max(place.index, 0), count - 1);
    setActiveKey(itemKey(items[to]));
    // After a click, the row is not scrolled to from afar.
    focusRow(to, { scroll: keyboardFocus() });
  });

  // Opened from the treemap, whose rectangle held the focus: on a file, its row is scrolled to
  // and takes the focus; on a folder, the listing's first row once it has come.
  useEffect(() => {
    // Only what the explorer was created with counts; the shell may forget it now.
    if (openAt || chooseAt) onOpened?.();
    if (openAt) focusPlace.current = { key: null, index: 0, folder: null, holder: { isConnected: false } };
    if (chooseAt) {
      const index = indexOfKey.get(itemKey(chooseAt));
      if (index !== undefined) focusRow(index);
    }
  }, []);

  let list;
  if (drilled && childrenLoading) {
    list = <div className="loading">Scanning directory...</div>;
  } else if (failed) {
    list = (
      <div className="loading drill-failed">
        <div>This item cannot be opened as a folder</div>
        <div className="drill-failed-reason">{displayName(childrenError)}</div>
      </div>
    );
  } else if (items.length === 0) {
    list = (
      <div className="loading">{drilled ? 'No entries of 1 MB or more in this folder' : 'No items to show'}</div>
    );
  } else {
    list = (
      <div
        className="explorer-list"
        role="grid"
        aria-label="Scanned items"
        aria-rowcount={items.length}
        style={{ height: totalSize }}
      >
        {virtualRows.map((row) => {
          const item = items[row.index];
          return (
            <ItemRow
              key={row.key}
              item={item}
              index={row.index}
              top={row.start - listTop}
              selected={itemKey(item) === selectedKey}
              tabStop={row.index === tabStopIndex}
              busy={moving.has(item.path)}
              onSelect={select}
              onRowKey={onRowKey}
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
          <button className="back-btn" ref={backRef} onClick={back}>
            <ArrowLeft size={14} aria-hidden="true" />
            <span>Back</span>
          </button>
          <span className="breadcrumb-path"><FileName text={drillStack[drillStack.length - 1]} /></span>
        </div>
      )}

      <div className="explorer-main" ref={mainRef}>
        <div className="explorer-list-container" ref={containerRef}>
          {list}
        </div>
        {shownSelection && (
          <AdvisorPanel
            item={shownSelection}
            busy={moving.has(shownSelection.path)}
            onClose={() => setSelected(null)}
            onMoveToVault={onMoveToVault}
          />
        )}
      </div>
    </div>
  );
}
