import { describe, expect, it } from 'vitest';
import {
  categoryColor,
  cleanableTotal,
  friendlyName,
  gradeClass,
  gradePhrase,
  gradeWording,
  greeting,
  narrative,
  opportunityReason,
  platformWord,
  repairSet,
  showsTrend,
  topOpportunities,
  trendStats,
  usedPercent,
} from './dashboardText.js';

const GB = 2 ** 30;

// An item that qualifies for both the repair set and the top opportunities; each case
// changes one field.
const item = (name, fields = {}) => ({
  path: `/h/Library/Caches/${name}`,
  name,
  size_bytes: GB,
  category: 'System Data',
  safety: 'Safe',
  confidence: 99,
  recommendation: 'Clean',
  action_label: 'Clean Cache',
  ...fields,
});

const result = (items, fields = {}) => ({
  total_bytes: 100 * GB,
  used_bytes: 60 * GB,
  free_bytes: 40 * GB,
  safe_recovery_bytes: 0,
  health_grade: 'A',
  items,
  categories: [],
  ...fields,
});

describe('grade, platform and greeting', () => {
  it.each([
    ['A+', 'healthy', 'grade-aplus'],
    ['A', 'healthy', 'grade-a'],
    ['B', 'in good shape', 'grade-b'],
    ['C', 'needs attention', 'grade-c'],
    ['D', 'needs attention', 'grade-d'],
    ['F', 'needs attention', 'grade-f'],
  ])('grade %s reads "%s" with class %s', (grade, wording, className) => {
    expect(gradeWording(grade)).toBe(wording);
    expect(gradeClass(grade)).toBe(className);
  });

  it.each([
    ['A+', 'is healthy'],
    ['B', 'is in good shape'],
    ['D', 'needs attention'],
    ['?', 'needs attention'],
  ])('grade %s after "your computer": "%s"', (grade, phrase) => {
    expect(gradePhrase(grade)).toBe(phrase);
  });

  it.each([
    ['MacIntel', 'Mac'],
    ['macOS', 'Mac'],
    ['Win32', 'PC'],
    ['WINDOWS', 'PC'],
    ['Linux x86_64', 'computer'],
    ['', 'computer'],
    // "mac" is looked for before "win".
    ['darwin-mac', 'Mac'],
  ])('platform string %j → %s', (platform, word) => {
    expect(platformWord(platform)).toBe(word);
  });

  it.each([
    [0, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [16, 'Good afternoon'],
    [17, 'Good evening'],
    [23, 'Good evening'],
  ])('%i h → %s', (hour, text) => {
    expect(greeting(new Date(2026, 0, 5, hour, 59))).toBe(text);
  });
});

describe('repair set', () => {
  it.each([
    ['qualifies', item('a'), true],
    ['confidence 95', item('a', { confidence: 95 }), true],
    ['confidence 94', item('a', { confidence: 94 }), false],
    ['safety is not tested', item('a', { safety: 'Review' }), true],
    ['category Applications', item('a', { category: 'Applications' }), false],
    ['path under /Applications', item('a', { path: '/Applications/Foo.app', category: 'Other' }), false],
    ['path /ApplicationsX still counts as under it', item('a', { path: '/ApplicationsX/y' }), false],
    ['recommendation "Clean Cache" is not "Clean"', item('a', { recommendation: 'Clean Cache' }), false],
    ['recommendation "clean" is not "Clean"', item('a', { recommendation: 'clean' }), false],
    ['a loose-file group (its path is the scanned folder)', item('x', { path: '/h/Downloads', name: 'Archives & Installers (8 .zip files)' }), false],
  ])('%s', (_, candidate, included) => {
    expect(repairSet(result([candidate]))).toEqual(included ? [candidate] : []);
  });

  it('keeps the order of the items', () => {
    const list = [item('c'), item('b', { confidence: 10 }), item('a')];
    expect(repairSet(result(list)).map((i) => i.name)).toEqual(['c', 'a']);
  });
});

describe('top opportunities', () => {
  it.each([
    ['qualifies', item('a'), true],
    ['confidence 80', item('a', { confidence: 80 }), true],
    ['confidence 79', item('a', { confidence: 79 }), false],
    ['Review', item('a', { safety: 'Review' }), false],
    ['Documents', item('a', { category: 'Documents' }), false],
    ['Desktop', item('a', { category: 'Desktop' }), false],
    ['Applications', item('a', { category: 'Applications' }), false],
    ['path under /Applications', item('a', { path: '/Applications/Foo.app' }), false],
    ['"Clean Cache" label without "Clean"', item('a', { recommendation: 'Review First' }), true],
    ['neither', item('a', { recommendation: 'Review First', action_label: 'Remove' }), false],
    // Shown, but without a Clean button (the view's concern).
    ['a loose-file group', item('g', { path: '/h/Downloads', name: 'Images (3 .png files)', category: 'Downloads' }), true],
  ])('%s', (_, candidate, included) => {
    expect(topOpportunities(result([candidate]))).toEqual(included ? [candidate] : []);
  });

  it('orders by confidence when it differs by more than 5, else by size; keeps three', () => {
    const list = [
      item('small-sure', { confidence: 99, size_bytes: 1 }),
      item('big-less-sure', { confidence: 88, size_bytes: 100 }),
      item('big-sure', { confidence: 95, size_bytes: 50 }),
      item('biggest-unsure', { confidence: 80, size_bytes: 1000 }),
    ];
    // small-sure vs big-sure: 4 apart → size decides; big-less-sure is 7 below big-sure.
    expect(topOpportunities(result(list)).map((i) => i.name)).toEqual(['big-sure', 'small-sure', 'big-less-sure']);
  });

  it('equal entries keep their order', () => {
    const list = [item('first'), item('second'), item('third')];
    expect(topOpportunities(result(list)).map((i) => i.name)).toEqual(['first', 'second', 'third']);
  });
});

describe('opportunity reason', () => {
  it.each([
    // free bytes of 1000, repair total → sentence
    [94, 10e9, 'Your disk is critically low — cleaning prevents system slowdowns.'],
    [95, 10e9, 'These caches have grown past 5 GB. Cleaning now prevents them from doubling next month.'], // 9.5 → 10
    [500, 5_000_000_001, 'These caches have grown past 5 GB. Cleaning now prevents them from doubling next month.'],
    [500, 5_000_000_000, 'Developer caches grow silently. Cleaning today keeps your system responsive.'],
    [500, 1_000_000_001, 'Developer caches grow silently. Cleaning today keeps your system responsive.'],
    [500, 1_000_000_000, 'These are temporary files that accumulated since your last cleanup.'],
    [500, 0, 'These are temporary files that accumulated since your last cleanup.'],
  ])('%i/1000 free, repair total %i', (free, repairTotal, sentence) => {
    expect(opportunityReason(result([], { total_bytes: 1000, free_bytes: free }), repairTotal)).toBe(sentence);
  });

  it('a disk of unknown size is not "critically low"', () => {
    expect(opportunityReason(result([], { total_bytes: 0, free_bytes: 0 }), 0)).toBe(
      'These are temporary files that accumulated since your last cleanup.',
    );
  });
});

describe('figures of the breakdown and the bar', () => {
  it('the cleanable total counts Safe items recommended for cleaning only', () => {
    const list = [item('a', { size_bytes: 3 }), item('b', { size_bytes: 5, safety: 'Review' }), item('c', { size_bytes: 7, recommendation: 'Review First' })];
    expect(cleanableTotal(result(list))).toBe(3);
    expect(cleanableTotal(result([]))).toBe(0);
  });

  it.each([
    [100, 60, 60],
    [100, 0, 0],
    [0, 0, 0], // unknown disk: an empty bar, not NaN
    [0, 50, 0],
    [100, 150, 100], // figures that disagree never overflow the track
  ])('total %i, used %i → %i %%', (total, used, percent) => {
    expect(usedPercent({ total_bytes: total, used_bytes: used })).toBe(percent);
  });

  it('friendly names, and the colour cycle by position modulo 8', () => {
    expect(friendlyName('System Data')).toBe('System & app caches');
    expect(friendlyName('Trash')).toBe('Trash (ready to empty)');
    expect(friendlyName('Drill-down')).toBe('Drill-down');
    expect(friendlyName('constructor')).toBe('constructor');
    expect([0, 1, 7, 8, 9].map(categoryColor)).toEqual(['#ef4444', '#f59e0b', '#f97316', '#ef4444', '#f59e0b']);
  });
});

describe('narrative', () => {
  const categories = [
    { name: 'Developer', size_bytes: 2 * GB, items: [] },
    { name: 'Docker', size_bytes: 8 * GB, items: [] },
    { name: 'Trash', size_bytes: 1 * GB, items: [] },
  ];
  const text = (word, first, second) =>
    `Your ${word} is using 60.0 GB of storage. The largest contributor is ${first}, followed by ${second}. ` +
    'The good news is that 1.5 GB appears immediately recoverable without affecting your work. ' +
    'Most remaining storage belongs to active software and personal files that should be reviewed rather than removed. ' +
    "If this were my computer, I'd start by cleaning the developer caches — they rebuild automatically and free the most space with zero risk.";

  it.each(['Mac', 'PC', 'computer'])('for the %s', (word) => {
    const r = result([], { categories, safe_recovery_bytes: 1.5 * GB });
    expect(narrative(r, word)).toBe(text(word, 'Docker containers & images (8.0 GB)', 'Developer tool caches (2.0 GB)'));
  });

  it('one category: "Other" with 0 B second; none: "Other" twice', () => {
    const r = result([], { categories: [categories[0]], safe_recovery_bytes: 1.5 * GB });
    expect(narrative(r, 'Mac')).toBe(text('Mac', 'Developer tool caches (2.0 GB)', 'Other (0 B)'));
    expect(narrative({ ...r, categories: [] }, 'PC')).toBe(text('PC', 'Other (0 B)', 'Other (0 B)'));
  });
});

describe('storage trend', () => {
  const forecast = (fields) => ({
    history: [],
    daily_growth_bytes: 0,
    weekly_growth_bytes: 0,
    days_until_full: null,
    total_cleaned_bytes: 0,
    total_cleaned_count: 0,
    ...fields,
  });

  it.each([
    [{}, false, []],
    [{ daily_growth_bytes: GB, weekly_growth_bytes: 7 * GB, days_until_full: 40 }, true, [
      ['timeline-growing', '↑ Growing 7.0 GB/week'],
      ['timeline-warning', '⚠️ Full in ~40 days at this rate'],
    ]],
    [{ daily_growth_bytes: -GB, weekly_growth_bytes: -7 * GB }, true, [['timeline-shrinking', '↓ Shrinking 7.0 GB/week']]],
    [{ daily_growth_bytes: 1, weekly_growth_bytes: 7, days_until_full: 0 }, true, [['timeline-growing', '↑ Growing 7.0 B/week']]],
    [{ daily_growth_bytes: 1, weekly_growth_bytes: 7, days_until_full: 365 }, true, [['timeline-growing', '↑ Growing 7.0 B/week']]],
    [{ daily_growth_bytes: 1, weekly_growth_bytes: 7, days_until_full: 364 }, true, [
      ['timeline-growing', '↑ Growing 7.0 B/week'],
      ['timeline-warning', '⚠️ Full in ~364 days at this rate'],
    ]],
    [{ total_cleaned_bytes: 3 * GB, total_cleaned_count: 4 }, true, [['timeline-cleaned', '✨ Cleaned 3.0 GB total (4 times)']]],
  ])('%j', (fields, shown, stats) => {
    expect(showsTrend(forecast(fields))).toBe(shown);
    expect(trendStats(forecast(fields))).toEqual(stats);
  });

  it('no forecast yet: hidden', () => {
    expect(showsTrend(null)).toBe(false);
  });
});
