import { formatBytes } from '../format.js';

// Stand-in until the vault view is built: the entries and the four actions.
export default function RecoveryVaultView({ items, loading, onRestore, onPurge, onPurgeAll, onDeletePermanently }) {
  return (
    <section className="placeholder-view card" data-view="vault">
      <h2>Recovery Vault</h2>
      <p>RecoveryVaultView</p>
      {loading ? (
        <div className="loading">Loading vault...</div>
      ) : (
        <>
          <p data-testid="vault-summary">{items.length} items</p>
          <p>
            <button onClick={onPurge}>Purge Expired</button> <button onClick={onPurgeAll}>Empty Vault</button>
          </p>
          <ul className="placeholder-list">
            {items.map((item) => (
              <li key={item.id}>
                <span className="grow">{item.name}</span>
                <span>{formatBytes(item.size_bytes)}</span>
                <button onClick={() => onRestore(item.id)}>Restore</button>
                <button onClick={() => onDeletePermanently(item.id)}>Delete Now</button>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
