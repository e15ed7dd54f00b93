import { formatBytes } from '../format.js';

// Stand-in until the dashboard is built: the result's figures, its largest items with a
// move action each, and the quick clean of the Safe items.
export default function DashboardView({ result, onShowWhy, onMoveToVault, onQuickClean }) {
  const safeItems = result.items.filter((item) => item.safety === 'Safe');
  const recoverable = result.safe_recovery_bytes + result.review_recovery_bytes + result.archive_recovery_bytes;
  return (
    <section className="placeholder-view card" data-view="dashboard">
      <h2>Dashboard</h2>
      <p>DashboardView</p>
      <p data-testid="result-summary">
        {result.items.length} items · {formatBytes(recoverable)} recoverable · grade {result.health_grade}
      </p>
      <p>
        <button onClick={() => onQuickClean(safeItems)} disabled={safeItems.length === 0}>
          Quick Clean ({safeItems.length} safe)
        </button>{' '}
        <button onClick={onShowWhy}>Show why</button>
      </p>
      <ul className="placeholder-list">
        {result.items.slice(0, 12).map((item, index) => (
          <li key={`${item.path}|${item.name}|${index}`} data-path={item.path}>
            <span className="grow">
              {item.name} · {item.safety}
            </span>
            <span>{formatBytes(item.size_bytes)}</span>
            <button onClick={() => onMoveToVault(item)}>Move to Vault</button>
          </li>
        ))}
      </ul>
    </section>
  );
}
