import { countOf, formatBytes } from './format.js';
import { Modal } from './modal.jsx';
import { FileName } from './fileName.jsx';

export const CELEBRATION_MS = 2500;

function lastComponent(path) {
  const parts = String(path).replace(/\/+$/, '').split('/');
  return parts[parts.length - 1];
}

// An item that stands for the loose files of one kind directly inside a scanned folder: the
// scan gives it that folder's path, which the vault refuses to take whole, where every other
// item's path ends in its own name. Told by that, never by reading the name, which holds
// the files' extension.
export function isGroupedItem(item) {
  return item.category !== 'Drill-down' && lastComponent(item.path) !== item.name;
}

export function splitMovable(items) {
  const movable = items.filter((item) => !isGroupedItem(item));
  return { movable, skipped: items.length - movable.length };
}

// The lines that vouch for the selection stand only when the advisor judged every item of it
// "Safe"; otherwise the dialog says how many it marks for review, and does not say "Yes.".
function reviewCount(items) {
  return items.filter((item) => item.safety !== 'Safe').length;
}

function DialogFrame({ onCancel, onProceed, canProceed, review, children }) {
  return (
    <Modal className="before-you-clean" labelledBy="byc-title" onCancel={onCancel}>
      <h3 id="byc-title">Before You Clean</h3>
      <p className="byc-subtitle">Here's exactly what's about to happen:</p>
      {children}
      {review ? (
        <p className="byc-review">{review}</p>
      ) : (
        <p className="byc-would">
          Would I do this on my own computer? <strong>Yes.</strong>
        </p>
      )}
      <div className="modal-actions">
        <button className="modal-cancel" onClick={onCancel}>
          Cancel
        </button>
        <button className="modal-confirm" onClick={onProceed} disabled={!canProceed}>
          Proceed
        </button>
      </div>
    </Modal>
  );
}

function Rows({ rows }) {
  return (
    <div className="byc-details">
      {rows.map(([emoji, text]) => (
        <div className={`byc-row${emoji === '⚠️' ? ' byc-row-review' : ''}`} key={emoji}>
          <span className="byc-emoji">{emoji}</span>
          <span>{text}</span>
        </div>
      ))}
    </div>
  );
}

const SAFE_ROWS = [
  ['✅', 'No applications will stop working'],
  ['🔒', 'No personal files will be touched'],
];

const reviewNote = (count) =>
  count === 1
    ? 'Review it before you proceed: it may hold personal files or data an application needs.'
    : 'Review them before you proceed: they may hold personal files or data an application needs.';

export function CleanDialog({ pending, onCancel, onProceed }) {
  const { item, retention } = pending;
  const review = reviewCount([item]) > 0;
  if (isGroupedItem(item)) {
    return (
      <DialogFrame onCancel={onCancel} onProceed={onProceed} canProceed={false} review={review && reviewNote(1)}>
        <p className="modal-note">
          "<FileName text={item.name} />" groups loose files that lie directly in a scanned folder, so it cannot be moved as one item.
        </p>
      </DialogFrame>
    );
  }
  return (
    <DialogFrame onCancel={onCancel} onProceed={onProceed} canProceed review={review && reviewNote(1)}>
      <Rows
        rows={[
          ['📁', '1 item will be moved to Recovery Vault'],
          ['💾', `${formatBytes(item.size_bytes)} will be recoverable`],
          ...(review ? [['⚠️', 'The advisor marks this item for review — it is not judged Safe']] : SAFE_ROWS),
          ['↩️', `Restore anytime within ${retention} days`],
        ]}
      />
    </DialogFrame>
  );
}

export function BatchCleanDialog({ items, retention, onCancel, onProceed }) {
  const { movable, skipped } = splitMovable(items);
  const total = movable.reduce((sum, item) => sum + item.size_bytes, 0);
  const review = reviewCount(movable);
  let reviewText = `${review} of ${movable.length} items ${review === 1 ? 'is' : 'are'} marked for review by the advisor — not judged Safe`;
  if (movable.length === 1) reviewText = 'The advisor marks this item for review — it is not judged Safe';
  else if (review === movable.length) reviewText = `All ${movable.length} items are marked for review by the advisor — not judged Safe`;
  const rows = [
    ['📁', `${countOf(movable.length, 'item')} will be moved to Recovery Vault`],
    ['💾', `${formatBytes(total)} will be recoverable`],
    ...(review > 0 ? [['⚠️', reviewText]] : SAFE_ROWS),
    ['↩️', `Everything can be restored for ${retention} days`],
  ];
  if (skipped > 0) {
    const what = skipped === 1 ? 'it is not a single item' : 'they are not single items';
    rows.splice(1, 0, ['⏭️', `${countOf(skipped, 'loose-file group')} will be skipped: ${what}`]);
  }
  return (
    <DialogFrame
      onCancel={onCancel}
      onProceed={onProceed}
      canProceed={movable.length > 0}
      review={review > 0 && reviewNote(review)}
    >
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
