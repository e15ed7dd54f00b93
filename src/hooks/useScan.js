import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

const RECOVERY_FIELD = {
  Safe: 'safe_recovery_bytes',
  Review: 'review_recovery_bytes',
  Archive: 'archive_recovery_bytes',
};

// The result without every item at the path; totals shrink by each removed entry's own
// size, so entries that share a path keep the figures right.
export function withoutItem(result, path) {
  if (!result) return result;
  const removed = result.items.filter((item) => item.path === path);
  if (removed.length === 0) return result;

  const next = { ...result, items: result.items.filter((item) => item.path !== path) };
  next.categories = result.categories
    .map((category) => {
      const items = category.items.filter((item) => item.path !== path);
      if (items.length === category.items.length) return category;
      return { ...category, items, size_bytes: items.reduce((sum, item) => sum + item.size_bytes, 0) };
    })
    .filter((category) => category.items.length > 0);

  // The disk figures can never pass their bounds: an item larger than the used figure (a
  // sparse disk image counts its logical size) leaves used at 0 and free at the total. A
  // free figure the scan itself reported above the total is kept, never grown.
  const freeLimit = Math.max(result.total_bytes, result.free_bytes);
  for (const item of removed) {
    next.free_bytes = Math.min(freeLimit, next.free_bytes + item.size_bytes);
    next.used_bytes = Math.max(0, next.used_bytes - item.size_bytes);
    const field = RECOVERY_FIELD[item.safety];
    if (field) next[field] = Math.max(0, next[field] - item.size_bytes);
  }
  return next;
}

export function useScan() {
  const [scanResult, setScanResult] = useState(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState(null);

  const scan = useCallback(async () => {
    setScanning(true);
    setError(null);
    try {
      const result = await invoke('scan_storage');
      setScanResult(result);
    } catch (err) {
      setError(String(err));
    } finally {
      setScanning(false);
    }
  }, []);

  const removeItemFromResults = useCallback((path) => {
    setScanResult((current) => withoutItem(current, path));
  }, []);

  return { scanResult, scanning, error, scan, removeItemFromResults };
}
