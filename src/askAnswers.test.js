import { describe, expect, it } from 'vitest';
import { answerQuestion, SUGGESTIONS } from './askAnswers.js';

const GB = 2 ** 30;

const item = (name, size, category, safety, recommendation = safety === 'Safe' ? 'Clean' : 'Review First') => ({
  path: `/h/${name}`,
  name,
  size_bytes: size,
  category,
  safety,
  recommendation,
});

const derived = item('DerivedData', 3 * GB, 'Developer', 'Safe');
const npm = item('.npm', 1 * GB, 'Developer', 'Safe');
const dockerData = item('Docker Data', 5 * GB, 'Docker', 'Review');
const oldApp = item('old-app', 2 * GB, 'Documents', 'Archive', 'Archive');
const caches = item('Caches', 1.5 * GB, 'System Data', 'Review');
// Safe, but not recommended for cleaning: not a "safe item" of the answers.
const keepMe = item('keep-me', 0.5 * GB, 'Developer', 'Safe', 'Review First');

// Categories deliberately out of size order: the answers sort a copy.
function result({ items = [derived, npm, dockerData, oldApp, caches, keepMe], total = 100 * GB, free = 25 * GB, categories } = {}) {
  return {
    total_bytes: total,
    used_bytes: total - free,
    free_bytes: free,
    safe_recovery_bytes: 0,
    health_grade: 'B',
    items,
    categories: categories ?? [
      { name: 'Developer', size_bytes: 4.5 * GB, items: [derived, npm, keepMe] },
      { name: 'Docker', size_bytes: 5 * GB, items: [dockerData] },
      { name: 'System Data', size_bytes: 1.5 * GB, items: [caches] },
      { name: 'Documents', size_bytes: 2 * GB, items: [oldApp] },
    ],
  };
}

const PLAN = [
  "Here's what I would do:",
  '',
  "1. Clean \u2068DerivedData\u2069 (3.0 GB) — it's a cache that rebuilds automatically.",
  '2. Clean the remaining 1 safe items (1.0 GB) — all caches and build artifacts.',
  "3. Archive 1 old project to an external drive — they're yours, but inactive.",
  '4. Leave everything else untouched — active apps and personal files stay.',
  '',
  'Estimated recovery: 4.0 GB',
  'Expected time: ~30 seconds',
  'Confidence: 98%',
].join('\n');

const REASSURANCE =
  "No. Your computer is healthy with 25% free space. There's nothing urgent. You could clean 4.0 GB of caches if you want, but there's no pressure.";

const SYSTEM_DATA = [
  "System Data isn't one folder. It's a category your computer uses for:",
  '',
  '• Application support files (app settings, databases)',
  '• Caches (temporary files that speed up apps)',
  '• Logs (records of what happened)',
  '• Local snapshots (Time Machine backups)',
  '',
  "On your computer, System Data is 1.5 GB. Most of it is caches that regenerate automatically — safe to clean. The rest is app settings that should stay unless you're uninstalling something.",
].join('\n');

const CACHES = [
  'A cache is a shortcut your computer creates to avoid doing the same work twice. Think of it like a bookmark — instead of re-downloading a file or re-calculating something, it saves the result for next time.',
  '',
  "The problem: caches accumulate forever and never clean themselves. They're always safe to delete because the app just recreates them next time you use it. That's why Veltrane marks them as safe with high confidence.",
].join('\n');

const DOCKER = [
  "Docker is a tool developers use to run apps in isolated containers — like mini virtual machines. It stores downloaded images (pre-built app packages) locally so it doesn't re-download them every time.",
  '',
  "On your computer, Docker is using 5.0 GB. If you're not actively developing with Docker right now, this is all just cached data that re-downloads on demand. Safe to clean.",
].join('\n');

const DERIVED = [
  "DerivedData is where Xcode (Apple's developer tool) stores compiled code. Every time you build an app, Xcode puts the result here. Over time, it accumulates builds for every project you've ever opened.",
  '',
  "It's always safe to delete — Xcode just recompiles from your source code next time. Your actual code is never stored in DerivedData. Think of it like rough drafts that you don't need once the final version exists.",
].join('\n');

const LARGEST = [
  'I analyzed your computer. The largest contributors are:',
  '',
  '• Docker (5.0 GB)',
  '• Developer (4.5 GB)',
  '• Documents (2.0 GB)',
  '',
  'The fastest way to recover space today is to clean safe caches.',
  'Confidence: 99%',
  'Estimated recovery: 4.0 GB',
  'Risk: Very Low',
].join('\n');

const SAFE_LIST = [
  'You can safely remove 4.0 GB across 2 items.',
  '',
  'Biggest opportunities:',
  '• \u2068DerivedData\u2069 (3.0 GB)',
  '• \u2068.npm\u2069 (1.0 GB)',
  '',
  "These are all caches and build artifacts that regenerate automatically. Your personal files and apps won't be touched.",
].join('\n');

const HEALTH =
  "Your computer's health grade is B. You have healthy free space. There's 4.0 GB of cleanable data that could improve performance.";

const SLOW =
  'Your storage looks okay (25% free), so slowness is likely not a storage issue. Check the Mac Health tab for RAM pressure and startup items — those are more common causes of slowness than disk space.';

const SUMMARY = [
  'Your computer is using 75.0 GB of 100 GB total. You have 25.0 GB free and 4.0 GB safely reclaimable.',
  '',
  'Try asking:',
  '• "What would you do if this were your computer?"',
  '• "Should I worry?"',
  '• "What is System Data?"',
].join('\n');

describe('answerQuestion routes', () => {
  it.each([
    // The five suggestions take routes 1, 7, 2, 8 and 3.
    [SUGGESTIONS[0], PLAN],
    [SUGGESTIONS[1], LARGEST],
    [SUGGESTIONS[2], REASSURANCE],
    [SUGGESTIONS[3], SAFE_LIST],
    [SUGGESTIONS[4], SYSTEM_DATA],
    ['what would it take', PLAN],
    ['Am I scared for nothing? Is the disk full?', REASSURANCE],
    ['WHAT IS SYSTEM DATA', SYSTEM_DATA],
    ['what is system stuff', SYSTEM_DATA],
    ['What is a cache?', CACHES],
    ['what is docker cache', CACHES],
    ['Why docker uses so much space?', DOCKER],
    ['what is docker', DOCKER],
    ['Can I remove Xcode builds?', DERIVED],
    ['what is derived', DERIVED],
    ['what is deriveddata', DERIVED],
    ["What's taking up room", LARGEST],
    ['Can I clean anything?', SAFE_LIST],
    ['Is my Mac healthy?', HEALTH],
    ['what grade did I get', HEALTH],
    ['Why is my Mac slow?', SLOW],
    ['performance tips', SLOW],
    ['hello', SUMMARY],
    ['', SUMMARY],
  ])('%j', (question, answer) => {
    expect(answerQuestion(question, result())).toBe(answer);
  });
});

describe('answers that depend on the figures', () => {
  const plan = (r) => answerQuestion('what would you do', r);
  const reassure = (r) => answerQuestion('should I worry', r);

  it('the plan numbers the lines it shows one after another, and counts projects', () => {
    const a2 = item('old-b', GB, 'Documents', 'Archive', 'Archive');
    expect(plan(result({ items: [oldApp, a2, dockerData] }))).toBe(
      [
        "Here's what I would do:",
        '',
        "1. Archive 2 old projects to an external drive — they're yours, but inactive.",
        '2. Leave everything else untouched — active apps and personal files stay.',
        '',
        'Estimated recovery: 0 B',
        'Expected time: ~30 seconds',
        'Confidence: 98%',
      ].join('\n'),
    );
    expect(plan(result({ items: [npm] }))).toContain("Here's what I would do:\n\n1. Clean \u2068.npm\u2069 (1.0 GB)");
    expect(plan(result({ items: [npm] }))).not.toContain('2. Clean');
    // One safe item and one project: 1, 2, 3 with no gap where the second clean would be.
    expect(plan(result({ items: [npm, oldApp] }))).toMatch(
      /\n1\. Clean \u2068\.npm\u2069 [^\n]*\n2\. Archive 1 old project to [^\n]*\n3\. Leave everything else untouched/,
    );
  });

  it('more than five safe items take ~2 minutes; five take ~30 seconds', () => {
    const safe = (n) => Array.from({ length: n }, (_, i) => item(`c${i}`, GB, 'Developer', 'Safe'));
    expect(plan(result({ items: safe(5) }))).toContain('Expected time: ~30 seconds');
    expect(plan(result({ items: safe(6) }))).toContain(
      '2. Clean the remaining 5 safe items (5.0 GB) — all caches and build artifacts.',
    );
    expect(plan(result({ items: safe(6) }))).toContain('Expected time: ~2 minutes');
  });

  it.each([
    // free share, as bytes of 1000 total → the reassurance's opening
    [195, 'No. Your computer is healthy with 20% free space.'], // 19.5 rounds to 20
    [194, 'Not yet, but your storage is getting low (19% free).'],
    [100, 'Not yet, but your storage is getting low (10% free).'],
    [95, 'Not yet, but your storage is getting low (10% free).'], // 9.5 rounds to 10
    [115, 'Not yet, but your storage is getting low (12% free).'], // 11.5 → 12, halves upward
    [94, 'Your storage is critically low (9% free). This can cause slowdowns and failed updates.'],
  ])('reassurance with %i of 1000 bytes free', (free, opening) => {
    expect(reassure(result({ total: 1000, free }))).toMatch(new RegExp(`^${opening.replace(/[().%]/g, '\\$&')}`));
  });

  it('the low-storage answers carry the recovery; without safe items there is no pressure to clean', () => {
    expect(reassure(result({ total: 1000, free: 150 }))).toBe(
      "Not yet, but your storage is getting low (15% free). Most of the space is recoverable — I'd recommend cleaning 4.0 GB of safe caches today. No personal files need to be deleted. Start with the biggest cache and you'll be fine.",
    );
    expect(reassure(result({ total: 1000, free: 50 }))).toBe(
      "Your storage is critically low (5% free). This can cause slowdowns and failed updates. But don't panic — 4.0 GB can be safely recovered right now without affecting any of your work. I'd recommend cleaning today.",
    );
    expect(reassure(result({ items: [dockerData] }))).toBe(
      "No. Your computer is healthy with 25% free space. There's nothing urgent. No action needed right now.",
    );
  });

  it('slowness, health and the safe list under low space or no safe items', () => {
    expect(answerQuestion('so slow', result({ total: 1000, free: 50 }))).toBe(
      [
        'Your computer might be slow because storage is critically low (5% free). When a disk is nearly full, everything slows down — apps take longer to save, virtual memory runs out of room, and updates fail.',
        '',
        'Cleaning 4.0 GB of safe caches should help immediately. After that, consider archiving large inactive projects.',
      ].join('\n'),
    );
    // Exactly 1,000,000,000 bytes is not above the mark.
    const billion = item('billion', 1_000_000_000, 'Developer', 'Safe');
    expect(answerQuestion('health?', result({ total: 1000, free: 150, items: [billion] }))).toBe(
      "Your computer's health grade is B. You're below the recommended 20% free space (currently 15%). Storage is well-maintained.",
    );
    expect(answerQuestion('what can I delete', result({ items: [dockerData, keepMe] }))).toBe(
      "Your computer is already well-maintained. I don't see any safe items to clean right now. Check back in a week.",
    );
  });

  it('the safe list names only the first three safe items', () => {
    const safe = Array.from({ length: 4 }, (_, i) => item(`c${i}`, (4 - i) * GB, 'Developer', 'Safe'));
    const answer = answerQuestion('safe?', result({ items: safe }));
    expect(answer.split('\n').filter((l) => l.startsWith('• '))).toEqual(['• \u2068c0\u2069 (4.0 GB)', '• \u2068c1\u2069 (3.0 GB)', '• \u2068c2\u2069 (2.0 GB)']);
    expect(answer).toMatch(/^You can safely remove 10\.0 GB across 4 items\./);
  });

  it('a name is isolated in the answer, its bytes and direction controls shown as marks', () => {
    const odd = [item('invoice\u202Efdp.exe', 2 * GB, 'Developer', 'Safe'), item('caf\uFDD0E9', GB, 'Developer', 'Safe')];
    const answer = answerQuestion('safe?', result({ items: odd }));
    expect(answer.split('\n').filter((l) => l.startsWith('• '))).toEqual([
      '• \u2068invoice\\u202Efdp.exe\u2069 (2.0 GB)',
      '• \u2068caf\\xE9\u2069 (1.0 GB)',
    ]);
    expect(answerQuestion('what would you do', result({ items: odd }))).toContain('1. Clean \u2068invoice\\u202Efdp.exe\u2069 (2.0 GB)');
  });

  it('missing categories and items give "Other", "unknown" and "not found"', () => {
    const one = result({ categories: [{ name: 'Docker', size_bytes: 5 * GB, items: [dockerData] }] });
    expect(answerQuestion('why full', one).split('\n').slice(2, 6)).toEqual(['• Docker (5.0 GB)', '• Other (0 B)', '', '']);
    const none = result({ items: [], categories: [] });
    expect(answerQuestion('why full', none).split('\n').slice(2, 5)).toEqual(['• Other (0 B)', '• Other (0 B)', '']);
    expect(answerQuestion('what is system data', none)).toContain('On your computer, System Data is unknown.');
    expect(answerQuestion('why docker', none)).toContain('On your computer, Docker is using not found.');
  });

  it('a disk of unknown size (total 0) is never quoted as a percentage', () => {
    const unknown = result({ total: 0, free: 0 });
    for (const question of ['should I worry', 'grade?', 'slow?', 'hello']) {
      const answer = answerQuestion(question, unknown);
      expect(answer).not.toMatch(/NaN|Infinity|null|undefined/);
      expect(answer).not.toMatch(/\d+% free/);
    }
    expect(answerQuestion('should I worry', unknown)).toBe(
      "I couldn't read the size of your disk, so I can't tell how full it is. You could clean 4.0 GB of caches if you want, but there's no pressure.",
    );
  });
});
