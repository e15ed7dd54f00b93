import { Copy } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FileName, displayName } from '../fileName.jsx';
import { FinderHeader, useFinderSearch } from './finderReport.jsx';

// Groups of files the duplicate finder judges identical. Read-only: the Keep and Remove
// marks are advice. Groups are told apart by position, since their hash is not unique.
export default function DuplicatesView() {
  const { results, busy, searched, search } = useFinderSearch('detect_duplicates');
  const wasted = results.reduce((sum, group) => sum + group.total_wasted, 0);

  return (
    <div className="duplicates-view" data-view="duplicates">
      <FinderHeader
        title="Duplicate Files"
        subtitle="Find identical files wasting space across Desktop, Documents, and Downloads."
        idleLabel="Find Duplicates"
        busyLabel="Scanning..."
        busy={busy}
        onSearch={search}
      />
      {searched && results.length === 0 && (
        <div className="finder-empty">No duplicate files found. Your storage is clean!</div>
      )}
      {results.length > 0 && (
        <>
          <div className="finder-stats">
            {results.length} duplicate groups
            <span className="finder-stat-gap">Wasted space: </span>
            <span className="finder-wasted">{formatBytes(wasted)}</span>
          </div>
          <div className="finder-list">
            {results.map((group, index) => (
              <div className="finder-card dup-card" key={index}>
                <div className="dup-card-header">
                  <Copy size={14} aria-hidden="true" />
                  <span className="dup-file-name">
                    <FileName text={group.file_name} />
                  </span>
                  <span className="dup-count">{group.count} copies</span>
                  <span className="dup-wasted">{formatBytes(group.total_wasted)} wasted</span>
                </div>
                <div className="dup-paths">
                  {group.paths.map((path, line) => (
                    <div className="dup-path" key={line} title={displayName(path)}>
                      {line === 0 ? '📁 Keep: ' : '🗑 Remove: '}
                      <FileName text={path} />
                    </div>
                  ))}
                </div>
              </div>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
