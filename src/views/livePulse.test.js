import { describe, expect, it } from 'vitest';
import {
  addSample,
  cpuBarColor,
  formatSpaceChange,
  formatUptime,
  memoryBarColor,
  processBarColor,
  pulseStateColor,
  snapshotArgs,
  thermalStateColor,
} from './livePulse.js';

describe('formatUptime', () => {
  it.each([
    [59, '0h 0m'],
    [3725, '1h 2m'],
    [86399, '23h 59m'],
    [86400, '1d 0h'],
    [90061, '1d 1h'],
    [0, '0h 0m'],
  ])('%d s reads %s', (seconds, text) => expect(formatUptime(seconds)).toBe(text));
});

describe('colours', () => {
  it.each([
    [pulseStateColor, 'Idle', '#10b981'],
    [pulseStateColor, 'Light', '#10b981'],
    [pulseStateColor, 'Working', '#f59e0b'],
    [pulseStateColor, 'Heavy', '#f97316'],
    [pulseStateColor, 'Maxed', '#ef4444'],
    [pulseStateColor, 'idle', '#8b8b9e'],
    [pulseStateColor, 'constructor', '#8b8b9e'],
    [thermalStateColor, 'Cool', '#10b981'],
    [thermalStateColor, 'Warm', '#f59e0b'],
    [thermalStateColor, 'Hot', '#f97316'],
    [thermalStateColor, 'Critical', '#ef4444'],
    [thermalStateColor, 'Unknown', '#8b8b9e'],
    [cpuBarColor, 50, '#10b981'],
    [cpuBarColor, 50.1, '#f59e0b'],
    [cpuBarColor, 80, '#f59e0b'],
    [cpuBarColor, 80.1, '#ef4444'],
    [memoryBarColor, 65, '#10b981'],
    [memoryBarColor, 65.1, '#f59e0b'],
    [memoryBarColor, 85, '#f59e0b'],
    [memoryBarColor, 85.1, '#ef4444'],
    [processBarColor, 50, '#3b82f6'],
    [processBarColor, 50.1, '#f59e0b'],
  ])('%o of %s is %s', (fn, value, colour) => expect(fn(value)).toBe(colour));
});

describe('formatSpaceChange', () => {
  it.each([
    [0, '+0.0 GB'],
    [1610612736, '+1.5 GB'],
    [-2684354560, '-2.5 GB'],
  ])('%d bytes reads %s', (bytes, text) => expect(formatSpaceChange(bytes)).toBe(text));
});

describe('addSample', () => {
  it('keeps the latest 30 samples, oldest first, each stamped with the clock it was given', () => {
    let history = [];
    for (let n = 1; n <= 35; n++) {
      history = addSample(history, { cpu_usage_percent: n, memory_pressure_percent: 100 + n }, 1000 * n);
    }
    expect(history).toHaveLength(30);
    expect(history[0]).toEqual({ cpu: 6, mem: 106, time: 6000 });
    expect(history[29]).toEqual({ cpu: 35, mem: 135, time: 35000 });
  });
});

describe('snapshotArgs', () => {
  const base = {
    cpu_usage_percent: 42.5,
    memory_pressure_percent: 61.25,
    cpu_temperature_celsius: 55.5,
    overall_state: 'Working',
    top_cpu_processes: [
      { name: 'Google Chrome Helper', cpu_percent: 130.2, pid: 5 },
      { name: 'bash', cpu_percent: 3, pid: 6 },
    ],
  };

  it.each([
    ['a full reading', base, { temperatureCelsius: 55.5, topProcess: 'Google Chrome Helper', topProcessCpu: 130.2 }],
    ['no temperature', { ...base, cpu_temperature_celsius: null }, { temperatureCelsius: null }],
    ['no busy process', { ...base, top_cpu_processes: [] }, { topProcess: '', topProcessCpu: 0 }],
  ])('%s', (_, reading, expected) => {
    expect(snapshotArgs(reading)).toEqual({
      cpuPercent: 42.5,
      memoryPercent: 61.25,
      diskFreeBytes: 0,
      diskUsedBytes: 0,
      temperatureCelsius: 55.5,
      topProcess: 'Google Chrome Helper',
      topProcessCpu: 130.2,
      overallState: 'Working',
      ...expected,
    });
  });
});
