// Figures and colours of the live pulse view, kept apart from the component.

export const READING_INTERVAL_MS = 10_000;
export const SNAPSHOT_INTERVAL_MS = 300_000;
// 30 readings, 10 s apart: the "Last 5 Minutes".
export const HISTORY_LIMIT = 30;

export const GREY = '#8b8b9e';
const GREEN = '#10b981';
const AMBER = '#f59e0b';
const ORANGE = '#f97316';
const RED = '#ef4444';
const BLUE = '#3b82f6';

export function formatUptime(seconds) {
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  if (days > 0) return `${days}d ${hours}h`;
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${hours}h ${minutes}m`;
}

const PULSE_STATE_COLORS = { Idle: GREEN, Light: GREEN, Working: AMBER, Heavy: ORANGE, Maxed: RED };
const THERMAL_STATE_COLORS = { Cool: GREEN, Warm: AMBER, Hot: ORANGE, Critical: RED };

// Own keys only, so a state text such as "constructor" still takes the grey.
const pick = (table, key) => (Object.hasOwn(table, key) ? table[key] : GREY);

export const pulseStateColor = (state) => pick(PULSE_STATE_COLORS, state);
export const thermalStateColor = (state) => pick(THERMAL_STATE_COLORS, state);

export const cpuBarColor = (value) => (value > 80 ? RED : value > 50 ? AMBER : GREEN);
export const memoryBarColor = (value) => (value > 85 ? RED : value > 65 ? AMBER : GREEN);
export const processBarColor = (value) => (value > 50 ? AMBER : BLUE);

// Width of a vital's bar: a value above 100 fills it, never more.
export const barWidth = (value) => `${Math.min(value, 100)}%`;

export const percent = (value) => `${Math.round(value)}%`;

// The history after one more reading: oldest first, at most the latest HISTORY_LIMIT.
export function addSample(history, reading, time) {
  const sample = { cpu: reading.cpu_usage_percent, mem: reading.memory_pressure_percent, time };
  return [...history, sample].slice(-HISTORY_LIMIT);
}

// Arguments of record_health_snapshot from one reading. The reading carries no disk
// figures, so both disk fields are 0.
export function snapshotArgs(reading) {
  const top = reading.top_cpu_processes?.[0];
  return {
    cpuPercent: reading.cpu_usage_percent,
    memoryPercent: reading.memory_pressure_percent,
    diskFreeBytes: 0,
    diskUsedBytes: 0,
    temperatureCelsius: reading.cpu_temperature_celsius ?? null,
    topProcess: top ? top.name : '',
    topProcessCpu: top ? top.cpu_percent : 0,
    overallState: reading.overall_state,
  };
}

// The weekly report's change of free space: "+1.5 GB", "-2.5 GB".
export function formatSpaceChange(bytes) {
  const sign = bytes >= 0 ? '+' : '';
  return `${sign}${(bytes / 1073741824).toFixed(1)} GB`;
}

export const spaceChangeColor = (bytes) => (bytes >= 0 ? GREEN : RED);

export const DIAGNOSIS_FALLBACK = {
  is_slow: false,
  reasons: [],
  suggestions: [],
  plain_english: "Couldn't diagnose right now. Try again in a moment.",
};
