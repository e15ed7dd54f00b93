import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

export function useVault() {
  const [vaultItems, setVaultItems] = useState([]);
  const [loading, setLoading] = useState(false);
  // Why the last listing failed, or null: a vault that cannot be read is not an empty one.
  const [listError, setListError] = useState(null);

  const initVault = useCallback(async () => {
    try {
      await invoke('init_vault');
    } catch (err) {
      console.error('Failed to init vault:', err);
    }
  }, []);

  const listVault = useCallback(async () => {
    setLoading(true);
    try {
      setVaultItems(await invoke('vault_list'));
      setListError(null);
    } catch (err) {
      console.error('Failed to list vault:', err);
      setListError(String(err));
    } finally {
      setLoading(false);
    }
  }, []);

  const moveToVault = useCallback(async (path, retentionDays, category) => {
    const item = await invoke('vault_move', { path, retentionDays, category });
    setVaultItems((items) => [item, ...items]);
    return item;
  }, []);

  const restoreFromVault = useCallback(async (id) => {
    await invoke('vault_restore', { id });
    setVaultItems((items) => items.filter((item) => item.id !== id));
  }, []);

  const purgeExpired = useCallback(async () => {
    const freed = await invoke('vault_purge');
    await listVault();
    return freed;
  }, [listVault]);

  return { vaultItems, loading, listError, initVault, moveToVault, restoreFromVault, listVault, purgeExpired };
}
