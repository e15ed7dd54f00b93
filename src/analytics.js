// Anonymous usage events: the event name and the platform, nothing else. They are posted
// only when the build names an address (VITE_USAGE_EVENTS_BASE); by default it is empty and
// nothing ever leaves the machine.
import { usageEventsUrl } from './usageEventsAddress.js';

export const OPTOUT_KEY = 'veltrane-analytics-optout';
export const TRACKED_INSTALL_KEY = 'veltrane-tracked-install';

export const usageEventsBase = import.meta.env.VITE_USAGE_EVENTS_BASE ?? '';

function defaults(options) {
  return {
    base: usageEventsBase,
    storage: globalThis.localStorage,
    platform: globalThis.navigator?.platform ?? '',
    post: (url, init) => globalThis.fetch(url, init),
    ...options,
  };
}

export function isAnalyticsOptedOut(storage = globalThis.localStorage) {
  return storage.getItem(OPTOUT_KEY) === 'true';
}

export function analyticsPlatform(platform = globalThis.navigator?.platform ?? '') {
  const p = String(platform).toLowerCase();
  if (p.includes('mac')) return 'macos';
  if (p.includes('win')) return 'windows';
  return 'other';
}

// Sends the event unless switched off or no address is built in; never waits, never fails.
export function trackEvent(eventName, options = {}) {
  const { base, storage, platform, post } = defaults(options);
  if (isAnalyticsOptedOut(storage)) return;
  if (!base) return;
  try {
    Promise.resolve(
      post(usageEventsUrl(base), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ event_name: eventName, platform: analyticsPlatform(platform) }),
      }),
    ).catch(() => {});
  } catch {
    // A failed post has no effect on the application.
  }
}

let launchTracked = false;

export function trackLaunch(options) {
  if (launchTracked) return;
  launchTracked = true;
  trackEvent('launch', options);
}

export function trackInstall(options = {}) {
  const storage = options.storage ?? globalThis.localStorage;
  if (storage.getItem(TRACKED_INSTALL_KEY) !== null) return;
  storage.setItem(TRACKED_INSTALL_KEY, 'true');
  trackEvent('install', options);
}
