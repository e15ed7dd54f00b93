// The settings record kept in local storage under veltrane-settings.

export const SETTINGS_KEY = 'veltrane-settings';
export const ONBOARDED_KEY = 'veltrane-onboarded';

export const defaultSettings = {
  defaultRetentionDays: 14,
  minSizeThresholdMB: 1,
  autoScanOnLaunch: false,
  showProtectedItems: true,
  archiveVerification: true,
};

const RETENTION_CHOICES = [7, 14, 30];
const THRESHOLD_CHOICES = [1, 5, 10, 50, 100];

const VALID = {
  defaultRetentionDays: (v) => RETENTION_CHOICES.includes(v),
  minSizeThresholdMB: (v) => THRESHOLD_CHOICES.includes(v),
  autoScanOnLaunch: (v) => typeof v === 'boolean',
  showProtectedItems: (v) => typeof v === 'boolean',
  archiveVerification: (v) => typeof v === 'boolean',
};

// A stored record over the defaults: each key that holds an allowed value is taken, every
// other key keeps its default, so a hand-edited or older record cannot break the page or
// send a retention the vault was never meant to get.
export function mergeSettings(stored) {
  const settings = { ...defaultSettings };
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return settings;
  for (const key of Object.keys(defaultSettings)) {
    if (VALID[key](stored[key])) settings[key] = stored[key];
  }
  return settings;
}

// The stored settings, or null when none are stored or the text is not JSON.
export function loadStoredSettings(storage = window.localStorage) {
  const text = storage.getItem(SETTINGS_KEY);
  if (text === null) return null;
  try {
    return mergeSettings(JSON.parse(text));
  } catch {
    return null;
  }
}

export function saveSettings(settings, storage = window.localStorage) {
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
}
