// The ask panel's answers: fixed keyword groups tried in order on the lower-cased question,
// the first match filling its template with figures of the scan result. No model, no network.
import { formatBytes } from './format.js';
import { isolatedName } from './fileName.jsx';
import { freeShare, sortedCategories, sumSizes } from './dashboardText.js';

export const SUGGESTIONS = [
  'What would you do if this were your computer?',
  'Why is my computer full?',
  'Should I worry?',
  "What's safe to delete?",
  'What is System Data?',
];

function figures(result) {
  const sorted = sortedCategories(result);
  const safeItems = result.items.filter((item) => item.safety === 'Safe' && item.recommendation === 'Clean');
  const recoveryBytes = sumSizes(safeItems);
  return {
    result,
    sorted,
    safeItems,
    recoveryBytes,
    recovery: formatBytes(recoveryBytes),
    share: freeShare(result),
    archiveItems: result.items.filter((item) => item.safety === 'Archive'),
  };
}

const lines = (...parts) => parts.join('\n');

function plan({ safeItems, archiveItems, recovery }) {
  // Only the lines whose condition holds are shown, numbered one after another.
  const steps = [];
  if (safeItems.length >= 1) {
    const first = safeItems[0];
    steps.push(`Clean ${isolatedName(first.name)} (${formatBytes(first.size_bytes)}) — it's a cache that rebuilds automatically.`);
  }
  if (safeItems.length >= 2) {
    const rest = safeItems.slice(1);
    steps.push(`Clean the remaining ${rest.length} safe items (${formatBytes(sumSizes(rest))}) — all caches and build artifacts.`);
  }
  if (archiveItems.length >= 1) {
    const n = archiveItems.length;
    steps.push(`Archive ${n} old project${n > 1 ? 's' : ''} to an external drive — they're yours, but inactive.`);
  }
  steps.push('Leave everything else untouched — active apps and personal files stay.');
  return lines(
    "Here's what I would do:",
    '',
    ...steps.map((step, index) => `${index + 1}. ${step}`),
    '',
    `Estimated recovery: ${recovery}`,
    `Expected time: ${safeItems.length > 5 ? '~2 minutes' : '~30 seconds'}`,
    'Confidence: 98%',
  );
}

// A result without the disk's size (total 0) has no free share; those answers say so
// instead of quoting a percentage.
function reassurance({ share, recovery, recoveryBytes }) {
  const noPressure =
    recoveryBytes > 0 ? `You could clean ${recovery} of caches if you want, but there's no pressure.` : 'No action needed right now.';
  if (share === null) return `I couldn't read the size of your disk, so I can't tell how full it is. ${noPressure}`;
  if (share >= 20) return `No. Your computer is healthy with ${share}% free space. There's nothing urgent. ${noPressure}`;
  if (share >= 10)
    return (
      `Not yet, but your storage is getting low (${share}% free). Most of the space is recoverable — ` +
      `I'd recommend cleaning ${recovery} of safe caches today. No personal files need to be deleted. ` +
      "Start with the biggest cache and you'll be fine."
    );
  return (
    `Your storage is critically low (${share}% free). This can cause slowdowns and failed updates. ` +
    `But don't panic — ${recovery} can be safely recovered right now without affecting any of your work. ` +
    "I'd recommend cleaning today."
  );
}

function systemData({ result }) {
  const category = result.categories.find((c) => c.name === 'System Data');
  const size = category ? formatBytes(category.size_bytes) : 'unknown';
  return lines(
    "System Data isn't one folder. It's a category your computer uses for:",
    '',
    '• Application support files (app settings, databases)',
    '• Caches (temporary files that speed up apps)',
    '• Logs (records of what happened)',
    '• Local snapshots (Time Machine backups)',
    '',
    `On your computer, System Data is ${size}. Most of it is caches that regenerate automatically — safe to clean. ` +
      "The rest is app settings that should stay unless you're uninstalling something.",
  );
}

const CACHES = lines(
  'A cache is a shortcut your computer creates to avoid doing the same work twice. Think of it like a bookmark — ' +
    'instead of re-downloading a file or re-calculating something, it saves the result for next time.',
  '',
  "The problem: caches accumulate forever and never clean themselves. They're always safe to delete because the app " +
    "just recreates them next time you use it. That's why Veltrane marks them as safe with high confidence.",
);

function docker({ result }) {
  const item = result.items.find((i) => i.category === 'Docker');
  const size = item ? formatBytes(item.size_bytes) : 'not found';
  return lines(
    'Docker is a tool developers use to run apps in isolated containers — like mini virtual machines. It stores ' +
      "downloaded images (pre-built app packages) locally so it doesn't re-download them every time.",
    '',
    `On your computer, Docker is using ${size}. If you're not actively developing with Docker right now, this is all ` +
      'just cached data that re-downloads on demand. Safe to clean.',
  );
}

const DERIVED_DATA = lines(
  "DerivedData is where Xcode (Apple's developer tool) stores compiled code. Every time you build an app, Xcode puts " +
    "the result here. Over time, it accumulates builds for every project you've ever opened.",
  '',
  "It's always safe to delete — Xcode just recompiles from your source code next time. Your actual code is never " +
    "stored in DerivedData. Think of it like rough drafts that you don't need once the final version exists.",
);

function largest({ sorted, recovery }) {
  const bullet = (category) =>
    category ? `• ${category.name} (${formatBytes(category.size_bytes)})` : `• Other (${formatBytes(0)})`;
  return lines(
    'I analyzed your computer. The largest contributors are:',
    '',
    bullet(sorted[0]),
    bullet(sorted[1]),
    sorted[2] ? bullet(sorted[2]) : '',
    '',
    'The fastest way to recover space today is to clean safe caches.',
    'Confidence: 99%',
    `Estimated recovery: ${recovery}`,
    'Risk: Very Low',
  );
}

function safeList({ safeItems, recovery }) {
  if (safeItems.length === 0)
    return "Your computer is already well-maintained. I don't see any safe items to clean right now. Check back in a week.";
  return lines(
    `You can safely remove ${recovery} across ${safeItems.length} items.`,
    '',
    'Biggest opportunities:',
    ...safeItems.slice(0, 3).map((item) => `• ${isolatedName(item.name)} (${formatBytes(item.size_bytes)})`),
    '',
    "These are all caches and build artifacts that regenerate automatically. Your personal files and apps won't be touched.",
  );
}

function health({ result, share, recovery, recoveryBytes }) {
  let space;
  if (share === null) space = "I couldn't read the size of your disk.";
  else if (share >= 20) space = 'You have healthy free space.';
  else space = `You're below the recommended 20% free space (currently ${share}%).`;
  const data =
    recoveryBytes > 1_000_000_000
      ? `There's ${recovery} of cleanable data that could improve performance.`
      : 'Storage is well-maintained.';
  return [`Your computer's health grade is ${result.health_grade}.`, space, data].join(' ');
}

function slowness({ share, recovery }) {
  if (share !== null && share < 10)
    return lines(
      `Your computer might be slow because storage is critically low (${share}% free). When a disk is nearly full, ` +
        'everything slows down — apps take longer to save, virtual memory runs out of room, and updates fail.',
      '',
      `Cleaning ${recovery} of safe caches should help immediately. After that, consider archiving large inactive projects.`,
    );
  const looks = share === null ? "I couldn't read the size of your disk" : `Your storage looks okay (${share}% free)`;
  return (
    `${looks}, so slowness is likely not a storage issue. Check the Mac Health tab for RAM pressure and startup ` +
    'items — those are more common causes of slowness than disk space.'
  );
}

function summary({ result, recovery }) {
  return lines(
    `Your computer is using ${formatBytes(result.used_bytes)} of ${formatBytes(result.total_bytes)} total. ` +
      `You have ${formatBytes(result.free_bytes)} free and ${recovery} safely reclaimable.`,
    '',
    'Try asking:',
    `• "${SUGGESTIONS[0]}"`,
    `• "${SUGGESTIONS[2]}"`,
    `• "${SUGGESTIONS[4]}"`,
  );
}

const any = (...groups) => (q) => groups.some((g) => q.includes(g));

// Tried in this order; the first whose test holds answers.
const ROUTES = [
  [any('would you', 'your computer', 'what would'), plan],
  [any('worry', 'concerned', 'panic', 'scared'), reassurance],
  [any('system data', 'what is system'), systemData],
  [(q) => q.includes('what is') && q.includes('cache'), () => CACHES],
  [any('what is docker', 'why docker'), docker],
  [any('deriveddata', 'xcode', 'what is derived'), () => DERIVED_DATA],
  [any('full', 'space', 'taking'), largest],
  [any('safe', 'delete', 'remove', 'clean'), safeList],
  [any('healthy', 'health', 'grade'), health],
  [any('slow', 'fast', 'speed', 'performance'), slowness],
];

export function answerQuestion(question, result) {
  const q = String(question).toLowerCase();
  const facts = figures(result);
  for (const [matches, answer] of ROUTES) if (matches(q)) return answer(facts);
  return summary(facts);
}
