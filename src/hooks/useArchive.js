import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge.js';

export function useArchive() {
  const [candidates, setCandidates] = useState([]);
  const [volumes, setVolumes] = useState([]);
  const [loading, setLoading] = useState(false);
  // The source path whose copy runs, or null. One copy at a time: the ref answers before the
  // page has drawn the flag, so a second request in between is refused too.
  const [archivingPath, setArchivingPath] = useState(null);
  const running = useRef(false);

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
    if (running.current) throw 'An archive copy is already running';
    running.current = true;
    setArchivingPath(sourcePath);
    try {
      const copy = await invoke('archive_project', { sourcePath, destinationDir });
      setCandidates((list) => list.filter((candidate) => candidate.path !== sourcePath));
      return copy;
    } finally {
      running.current = false;
      setArchivingPath(null);
    }
  }, []);

  return {
    candidates,
    volumes,
    loading,
    archiving: archivingPath !== null,
    archivingPath,
    findCandidates,
    loadVolumes,
    archiveProject,
  };
}
