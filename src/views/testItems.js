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
