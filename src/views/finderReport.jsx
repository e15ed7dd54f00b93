import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import './FinderViews.css';

// The search of a read-only report page: one command without arguments, its last good
// reply kept in the order received. A failure is logged and leaves the page as it was;
// a reply that arrives after the page has gone is dropped.
export function useFinderSearch(command) {
  const [results, setResults] = useState([]);
  const [busy, setBusy] = useState(false);
  const [searched, setSearched] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const search = useCallback(async () => {
    setBusy(true);
    try {
      const reply = await invoke(command);
      if (!mounted.current) return;
      setResults(Array.isArray(reply) ? reply : []);
      setSearched(true);
    } catch (err) {
      if (mounted.current) console.error(`${command} failed:`, err);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, [command]);

  return { results, busy, searched, search };
}

// Title, subtitle and the search button, spread to both sides.
export function FinderHeader({ title, subtitle, idleLabel, busyLabel, busy, onSearch }) {
  return (
    <div className="finder-header">
      <div>
        <h2 className="finder-title">{title}</h2>
        <p className="finder-subtitle">{subtitle}</p>
      </div>
      <button className="finder-search-btn" disabled={busy} onClick={onSearch}>
        {busy ? busyLabel : idleLabel}
      </button>
    </div>
  );
}
