import { Clock, RotateCcw, Trash2, TriangleAlert } from 'lucide-react';
import { countOf, formatBytes } from '../format.js';
import { DAY_MS, parseRfc3339 } from '../rfc3339.js';
import { FileName, displayName } from '../fileName.jsx';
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

function VaultRow({ item, now, onRestore, onDeletePermanently }) {
  return (
    <div className="vault-item view-row card">
      <div className="vault-item-info view-row-info">
        <div className="vault-item-name"><FileName text={item.name} /></div>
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
        <span className="vault-item-size">{formatBytes(item.size_bytes)}</span>
        <button className="vault-restore-btn" onClick={() => onRestore(item.id)}>
          <RotateCcw size={12} aria-hidden="true" />
          Restore
        </button>
        <button className="vault-delete-btn" onClick={() => onDeletePermanently(item.id)}>
          <Trash2 size={12} aria-hidden="true" />
          Delete Now
        </button>
      </div>
    </div>
  );
}

// The vault's entries with their countdowns; every action acts on the click, without a
// confirmation, and the shell reports each outcome in a toast.
export default function RecoveryVaultView({
  items,
  loading,
  error = null,
  onRestore,
  onPurge,
  onPurgeAll,
  onDeletePermanently,
}) {
  const total = items.reduce((sum, item) => sum + (item.size_bytes || 0), 0);
  const now = Date.now();

  let body;
  if (loading) {
    body = <div className="loading">Loading vault...</div>;
  } else if (error) {
    // Neither an empty vault nor an old list: what it holds is not known.
    body = (
      <div className="vault-error" role="alert">
        The vault could not be read: {error}
      </div>
    );
  } else if (items.length === 0) {
    body = <div className="vault-empty">Your vault is empty. All space has been reclaimed.</div>;
  } else {
    body = (
      <div className="vault-list view-list">
        {items.map((item) => (
          <VaultRow
            key={item.id}
            item={item}
            now={now}
            onRestore={onRestore}
            onDeletePermanently={onDeletePermanently}
          />
        ))}
      </div>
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
            <div className="vault-actions">
              <button className="vault-danger-btn" onClick={onPurge}>
                <Trash2 size={12} aria-hidden="true" />
                Purge Expired
              </button>
              <button className="vault-danger-btn vault-empty-btn" onClick={onPurgeAll}>
                <TriangleAlert size={12} aria-hidden="true" />
                Empty Vault — Free {formatBytes(total)}
              </button>
            </div>
          )}
        </div>
      </div>
      {body}
    </section>
  );
}
