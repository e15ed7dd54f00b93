import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { Clock, Info, LoaderCircle, RotateCcw, Trash2, TriangleAlert } from 'lucide-react';
import { invoke } from '../bridge.js';
import { countOf, formatBytes } from '../format.js';
import { displayName, FileName } from '../fileName.jsx';
import { DAY_MS, parseRfc3339 } from '../rfc3339.js';
import { useWindowedRows } from './useWindowedRows.js';
import './viewLayout.css';
import './RecoveryVaultView.css';

// Whole days left until the expiry, rounded up and never below 0; null when the expiry
// text cannot be read, so no made-up countdown is ever shown.
export function daysUntilExpiry(expiresAt, now = Date.now()) {
  const expiry = parseRfc3339(expiresAt);
  if (expiry === null) return null;
  return Math.max(0, Math.ceil((expiry - now) / DAY_MS));
}

export function expiryText(expiresAt, now = Date.now()) {
  const days = daysUntilExpiry(expiresAt, now);
  return days === null ? 'Expiry unknown' : `${days} days until auto-deletion`;
}

// Only the rows in view are drawn. A row's three lines never wrap, so every row is as tall
// as its style says (.vault-item); the space between rows is the list's gap.
export const ROW_HEIGHT = 82;
const ROW_GAP = 6;
const NO_IDS = new Set();

// Drawn again only when its own entry, place or busy state changes: one action, or a reload
// that keeps an entry, redraws no other row.
const VaultRow = memo(function VaultRow({ item, index, top, now, busy, onRestore, onDeletePermanently }) {
  return (
    <div
      className={`vault-item view-row card${busy ? ' busy' : ''}`}
      data-index={index}
      aria-busy={busy || undefined}
      style={{ transform: `translateY(${top}px)` }}
    >
      <div className="vault-item-info view-row-info">
        <div className="vault-item-name" title={displayName(item.name)}>
          <FileName text={item.name} />
        </div>
        <div className="vault-item-path view-row-path" title={displayName(item.original_path)}>
          <FileName text={item.original_path} />
        </div>
        <div className="vault-item-meta">
          <Clock size={12} aria-hidden="true" />
          <span>
            {expiryText(item.expires_at, now)} · {item.category}
          </span>
        </div>
      </div>
      <div className="vault-item-actions">
        {busy && <LoaderCircle size={14} className="vault-item-busy spinning" aria-hidden="true" />}
        <span className="vault-item-size">{formatBytes(item.size_bytes)}</span>
        <button className="vault-restore-btn" disabled={busy} onClick={() => onRestore(item.id)}>
          <RotateCcw size={12} aria-hidden="true" />
          Restore
        </button>
        <button className="vault-delete-btn" disabled={busy} onClick={() => onDeletePermanently(item.id)}>
          <Trash2 size={12} aria-hidden="true" />
          Delete Now
        </button>
      </div>
    </div>
  );
});

function VaultList({ items, busyIds, onRestore, onDeletePermanently }) {
  // One clock reading per list, not per drawing: scrolling keeps every row as it was.
  const now = useMemo(() => Date.now(), [items]);
  const getItemKey = useCallback((index) => String(items[index].id), [items]);
  const { containerRef, rows, totalSize, offset } = useWindowedRows({
    count: items.length,
    rowHeight: ROW_HEIGHT,
    gap: ROW_GAP,
    getItemKey,
  });
  return (
    <div className="vault-list" ref={containerRef} style={{ height: totalSize }}>
      {rows.map((row) => {
        const item = items[row.index];
        return (
          <VaultRow
            key={row.key}
            item={item}
            index={row.index}
            top={row.start - offset}
            now={now}
            busy={busyIds.has(item.id)}
            onRestore={onRestore}
            onDeletePermanently={onDeletePermanently}
          />
        );
      })}
    </div>
  );
}

// What the vault folder holds beyond the list (`vault_notices`), asked again whenever the
// list has been loaded: entries that no vault record names, which the vault leaves untouched, and
// what moves finished after an interruption left in place. Never holds anything up: until
// it answers, and when it fails, nothing is said.
function useVaultNotices(loading) {
  const [notices, setNotices] = useState(null);
  useEffect(() => {
    if (loading) return undefined;
    let current = true;
    Promise.resolve(invoke('vault_notices')).then(
      (answer) => current && setNotices(answer ?? null),
      (err) => console.error('Failed to read the vault folder:', err),
    );
    return () => {
      current = false;
    };
  }, [loading]);
  return notices;
}

function VaultNotices({ notices }) {
  const unrecorded = notices?.unrecorded ?? 0;
  const partly = notices?.partly_moved ?? [];
  if (unrecorded === 0 && partly.length === 0) return null;
  return (
    <div className="vault-notices" role="status">
      {unrecorded > 0 && (
        <p className="vault-notice">
          <Info size={14} aria-hidden="true" />
          <span>
            {unrecorded === 1 ? '1 item' : `${unrecorded} items`} in the vault folder{' '}
            <FileName text={notices.folder} /> {unrecorded === 1 ? 'has' : 'have'} no vault record, so{' '}
            {unrecorded === 1 ? 'it is' : 'they are'} not listed here. Veltrane leaves{' '}
            {unrecorded === 1 ? 'it' : 'them'} untouched.
          </span>
        </p>
      )}
      {partly.map((move) => (
        <p className="vault-notice" key={move.original_path}>
          <Info size={14} aria-hidden="true" />
          <span>
            Only part of <FileName text={move.original_path} /> was moved to the vault: what changed during the
            move stayed in place:{' '}
            {move.stayed.map((path, i) => (
              <span key={path}>
                {i > 0 && ', '}
                <FileName text={path} />
              </span>
            ))}
          </span>
        </p>
      ))}
    </div>
  );
}

// The vault's entries with their countdowns; every action acts on the click, without a
// confirmation, and the shell reports each outcome in a toast. An entry whose action runs
// (`busyIds`), and the two vault-wide actions while one of them runs (`clearing`), take no
// second click.
export default function RecoveryVaultView({
  items,
  loading,
  error = null,
  busyIds = NO_IDS,
  clearing = false,
  onRestore,
  onPurge,
  onPurgeAll,
  onDeletePermanently,
}) {
  const total = useMemo(() => items.reduce((sum, item) => sum + (item.size_bytes || 0), 0), [items]);
  const notices = useVaultNotices(loading);

  let body;
  if (loading) {
    body = <div className="loading">Loading vault...</div>;
  } else if (error) {
    // Neither an empty vault nor an old list: what it holds is not known.
    body = (
      <div className="vault-error" role="alert">
        The vault could not be read: {displayName(error)}
      </div>
    );
  } else if (items.length === 0) {
    body = <div className="vault-empty">Your vault is empty. All space has been reclaimed.</div>;
  } else {
    body = (
      <VaultList items={items} busyIds={busyIds} onRestore={onRestore} onDeletePermanently={onDeletePermanently} />
    );
  }

  return (
    <section className="vault view-page" data-view="vault">
      <div className="vault-header view-header">
        <div>
          <h2 className="vault-title view-title">Recovery Vault</h2>
          <p className="vault-subtitle view-subtitle">
            Items live here until you permanently delete them or their retention expires.
          </p>
        </div>
        <div className="vault-summary">
          {!error && (
            <div className="vault-summary-line" data-testid="vault-summary">
              {countOf(items.length, 'item')} · {formatBytes(total)} using space
            </div>
          )}
          {!error && items.length > 0 && (
            <div className="vault-actions" aria-busy={clearing || undefined}>
              <button className="vault-danger-btn" disabled={clearing} onClick={onPurge}>
                <Trash2 size={12} aria-hidden="true" />
                Purge Expired
              </button>
              <button className="vault-danger-btn vault-empty-btn" disabled={clearing} onClick={onPurgeAll}>
                <TriangleAlert size={12} aria-hidden="true" />
                Empty Vault — Free {formatBytes(total)}
              </button>
            </div>
          )}
        </div>
      </div>
      {!error && !loading && <VaultNotices notices={notices} />}
      {body}
    </section>
  );
}
