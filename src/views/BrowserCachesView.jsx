import { Globe } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FinderHeader, useFinderSearch } from './finderReport.jsx';

// The cache folders of the known browsers with their sizes. Read-only: the clean command
// is shown for the user to read and is never run.
export default function BrowserCachesView() {
  const { results, busy, searched, search } = useFinderSearch('detect_browser_caches');
  const total = results.reduce((sum, cache) => sum + cache.size_bytes, 0);

  return (
    <div className="browsers-view" data-view="browsers">
      <FinderHeader
        title="Browser Caches"
        subtitle="Detect cached data from all your browsers."
        idleLabel="Detect Caches"
        busyLabel="Detecting..."
        busy={busy}
        onSearch={search}
      />
      {searched && results.length === 0 && <div className="finder-empty">No significant browser caches detected.</div>}
      {results.length > 0 && (
        <>
          <div className="finder-stats">Total browser cache: {formatBytes(total)}</div>
          <div className="finder-list">
            {results.map((cache) => (
              <div className="finder-card cache-card" key={cache.path}>
                <div className="cache-browser">
                  <Globe size={16} aria-hidden="true" />
                  <span>{cache.browser}</span>
                </div>
                <span className="cache-size">{formatBytes(cache.size_bytes)}</span>
                <code className="cache-command">{cache.clean_command}</code>
              </div>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
