import { describe, expect, it } from 'vitest';
import { defaultSettings, loadStoredSettings, mergeSettings, SETTINGS_KEY } from './settings.js';

function storageWith(text) {
  const map = new Map(text === undefined ? [] : [[SETTINGS_KEY, text]]);
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, v) };
}

describe('stored settings', () => {
  it('keeps the five keys in their order with their defaults', () => {
    expect(Object.keys(defaultSettings)).toEqual([
      'defaultRetentionDays',
      'minSizeThresholdMB',
      'autoScanOnLaunch',
      'showProtectedItems',
      'archiveVerification',
    ]);
    expect(Object.values(defaultSettings)).toEqual([14, 1, false, true, true]);
  });

  it.each([
    ['nothing stored', undefined, null],
    ['text that is not JSON', '{', null],
    ['null', 'null', defaultSettings],
    ['an array', '[30, true]', defaultSettings],
    ['a number', '7', defaultSettings],
    ['a string', '"x"', defaultSettings],
  ])('%s leaves the defaults', (_, text, expected) => {
    expect(loadStoredSettings(storageWith(text))).toEqual(expected);
  });

  it('takes every valid key of a stored record and defaults the rest', () => {
    const stored = { defaultRetentionDays: 30, autoScanOnLaunch: true, extra: 'ignored' };
    expect(loadStoredSettings(storageWith(JSON.stringify(stored)))).toEqual({
      ...defaultSettings,
      defaultRetentionDays: 30,
      autoScanOnLaunch: true,
    });
  });

  it.each([
    { defaultRetentionDays: 15 },
    { defaultRetentionDays: '14' },
    { defaultRetentionDays: -7 },
    { defaultRetentionDays: null },
    { minSizeThresholdMB: 2 },
    { autoScanOnLaunch: 'true' },
    { showProtectedItems: 0 },
    { archiveVerification: null },
  ])('an invalid value %j falls back to its default', (stored) => {
    expect(mergeSettings({ ...defaultSettings, ...stored })).toEqual(defaultSettings);
  });

  it('a full valid record comes back unchanged', () => {
    const stored = {
      defaultRetentionDays: 7,
      minSizeThresholdMB: 100,
      autoScanOnLaunch: true,
      showProtectedItems: false,
      archiveVerification: false,
    };
    expect(mergeSettings(stored)).toEqual(stored);
  });
});
