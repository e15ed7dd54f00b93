import { CircleCheck, Info, LoaderCircle, Lock, RotateCcw, TriangleAlert, X, Zap } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FileName, NamedSentence } from '../fileName.jsx';
import { isGroupedItem } from '../cleanFlow.jsx';
import {
  PROTECTED_WHAT_IF_WRONG,
  actionLook,
  confidenceClass,
  evidenceClass,
  isRemovalBlocked,
  recommendationLook,
  riskLook,
} from './explorerModel.js';

function SectionLabel({ icon: Icon, children }) {
  return (
    <div className="detail-section-label">
      <Icon size={13} aria-hidden="true" />
      <span>{children}</span>
    </div>
  );
}

function ImpactRow({ label, children, valueClass = '' }) {
  return (
    <div className="impact-row">
      <span className="impact-label">{label}</span>
      <span className={`impact-value${valueClass ? ` ${valueClass}` : ''}`}>{children}</span>
    </div>
  );
}

function Action({ item, busy, onMoveToVault }) {
  if (isRemovalBlocked(item)) {
    return (
      <div className="detail-protected-notice">
        <Lock size={14} aria-hidden="true" />
        <span>🚫 Protected — Cannot be removed</span>
      </div>
    );
  }
  // A loose-file group stands for files directly inside a scanned folder; moving its path
  // would move the folder, so the files are moved one by one from the folder's listing.
  if (isGroupedItem(item)) {
    return (
      <div className="detail-protected-notice">
        <Info size={14} aria-hidden="true" />
        <span>Loose files in a scanned folder — explore the folder to move them one by one</span>
      </div>
    );
  }
  const look = actionLook(item);
  return (
    <div className="action-button-section">
      <button
        className={`detail-action-btn-context ${look.className}`}
        disabled={busy}
        aria-busy={busy || undefined}
        onClick={() => onMoveToVault(item)}
      >
        {busy && <LoaderCircle size={14} className="spinning" aria-hidden="true" />} {look.emoji} {look.label}
      </button>
      <div className="estimated-recovery">Estimated Recovery: {formatBytes(item.size_bytes)}</div>
    </div>
  );
}

// The Storage Advisor: why the selected item is judged as it is and what acting on it means.
// `busy` while the item's move into the vault runs.
export default function AdvisorPanel({ item, busy = false, onClose, onMoveToVault }) {
  const rec = recommendationLook(item.recommendation);
  const risk = riskLook(item.risk_level);
  const evidence = item.evidence ?? [];
  const dependsOn = item.depends_on ?? [];
  const showWhatIfWrong = item.what_if_wrong && item.what_if_wrong !== PROTECTED_WHAT_IF_WRONG;

  return (
    // Able to hold the focus while its action runs (its button disabled meanwhile).
    <aside className="detail-panel" aria-label="Storage Advisor" tabIndex={-1}>
      <div className="detail-header">
        <h3>Storage Advisor</h3>
        <button className="detail-close" onClick={onClose} aria-label="Close">
          <X size={16} aria-hidden="true" />
        </button>
      </div>

      <div className="recommendation-section">
        <div className="recommendation-label">Veltrane Recommendation</div>
        <div className={`recommendation-badge ${rec.className}`}>
          <span className="rec-emoji">{rec.emoji}</span>
          <span className="rec-text">{rec.text}</span>
        </div>
        <div className="recommendation-confidence">
          Confidence: <span className={`confidence-badge ${confidenceClass(item.confidence)}`}>{item.confidence}%</span>
        </div>
      </div>

      <Action item={item} busy={busy} onMoveToVault={onMoveToVault} />

      {evidence.length > 0 && (
        <div className="detail-section evidence-section">
          <SectionLabel icon={CircleCheck}>Why Veltrane Recommends This</SectionLabel>
          <ul className="evidence-list">
            {evidence.map((line, index) => (
              <li key={index} className={`evidence-item ${evidenceClass(line)}`}>
                <NamedSentence text={line} name={item.name} />
              </li>
            ))}
          </ul>
          {item.why_recommended && (
            <p className="why-recommended-text">
              <NamedSentence text={item.why_recommended} name={item.name} />
            </p>
          )}
        </div>
      )}

      <div className="detail-section">
        <SectionLabel icon={Zap}>Impact Analysis</SectionLabel>
        <div className="impact-analysis">
          <ImpactRow label="You gain:" valueClass="impact-gain">
            {formatBytes(item.size_bytes)}
          </ImpactRow>
          <ImpactRow label="You lose:">
            {item.safety === 'Safe' ? 'Nothing permanent' : <NamedSentence text={item.impact} name={item.name} />}
          </ImpactRow>
          <ImpactRow label="Side Effects:">
            <NamedSentence text={item.side_effects || 'None'} name={item.name} />
          </ImpactRow>
          <ImpactRow label="Time To Rebuild:">
            <NamedSentence text={item.time_to_rebuild || 'N/A'} name={item.name} />
          </ImpactRow>
          <ImpactRow label="Risk:" valueClass={risk.className}>
            {risk.text}
          </ImpactRow>
        </div>
      </div>

      {showWhatIfWrong && (
        <div className="detail-section what-if-wrong">
          <SectionLabel icon={RotateCcw}>What If We're Wrong?</SectionLabel>
          <p className="what-if-wrong-text">
            <NamedSentence text={item.what_if_wrong} name={item.name} />
          </p>
        </div>
      )}

      <div className="detail-section">
        <SectionLabel icon={Info}>Details</SectionLabel>
        <div className="detail-row">
          <span className="detail-row-label">Owner:</span>{' '}
          <span>
            <NamedSentence text={item.owner} name={item.name} />
          </span>
        </div>
        <div className="detail-row">
          <span className="detail-row-label">Path:</span> <span className="detail-path-inline">
            <FileName text={item.path} />
          </span>
        </div>
        {item.file_count > 0 && (
          <div className="detail-row">
            <span className="detail-row-label">Files:</span> <span>{item.file_count.toLocaleString()} files</span>
          </div>
        )}
        {item.clean_command && (
          <div className="detail-row">
            <span className="detail-row-label">Command:</span>{' '}
            <code className="detail-command-inline">{item.clean_command}</code>
          </div>
        )}
      </div>

      {dependsOn.length > 0 && (
        <div className="detail-section detail-deps">
          <SectionLabel icon={TriangleAlert}>Depended on by</SectionLabel>
          <div className="dep-tags">
            {dependsOn.map((dep, index) => (
              <span key={index} className="dep-tag">
                {dep}
              </span>
            ))}
          </div>
        </div>
      )}
    </aside>
  );
}
