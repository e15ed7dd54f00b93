// What the page knows of the platform it runs on: the web view's platform string, read on
// every use so that a test can set it.
export function platformString() {
  return globalThis.navigator?.platform ?? '';
}

// "Mac", "PC" or "computer", as the dashboard names the machine.
export function platformWord(platform = platformString()) {
  const lower = String(platform).toLowerCase();
  if (lower.includes('mac')) return 'Mac';
  if (lower.includes('win')) return 'PC';
  return 'computer';
}

// The hint for a shortcut of the Command or Control key: "⌘1" on a Mac, "Ctrl+1" elsewhere,
// where Ctrl is the key that works.
export function shortcutHint(key, platform = platformString()) {
  const shown = key.toUpperCase();
  return platformWord(platform) === 'Mac' ? `⌘${shown}` : `Ctrl+${shown}`;
}
