import { useEffect, useState } from 'react';
import { CircleAlert, CircleCheckBig, Clock, ExternalLink, FolderArchive, HardDrive, LoaderCircle } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FileName, displayName, isolatedName } from '../fileName.jsx';
import { Modal } from '../modal.jsx';
import './viewLayout.css';
import './SmartArchiveView.css';

// The badge style follows the status text the back end sends.
export function statusClass(status) {
  const text = String(status ?? '');
  if (text.includes('Strong')) return 'strong';
  if (text.includes('Recommended')) return 'recommended';
  return 'consider';
}

function VolumeSelector({ volumes, destination, onChoose }) {
  return (
    <div className="archive-destination card">
      <label className="archive-destination-label" htmlFor="archive-destination">
        <HardDrive size={14} aria-hidden="true" />
        Archive Destination:
      </label>
      <select id="archive-destination" className="view-select" value={destination} onChange={(event) => onChoose(event.target.value)}>
        <option value="">Select external drive...</option>
        {volumes.map((volume) => (
          <option key={volume} value={volume}>
            {displayName(volume)}
          </option>
        ))}
      </select>
      {volumes.length === 0 && (
        <span className="archive-no-volumes">
          <CircleAlert size={12} aria-hidden="true" /> No external drives detected
        </span>
      )}
    </div>
  );
}

function CandidateRow({ candidate, index, archived, disabled, busy, onMove }) {
  return (
    <div className={`archive-item view-row card${archived ? ' archived' : ''}`} data-path={candidate.path} data-index={index}>
      <div className="archive-item-info view-row-info">
        <div className="archive-item-title">
          <span className="archive-item-name" title={displayName(candidate.name)}>
            <FileName text={candidate.name} />
          </span>
          <span className="archive-type-tag">{candidate.project_type}</span>
        </div>
        <div className="archive-item-path view-row-path" title={displayName(candidate.path)}>
          <FileName text={candidate.path} />
        </div>
        <div className="archive-item-meta">
          <Clock size={11} aria-hidden="true" />
          <span>Last opened {candidate.last_opened_days} days ago</span>
          <span className={`archive-status ${statusClass(candidate.status)}`}>{candidate.status}</span>
        </div>
      </div>
      <div className="archive-item-actions">
        <span className="archive-item-size">{formatBytes(candidate.size_bytes)}</span>
        {archived ? (
          <span className="archive-done">
            <CircleCheckBig size={14} aria-hidden="true" /> Archived
          </span>
        ) : (
          <button className="archive-move-btn" disabled={disabled} aria-busy={busy || undefined} onClick={onMove}>
            {busy ? (
              <LoaderCircle size={14} className="spinning" aria-hidden="true" />
            ) : (
              <ExternalLink size={14} aria-hidden="true" />
            )}
            Move to External Drive
          </button>
        )}
      </div>
    </div>
  );
}

function ConfirmDialog({ candidate, destination, archiving, onCancel, onConfirm }) {
  return (
    <Modal className="archive-confirm" labelledBy="archive-confirm-title" onCancel={onCancel}>
      <h3 id="archive-confirm-title">Archive Project</h3>
      <div className="modal-body">
        <p>
          <strong><FileName text={candidate.name} /></strong> ({formatBytes(candidate.size_bytes)})
        </p>
        <p>
          Will be copied to:{' '}
          <code>
            <FileName text={`${destination}/${candidate.name}`} />
          </code>
        </p>
        <p className="modal-note">
          The copy will be verified before anything changes. Your original project stays untouched until you
          manually delete it.
        </p>
      </div>
      <div className="modal-actions">
        <button className="modal-cancel" onClick={onCancel}>
          Cancel
        </button>
        <button className="modal-confirm" disabled={archiving} onClick={onConfirm}>
          {archiving ? 'Copying & Verifying...' : 'Archive Now'}
        </button>
      </div>
    </Modal>
  );
}

// Old projects found on request, copied one at a time to an external volume after a
// confirmation; the source is never touched, the user is only told it is safe to remove.
export default function SmartArchiveView({
  candidates,
  volumes,
  loading,
  archiving,
  archivingPath = null,
  onScan,
  onLoadVolumes,
  onArchive,
  onToast,
}) {
  const [chosen, setDestination] = useState('');
  const [pending, setPending] = useState(null);
  const [archived, setArchived] = useState(() => new Set());

  // A drive that a new search no longer lists is no destination: it is cleared, and has to
  // be chosen anew should it come back.
  const destination = volumes.includes(chosen) ? chosen : '';
  useEffect(() => {
    if (chosen && !volumes.includes(chosen)) setDestination('');
  }, [volumes, chosen]);

  const total = candidates.reduce((sum, candidate) => sum + (candidate.size_bytes || 0), 0);

  const scan = () => {
    onScan();
    onLoadVolumes();
  };

  const archiveNow = async () => {
    if (!destination) {
      onToast('error', 'Please select a destination volume first');
      return;
    }
    const candidate = pending;
    let copy;
    try {
      copy = await onArchive(candidate.path, destination);
    } catch (err) {
      onToast('error', `Archive failed: ${displayName(String(err))}`);
      return;
    }
    setArchived((paths) => new Set(paths).add(candidate.path));
    setPending(null);
    onToast('success', `Archived "${isolatedName(candidate.name)}" to ${isolatedName(copy)}. Copy verified. Original is safe to remove.`);
  };

  let body;
  if (loading) {
    body = <div className="loading">Scanning for old projects...</div>;
  } else if (candidates.length === 0) {
    body = (
      <div className="archive-empty">
        <FolderArchive size={40} strokeWidth={1.5} className="archive-empty-icon" aria-hidden="true" />
        <p className="archive-empty-line">
          Click "Scan for Projects" to find old projects that could be archived.
        </p>
        <p className="archive-empty-hint">
          We'll look in Developer, Projects, Desktop, and Documents folders for projects not opened in 90+ days.
        </p>
      </div>
    );
  } else {
    body = (
      <div className="archive-list view-list" data-focus-list="archive">
        {candidates.map((candidate, index) => (
          <CandidateRow
            key={candidate.path}
            candidate={candidate}
            index={index}
            archived={archived.has(candidate.path)}
            disabled={archiving || !destination}
            busy={archivingPath === candidate.path}
            onMove={() => setPending((open) => open ?? candidate)}
          />
        ))}
      </div>
    );
  }

  return (
    <section className="smart-archive view-page" data-view="archive">
      <div className="archive-header view-header">
        <div>
          <h2 className="archive-title view-title">Smart Archive</h2>
          <p className="archive-subtitle view-subtitle">
            Old projects detected. Archive to external storage, verified before suggesting removal.
          </p>
        </div>
        <button className="archive-scan-btn" onClick={scan}>
          <FolderArchive size={14} aria-hidden="true" />
          Scan for Projects
        </button>
      </div>
      {candidates.length > 0 && (
        <>
          <VolumeSelector volumes={volumes} destination={destination} onChoose={setDestination} />
          <div className="archive-stats">
            <span>{candidates.length} projects found</span>
            <span className="archive-stats-dot">·</span>
            <span>{formatBytes(total)} total</span>
          </div>
        </>
      )}
      {body}
      {pending && (
        <ConfirmDialog
          candidate={pending}
          destination={destination}
          archiving={archiving}
          onCancel={() => setPending(null)}
          onConfirm={archiveNow}
        />
      )}
    </section>
  );
}
