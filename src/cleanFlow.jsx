import { countOf, formatBytes } from './format.js';

export const CELEBRATION_MS = 2500;

const GROUP_NAME = / \(\d+ \.[^()]* files\)$/;

function lastComponent(path) {
  const parts = String(path).replace(/\/+$/, '').split('/');
  return parts[parts.length - 1];
}

// An item that stands for the loose files of one kind directly inside a scanned folder:
// its path is that folder, which the vault refuses to take whole.
export function isGroupedItem(item) {
  return GROUP_NAME.test(item.name) && lastComponent(item.path) !== item.name;
}

export function splitMovable(items) {
  const movable = items.filter((item) => !isGroupedItem(item));
  return { movable, skipped: items.length - movable.length };
}

function DialogFrame({ onCancel, onProceed, canProceed, children }) {
  return (
    <div
      className="modal-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <div className="modal before-you-clean" role="dialog" aria-modal="true" aria-labelledby="byc-title">
        <h3 id="byc-title">Before You Clean</h3>
        <p className="byc-subtitle">Here's exactly what's about to happen:</p>
        {children}
        <p className="byc-would">
          Would I do this on my own computer? <strong>Yes.</strong>
        </p>
        <div className="modal-actions">
          <button className="modal-cancel" onClick={onCancel}>
            Cancel
          </button>
          <button className="modal-confirm" onClick={onProceed} disabled={!canProceed}>
            Proceed
          </button>
        </div>
      </div>
    </div>
  );
}

function Rows({ rows }) {
  return (
    <div className="byc-details">
      {rows.map(([emoji, text]) => (
        <div className="byc-row" key={emoji}>
          <span className="byc-emoji">{emoji}</span>
          <span>{text}</span>
        </div>
      ))}
    </div>
  );
}

export function CleanDialog({ pending, onCancel, onProceed }) {
  const { item, retention } = pending;
  if (isGroupedItem(item)) {
    return (
      <DialogFrame onCancel={onCancel} onProceed={onProceed} canProceed={false}>
        <p className="modal-note">
          "{item.name}" groups loose files that lie directly in a scanned folder, so it cannot be moved as one item.
        </p>
      </DialogFrame>
    );
  }
  return (
    <DialogFrame onCancel={onCancel} onProceed={onProceed} canProceed>
      <Rows
        rows={[
          ['📁', '1 item will be moved to Recovery Vault'],
          ['💾', `${formatBytes(item.size_bytes)} will be recoverable`],
          ['✅', 'No applications will stop working'],
          ['🔒', 'No personal files will be touched'],
          ['↩️', `Restore anytime within ${retention} days`],
        ]}
      />
    </DialogFrame>
  );
}

export function BatchCleanDialog({ items, retention, onCancel, onProceed }) {
  const { movable, skipped } = splitMovable(items);
  const total = movable.reduce((sum, item) => sum + item.size_bytes, 0);
  const rows = [
    ['📁', `${countOf(movable.length, 'item')} will be moved to Recovery Vault`],
    ['💾', `${formatBytes(total)} will be recoverable`],
    ['✅', 'No applications will stop working'],
    ['🔒', 'No personal files will be touched'],
    ['↩️', `Everything can be restored for ${retention} days`],
  ];
  if (skipped > 0) {
    const what = skipped === 1 ? 'it is not a single item' : 'they are not single items';
    rows.splice(1, 0, ['⏭️', `${countOf(skipped, 'loose-file group')} will be skipped: ${what}`]);
  }
  return (
    <DialogFrame onCancel={onCancel} onProceed={onProceed} canProceed={movable.length > 0}>
      <Rows rows={rows} />
    </DialogFrame>
  );
}

export function Celebration({ amount }) {
  return (
    <div className="celebration" aria-live="polite">
      <div className="celebration-content">
        <div className="celebration-emoji">🎉</div>
        <div className="celebration-amount">+{formatBytes(amount)} freed</div>
        <div className="celebration-text">Space reclaimed successfully</div>
      </div>
    </div>
  );
}
