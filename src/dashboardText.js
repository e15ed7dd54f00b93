// The dashboard's sets, figures and sentences, worked out from a scan result. Kept apart
// from the view so that each rule can be checked on a small result.
import { formatBytes } from './format.js';
import { isGroupedItem } from './cleanFlow.jsx';

export const FRIENDLY_NAMES = {
  'System Data': 'System & app caches',
  Applications: "Applications you've installed",
  Docker: 'Docker containers & images',
  Developer: 'Developer tool caches',
  'Virtual Machines': 'Virtual machines',
  Messages: 'Messages & attachments',
  Mail: 'Email & attachments',
  Music: 'Music & audio',
  Movies: 'Videos & screen recordings',
  Downloads: 'Downloaded files',
  Documents: 'Your documents',
  Desktop: 'Desktop files',
  Trash: 'Trash (ready to empty)',
};

export const CATEGORY_COLORS = ['#ef4444', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899', '#14b8a6', '#f97316'];

export function friendlyName(category) {
  return Object.hasOwn(FRIENDLY_NAMES, category) ? FRIENDLY_NAMES[category] : category;
}

export function categoryColor(position) {
  return CATEGORY_COLORS[position % CATEGORY_COLORS.length];
}

export { platformString, platformWord } from './platform.js';

export function greeting(date = new Date()) {
  const hour = date.getHours();
  if (hour < 12) return 'Good morning';
  if (hour < 17) return 'Good afternoon';
  return 'Good evening';
}

export function gradeWording(grade) {
  if (grade === 'A' || grade === 'A+') return 'healthy';
  if (grade === 'B') return 'in good shape';
  return 'needs attention';
}

// The grade wording as it follows "your computer": "is healthy", "is in good shape", but
// "needs attention" without the "is".
export function gradePhrase(grade) {
  const wording = gradeWording(grade);
  return wording === 'needs attention' ? wording : `is ${wording}`;
}

// "A+" → "grade-aplus"; an unknown grade still gets a class of its own form.
export function gradeClass(grade) {
  return `grade-${String(grade).replace(/\+/g, 'plus').toLowerCase()}`;
}

// Green for A+/A, amber for B, red for the rest.
export function gradeColor(grade) {
  if (grade === 'A+' || grade === 'A') return '#10b981';
  if (grade === 'B') return '#f59e0b';
  return '#ef4444';
}

export const sumSizes = (items) => items.reduce((sum, item) => sum + item.size_bytes, 0);

const inApplications = (item) => String(item.path).startsWith('/Applications');

// The surest items, handed to the batch clean whole. Loose-file groups are left out: their
// path is a scanned folder that the vault refuses, so they could never be moved.
export function repairSet(result) {
  return result.items.filter(
    (item) =>
      item.confidence >= 95 &&
      item.category !== 'Applications' &&
      !inApplications(item) &&
      item.recommendation === 'Clean' &&
      !isGroupedItem(item),
  );
}

const PERSONAL = new Set(['Applications', 'Documents', 'Desktop']);

export function topOpportunities(result) {
  const candidates = result.items.filter(
    (item) =>
      item.safety === 'Safe' &&
      item.confidence >= 80 &&
      !PERSONAL.has(item.category) &&
      !inApplications(item) &&
      (item.recommendation === 'Clean' || item.action_label === 'Clean Cache'),
  );
  // Array.prototype.sort is stable, which the order of near-equal confidences relies on.
  candidates.sort((a, b) => {
    if (Math.abs(a.confidence - b.confidence) > 5) return b.confidence - a.confidence;
    return b.size_bytes - a.size_bytes;
  });
  return candidates.slice(0, 3);
}

// Free share of the disk in whole percent (halves upward), or null when the disk's size is
// unknown (total 0): there is no share to speak of then.
export function freeShare(result) {
  if (!(result.total_bytes > 0)) return null;
  // Multiplied first, so that an exact half (19.5) is not lost to rounding of the quotient.
  return Math.round((result.free_bytes * 100) / result.total_bytes);
}

// Width of the storage bar's fill in percent: 0 for an unknown disk size, never past 100.
export function usedPercent(result) {
  if (!(result.total_bytes > 0)) return 0;
  return Math.min(100, Math.max(0, (result.used_bytes / result.total_bytes) * 100));
}

export function opportunityReason(result, repairTotal) {
  const share = freeShare(result);
  if (share !== null && share < 10) return 'Your disk is critically low — cleaning prevents system slowdowns.';
  if (repairTotal > 5_000_000_000)
    return 'These caches have grown past 5 GB. Cleaning now prevents them from doubling next month.';
  if (repairTotal > 1_000_000_000) return 'Developer caches grow silently. Cleaning today keeps your system responsive.';
  return 'These are temporary files that accumulated since your last cleanup.';
}

export function cleanableTotal(result) {
  return sumSizes(result.items.filter((item) => item.safety === 'Safe' && item.recommendation === 'Clean'));
}

// A copy of the categories, largest first.
export function sortedCategories(result) {
  return [...result.categories].sort((a, b) => b.size_bytes - a.size_bytes);
}

export function narrative(result, word) {
  const [first, second] = sortedCategories(result);
  const part = (category) =>
    category ? [friendlyName(category.name), formatBytes(category.size_bytes)] : ['Other', formatBytes(0)];
  const [firstName, firstSize] = part(first);
  const [secondName, secondSize] = part(second);
  return (
    `Your ${word} is using ${formatBytes(result.used_bytes)} of storage. ` +
    `The largest contributor is ${firstName} (${firstSize}), followed by ${secondName} (${secondSize}). ` +
    `The good news is that ${formatBytes(result.safe_recovery_bytes)} appears immediately recoverable without affecting your work. ` +
    'Most remaining storage belongs to active software and personal files that should be reviewed rather than removed. ' +
    "If this were my computer, I'd start by cleaning the developer caches — they rebuild automatically and free the most space with zero risk."
  );
}

// The storage trend's figures, in their order, each only under its condition.
export function trendStats(forecast) {
  const stats = [];
  const weekly = formatBytes(Math.abs(forecast.weekly_growth_bytes));
  if (forecast.daily_growth_bytes > 0) stats.push(['timeline-growing', `↑ Growing ${weekly}/week`]);
  if (forecast.daily_growth_bytes < 0) stats.push(['timeline-shrinking', `↓ Shrinking ${weekly}/week`]);
  const days = forecast.days_until_full;
  if (days !== null && days !== undefined && days > 0 && days < 365)
    stats.push(['timeline-warning', `⚠️ Full in ~${days} days at this rate`]);
  if (forecast.total_cleaned_bytes > 0)
    stats.push([
      'timeline-cleaned',
      `✨ Cleaned ${formatBytes(forecast.total_cleaned_bytes)} total (${forecast.total_cleaned_count} times)`,
    ]);
  return stats;
}

export function showsTrend(forecast) {
  return Boolean(forecast) && (forecast.daily_growth_bytes !== 0 || forecast.total_cleaned_bytes > 0);
}
