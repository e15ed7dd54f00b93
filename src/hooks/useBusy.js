import { useCallback, useRef, useState } from 'react';

const NONE = new Set();

// The keys (paths, vault ids) whose command runs. `busy` is the set the views draw from;
// `take` answers from what has been taken so far, not from the last drawing, so a second
// click that lands before the page has drawn again is refused too.
export function useBusy() {
  const held = useRef(new Set());
  const [busy, setBusy] = useState(NONE);
  const publish = useCallback(() => setBusy(held.current.size ? new Set(held.current) : NONE), []);

  // Takes the keys that are free; answers those it took, in the order given.
  const take = useCallback(
    (keys) => {
      const taken = [];
      for (const key of keys) {
        if (held.current.has(key)) continue;
        held.current.add(key);
        taken.push(key);
      }
      if (taken.length) publish();
      return taken;
    },
    [publish],
  );

  const release = useCallback(
    (keys) => {
      let changed = false;
      for (const key of keys) changed = held.current.delete(key) || changed;
      if (changed) publish();
    },
    [publish],
  );

  const isBusy = useCallback((key) => held.current.has(key), []);

  // Runs `task` while `key` is taken; does nothing and answers false when it already was.
  const run = useCallback(
    async (key, task) => {
      if (take([key]).length === 0) return false;
      try {
        await task();
      } finally {
        release([key]);
      }
      return true;
    },
    [take, release],
  );

  return { busy, take, release, isBusy, run };
}
