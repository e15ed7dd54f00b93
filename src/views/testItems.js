// Test helper: a scanned item with every advisor field the explorer reads, set as for a
// clean-able cache; `over` changes any of them.
export function scannedItem(path, size_bytes, over = {}) {
  return {
    path,
    name: path.split('/').pop(),
    size_bytes,
    category: 'System Data',
    safety: 'Safe',
    safety_score: 9,
    last_accessed_days: 3,
    description: `About ${path}`,
    impact: 'Rebuilt on next launch',
    owner: 'Owner',
    file_count: 0,
    depends_on: [],
    clean_command: '',
    recommendation: 'Clean',
    action_label: '',
    risk_level: 'Low',
    time_to_rebuild: '',
    side_effects: '',
    confidence: 95,
    evidence: [],
    why_recommended: '',
    what_if_wrong: '',
    ...over,
  };
}

// jsdom lays nothing out, and the explorer draws only the rows its scroll container has room
// for: the tests give the document a tall box and the rows no height, so every row is drawn.
// Returns the function that takes the stand-in away again.
export function giveListsRoom() {
  const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetHeight');
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get() {
      return this === document.documentElement ? 100000 : 0;
    },
  });
  return () => Object.defineProperty(HTMLElement.prototype, 'offsetHeight', original);
}
