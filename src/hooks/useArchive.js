import { useCallback, useState } from 'react';
import { invoke } from '../bridge.js';

export function useArchive() {
  const [candidates, setCandidates] = useState([]);
  const [volumes, setVolumes] = useState([]);
  const [loading, setLoading] = useState(false);
  const [archiving, setArchiving] = useState(false);

  const findCandidates = useCallback(async () => {
    setLoading(true);
    try {
      setCandidates(await invoke('find_archive_candidates'));
    } catch (err) {
      console.error('Failed to find archive candidates:', err);
    } finally {
      setLoading(false);
    }
  }, []);

  const loadVolumes = useCallback(async () => {
    try {
      setVolumes(await invoke('list_volumes'));
    } catch (err) {
      console.error('Failed to list volumes:', err);
    }
  }, []);

  const archiveProject = useCallback(async (sourcePath, destinationDir) => {
    setArchiving(true);
    try {
      const copy = await invoke('archive_project', { sourcePath, destinationDir });
      setCandidates((list) => list.filter((candidate) => candidate.path !== sourcePath));
      return copy;
    } finally {
      setArchiving(false);
    }
  }, []);

  return { candidates, volumes, loading, archiving, findCandidates, loadVolumes, archiveProject };
}
