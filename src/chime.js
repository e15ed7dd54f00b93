// The short success sound of a clean: a sine sweep 800 → 1200 → 600 Hz fading over 0.4 s.
// Without audio it stays silent; the clean never depends on it.

// One audio context per window, made on the first chime and kept: a context holds an audio
// device, the browser allows only a few, and making one can block the page for a second.
const contexts = new WeakMap();

function audioContext(win) {
  const known = contexts.get(win);
  if (known && known.state !== 'closed') return known;
  const AudioContext = win.AudioContext || win.webkitAudioContext;
  if (!AudioContext) return null;
  const ctx = new AudioContext();
  contexts.set(win, ctx);
  return ctx;
}

export function playChime(win = globalThis.window) {
  try {
    const ctx = audioContext(win);
    if (!ctx) return;
    // A context left idle may have been suspended by the browser.
    if (ctx.state === 'suspended') ctx.resume?.()?.catch?.(() => {});
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    const t0 = ctx.currentTime;
    oscillator.type = 'sine';
    oscillator.frequency.setValueAtTime(800, t0);
    oscillator.frequency.exponentialRampToValueAtTime(1200, t0 + 0.1);
    oscillator.frequency.exponentialRampToValueAtTime(600, t0 + 0.3);
    gain.gain.setValueAtTime(0.1, t0);
    gain.gain.exponentialRampToValueAtTime(0.01, t0 + 0.4);
    oscillator.start(t0);
    oscillator.stop(t0 + 0.4);
  } catch {
    // No audio output: the clean goes on without sound.
  }
}
