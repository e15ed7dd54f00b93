import { invoke } from '../bridge.js';
import { DIAGNOSIS_FALLBACK, READING_INTERVAL_MS, SNAPSHOT_INTERVAL_MS, snapshotArgs } from './livePulse.js';

// The calls of one opening of the live pulse view: a reading at once and every 10 s, a
// health snapshot at opening and every 300 s, the insights once, the diagnosis on request.
// The snapshot at opening waits until the view has drawn its first reading (`drawn`, given
// by the view): without a graphics processor that drawing keeps the window's web process
// busy, and the snapshot's process sample would name it instead of what the machine runs.
// A tick is skipped while the previous call of its kind is still pending, so a slow back
// end never collects a queue of readings; after stop() no reply reaches the handlers and
// no snapshot is recorded.
export function startPulseSession({ onReading, onReadingFailed, onInsights, onDiagnosis, drawn = async () => {} }) {
  let active = true;
  const pending = { reading: false, snapshot: false, diagnosis: false };

  async function reading() {
    if (!active || pending.reading) return;
    pending.reading = true;
    try {
      const pulse = await invoke('get_system_pulse');
      if (active) onReading(pulse);
    } catch (err) {
      if (!active) return;
      console.error('Pulse fetch failed:', err);
      onReadingFailed();
    } finally {
      pending.reading = false;
    }
  }

  async function snapshot() {
    if (!active || pending.snapshot) return;
    pending.snapshot = true;
    try {
      const pulse = await invoke('get_system_pulse');
      if (!active) return;
      await invoke('record_health_snapshot', snapshotArgs(pulse));
    } catch (err) {
      if (active) console.error('Snapshot record failed:', err);
    } finally {
      pending.snapshot = false;
    }
  }

  // All four or none: a failure of one leaves every section empty.
  async function insights() {
    let replies;
    try {
      replies = await Promise.all([
        invoke('get_proactive_alerts'),
        invoke('get_weekly_digest'),
        invoke('what_changed_since_yesterday'),
        invoke('get_predictive_insights'),
      ]);
    } catch (err) {
      if (active) console.error('Insights load failed:', err);
      return;
    }
    if (!active) return;
    const [alerts, digest, changes, predictions] = replies;
    onInsights({
      alerts: Array.isArray(alerts) ? alerts : [],
      digest: digest ?? null,
      changes: changes ?? null,
      insights: Array.isArray(predictions) ? predictions : [],
    });
  }

  async function diagnose() {
    if (!active || pending.diagnosis) return;
    pending.diagnosis = true;
    let answer;
    try {
      answer = await invoke('why_is_my_computer_slow');
    } catch {
      answer = DIAGNOSIS_FALLBACK;
    }
    pending.diagnosis = false;
    if (active) onDiagnosis(answer ?? DIAGNOSIS_FALLBACK);
  }

  reading()
    .then(() => (active ? drawn() : undefined))
    .then(snapshot);
  insights();
  const readingTimer = setInterval(reading, READING_INTERVAL_MS);
  const snapshotTimer = setInterval(snapshot, SNAPSHOT_INTERVAL_MS);

  return {
    retry: reading,
    diagnose,
    stop() {
      active = false;
      clearInterval(readingTimer);
      clearInterval(snapshotTimer);
    },
  };
}
