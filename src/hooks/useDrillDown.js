import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

export function useDrillDown() {
  const [children, setChildren] = useState([]);
  const [loading, setLoading] = useState(false);

  const drillDown = useCallback(async (path) => {
    setLoading(true);
    try {
      setChildren(await invoke('get_item_children', { path }));
    } catch (err) {
      console.error('Failed to drill down:', err);
    } finally {
      setLoading(false);
    }
  }, []);

  return { children, loading, drillDown };
}
