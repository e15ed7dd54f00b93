// Where usage events go, from the build setting VITE_USAGE_EVENTS_BASE. The page posts to it
// (analytics.js); the build names it in the built page (vite.config.js), and the window's
// content-security policy admits that one address and nothing else.

export const usageEventsUrl = (base) => `${base}/analytics`;

// The characters the window's policy takes in an address (no ";", ",", blank or quote, which
// would end or break its source list).
const POLICY_SAFE = /^[A-Za-z0-9\-._~%!$&()*+=:@/[\]]+$/;

// The absolute address the window must admit for `base`: '' when there is none to admit (no
// base, or a path on the page's own origin such as "/events"); an error for anything else
// than an http or https address without credentials, query or fragment.
export function usageEventsAddress(base) {
  if (!base || (base.startsWith('/') && !base.startsWith('//'))) return '';
  let url = null;
  try {
    url = new URL(usageEventsUrl(base));
  } catch {
    // reported below
  }
  const plain =
    url &&
    (url.protocol === 'https:' || url.protocol === 'http:') &&
    !url.username &&
    !url.password &&
    !url.search &&
    !url.hash &&
    POLICY_SAFE.test(url.href);
  if (!plain) {
    throw new Error(
      `VITE_USAGE_EVENTS_BASE must be an http or https address (no credentials, query or fragment) or a path such as /events, not ${JSON.stringify(base)}`,
    );
  }
  return url.href;
}
