// "1 item", "3 items": a count with its word, singular for one.
export function countOf(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// The front end's one byte formatter: one decimal below 100, none from 100 up.
export function formatBytes(bytes) {
  if (!bytes) return '0 B';
  // Sizes of 1024 TB and more stay in TB rather than running off the unit list.
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = bytes / Math.pow(1024, index);
  return `${value < 100 ? value.toFixed(1) : value.toFixed(0)} ${UNITS[index]}`;
}
