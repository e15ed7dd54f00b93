// What the explorer and its advisor panel decide about items, kept apart from the drawing.
import { isGroupedItem } from '../cleanFlow.jsx';

export const PROTECTED_WHAT_IF_WRONG = 'N/A — Veltrane will not allow removal of this item.';

// Drill-down children first, then the chosen category, then everything; order as received.
export function shownItems(result, category, drillStack, children) {
  if (drillStack.length > 0) return children;
  if (category !== null) return result.items.filter((item) => item.category === category);
  return result.items;
}

// Loose-file groups carry the path of a scanned folder, which the vault will not take whole.
export function batchSafeSet(items) {
  return items.filter(
    (item) =>
      item.safety === 'Safe' &&
      item.safety_score >= 8 &&
      item.category !== 'Applications' &&
      !item.path.startsWith('/Applications') &&
      item.recommendation === 'Clean' &&
      !isGroupedItem(item),
  );
}

export function sumSizes(items) {
  return items.reduce((sum, item) => sum + item.size_bytes, 0);
}

export function offersRowMove(item) {
  return item.safety !== 'Protected' && !item.path.startsWith('/Applications') && !isGroupedItem(item);
}

// An entry that is a plain file, which has no listing: one counted file and no largest files
// (a scanned folder of 1 MB or more always names its largest; a drill-down child that is a
// folder counts none of its files).
export function isPlainFile(item) {
  return item.file_count === 1 && Array.isArray(item.largest_files) && item.largest_files.length === 0;
}

export function isRemovalBlocked(item) {
  return item.safety === 'Protected' || item.recommendation === 'Do Not Touch';
}

// Rows can share a path (loose-file groups of one folder), so a row is known by path and name.
export function itemKey(item) {
  return `${item.path}\n${item.name}`;
}

export function safetyBadge(score) {
  if (score >= 8) return { label: 'Safe to Remove', className: 'badge-safe' };
  if (score >= 6) return { label: 'Likely Safe', className: 'badge-likely' };
  if (score >= 4) return { label: 'Use Caution', className: 'badge-caution' };
  return { label: 'High Risk', className: 'badge-danger' };
}

export function recommendationLook(recommendation) {
  if (recommendation === 'Clean') return { emoji: '🟢', text: 'Clean', className: 'rec-clean' };
  if (recommendation === 'Archive') return { emoji: '📦', text: 'Archive', className: 'rec-archive' };
  if (recommendation === 'Review First' || !recommendation) {
    return { emoji: '⚠️', text: 'Review First', className: 'rec-review' };
  }
  return { emoji: '🚫', text: recommendation, className: 'rec-protected' };
}

export function confidenceClass(confidence) {
  if (confidence >= 90) return 'confidence-high';
  if (confidence >= 70) return 'confidence-medium';
  return 'confidence-low';
}

export function actionLook(item) {
  let look;
  if (item.recommendation === 'Clean') look = { className: 'action-btn-clean', emoji: '🟢', label: 'Clean Cache' };
  else if (item.recommendation === 'Archive') {
    look = { className: 'action-btn-archive', emoji: '📦', label: 'Archive Project' };
  } else look = { className: 'action-btn-remove', emoji: '🗑', label: 'Remove' };
  return item.action_label ? { ...look, label: item.action_label } : look;
}

const RISK_CLASSES = new Set(['none', 'low', 'medium', 'high', 'critical']);

// The risk text shown, and its style name when it is one of the known levels.
export function riskLook(riskLevel) {
  const text = riskLevel || 'Medium';
  const lower = text.toLowerCase();
  return { text, className: RISK_CLASSES.has(lower) ? `impact-risk-${lower}` : '' };
}

export function evidenceClass(line) {
  return line.startsWith('✓') ? 'evidence-pass' : 'evidence-fail';
}
