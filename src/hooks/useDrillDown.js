import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

// The children of the folder drilled into. A failed listing (a file, or a path that is gone)
// empties them and keeps the reason, so the explorer never shows another folder's children
// under the failed path.
export function useDrillDown() {
  const [children, setChildren] = useState([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState(null);

  const drillDown = useCallback(async (path) => {
    setLoading(true);
    setError(null);
    try {
      setChildren(await invoke('get_item_children', { path }));
    } catch (err) {
      console.error('Failed to drill down:', err);
      setChildren([]);
      setError(String(err));
    } finally {
      setLoading(false);
    }
  }, []);

  // A child moved into the vault leaves the listing at once.
  const removeChild = useCallback((path) => {
    setChildren((list) => (list.some((child) => child.path === path) ? list.filter((child) => child.path !== path) : list));
  }, []);

  return { children, loading, error, drillDown, removeChild };
}
