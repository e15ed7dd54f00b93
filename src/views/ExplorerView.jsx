import { useEffect, useState } from 'react';
import { Archive, ArrowLeft, Folder, Lock, Shield, TriangleAlert } from 'lucide-react';
import { formatBytes } from '../format.js';
import AdvisorPanel from './AdvisorPanel.jsx';
import { batchSafeSet, itemKey, offersRowMove, safetyBadge, shownItems, sumSizes } from './explorerModel.js';
import './explorer.css';

const SAFETY_LOOK = {
  Safe: { icon: Shield, name: 'safe' },
  Review: { icon: TriangleAlert, name: 'review' },
  Archive: { icon: Archive, name: 'archive' },
  Protected: { icon: Lock, name: 'protected' },
};

function ItemRow({ item, selected, onSelect, onExplore, onMoveToVault }) {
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
      className={`explorer-item safety-${look.name}${selected ? ' selected' : ''}`}
      data-path={item.path}
      onClick={() => onSelect(item)}
    >
      <div className="item-left">
        <Icon size={16} className={`icon-${look.name}`} aria-hidden="true" />
        <div className="item-info">
          <div className="item-name-row">
            <span className="item-name">{item.name}</span>
            <span className={`safety-badge ${badge.className}`}>{badge.label}</span>
          </div>
          <div className="item-desc">{item.description}</div>
          {item.last_accessed_days != null && (
            <div className="item-access">Last accessed {item.last_accessed_days} days ago</div>
          )}
        </div>
      </div>
      <div className="item-right">
        <span className="item-size">{formatBytes(item.size_bytes)}</span>
        <div className="item-actions">
          <button className="drill-btn" title="Explore contents" aria-label="Explore contents" onClick={act(onExplore)}>
            <Folder size={14} aria-hidden="true" />
          </button>
          {offersRowMove(item) && (
            <button className="vault-btn" title="Move to Recovery Vault" onClick={act(onMoveToVault)}>
              Move to Vault
            </button>
          )}
        </div>
      </div>
    </div>
  );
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

  const items = shownItems(result, category, drillStack, children);
  const batch = batchSafeSet(items);
  const batchTotal = formatBytes(sumSizes(batch));
  const drilled = drillStack.length > 0;
  const selectedKey = selected ? itemKey(selected) : null;

  const choose = (name) => {
    setCategory(name);
    setDrillStack([]);
  };

  const explore = (item) => {
    setDrillStack((stack) => [...stack, item.path]);
    onDrillDown(item.path);
  };

  const back = () => {
    const rest = drillStack.slice(0, -1);
    setDrillStack(rest);
    if (rest.length > 0) onDrillDown(rest[rest.length - 1]);
  };

  let list;
  if (drilled && childrenLoading) {
    list = <div className="loading">Scanning directory...</div>;
  } else if (items.length === 0) {
    list = (
      <div className="loading">{drilled ? 'No entries of 1 MB or more in this folder' : 'No items to show'}</div>
    );
  } else {
    list = (
      <div className="explorer-list">
        {items.map((item, index) => (
          <ItemRow
            key={`${itemKey(item)}#${index}`}
            item={item}
            selected={itemKey(item) === selectedKey}
            onSelect={setSelected}
            onExplore={explore}
            onMoveToVault={onMoveToVault}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="explorer" data-view="explorer">
      <div className="explorer-filters">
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
          <span className="breadcrumb-path">{drillStack[drillStack.length - 1]}</span>
        </div>
      )}

      <div className="explorer-main">
        <div className="explorer-list-container">{list}</div>
        {selected && (
          <AdvisorPanel item={selected} onClose={() => setSelected(null)} onMoveToVault={onMoveToVault} />
        )}
      </div>
    </div>
  );
}
