import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import LivePulseView, { LIVE_DIM_MS } from './LivePulseView.jsx';
import { startPulseSession } from './pulseSession.js';
import { deferred } from '../testing.js';

function reading(overrides = {}) {
  return {
    cpu_usage_percent: 23.4,
    cpu_temperature_celsius: 48.6,
    memory_pressure_percent: 55.2,
    disk_read_bytes_sec: 1258291,
    disk_write_bytes_sec: 614400,
    top_cpu_processes: [
      { name: 'Xcode', cpu_percent: 61.2, pid: 10 },
      { name: 'bash', cpu_percent: 3.4, pid: 11 },
    ],
    fan_speed_rpm: 2157,
    uptime_seconds: 90061,
    thermal_state: 'Cool',
    overall_state: 'Light',
    plain_english: 'Light activity — everything is running smoothly.',
    timestamp: 1700000000,
    ...overrides,
  };
}

const digestRecord = (overrides = {}) => ({
  period_start: 0,
  period_end: 604800,
  avg_cpu_percent: 21.6,
  peak_cpu_percent: 97.5,
  avg_memory_percent: 64.4,
  peak_memory_percent: 80,
  disk_space_change_bytes: -2684354560,
  most_common_state: 'Light',
  heaviest_app: 'Xcode',
  heaviest_app_appearances: 9,
  total_snapshots: 12,
  alerts: ['Memory was tight on 3 occasions'],
  plain_english: 'A calm week.',
  ...overrides,
});

// The fake back end: each command answers from a list of scripted replies (used in call
// order; the last one repeats), a reply being a value, a function or a deferred.
let script;
function backend(table) {
  script = {
    get_system_pulse: [reading()],
    record_health_snapshot: [null],
    get_proactive_alerts: [[]],
    get_weekly_digest: [digestRecord()],
    what_changed_since_yesterday: [{ disk_free_change_bytes: 0, new_large_files: [], removed_files: [], app_changes: [], plain_english: 'Not much changed.' }],
    get_predictive_insights: [[]],
    why_is_my_computer_slow: [{ is_slow: false, reasons: [], suggestions: [], plain_english: 'All fine.' }],
    ...table,
  };
}
const failing = (text) => ({ reject: text });

beforeEach(() => {
  vi.useFakeTimers();
  backend({});
  invoke.mockImplementation(async (name, args) => {
    const replies = script[name];
    if (!replies) throw `Command ${name} not found`;
    const reply = replies.length > 1 ? replies.shift() : replies[0];
    if (reply && reply.promise) return reply.promise;
    if (reply && reply.reject) throw reply.reject;
    return typeof reply === 'function' ? reply(args) : reply;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

const names = () => invoke.mock.calls.map((call) => call[0]);
const count = (name) => names().filter((n) => n === name).length;
const flush = () => act(async () => {});
const advance = (ms) => act(async () => vi.advanceTimersByTimeAsync(ms));
// Until the view has drawn its first reading: the Live dot's blink, then two frames (or the
// 250 ms allowed where none are drawn).
const drawn = () => advance(LIVE_DIM_MS + 250);
const historyBars = () => [...document.querySelectorAll('.pulse-history-cpu[title]')].map((bar) => bar.title);

async function mount(props) {
  const utils = render(<LivePulseView {...props} />);
  await flush();
  return utils;
}

describe('timers', () => {
  it('mount reads and loads the insights, and records a snapshot once the reading is drawn; then 10 s readings and 300 s snapshots', async () => {
    await mount();
    const opening = [
      'get_system_pulse',
      'get_proactive_alerts',
      'get_weekly_digest',
      'what_changed_since_yesterday',
      'get_predictive_insights',
    ];
    expect(names()).toEqual(opening);
    // The snapshot's reading waits for the view to have drawn the first one.
    await advance(LIVE_DIM_MS);
    expect(names()).toEqual(opening);
    await advance(250);
    expect(names()).toEqual([...opening, 'get_system_pulse', 'record_health_snapshot']);

    await advance(10000 - LIVE_DIM_MS - 250 - 1);
    expect(count('get_system_pulse')).toBe(2);
    await advance(1);
    expect(count('get_system_pulse')).toBe(3);

    await advance(290000); // 300 s: 30 more readings and the second snapshot
    expect(count('get_system_pulse')).toBe(1 + 30 + 2);
    expect(count('record_health_snapshot')).toBe(2);
    // The insights are loaded once per opening.
    expect(count('get_weekly_digest')).toBe(1);
  });

  it('a tick is skipped while the reading of the previous one is pending', async () => {
    const slow = deferred();
    backend({ get_system_pulse: [slow, reading(), reading()] });
    await mount();
    expect(count('get_system_pulse')).toBe(1); // the held reading; the snapshot waits for it

    await advance(60000);
    expect(count('get_system_pulse')).toBe(1);
    expect(screen.getByText("Reading your computer's vitals...")).toBeTruthy();

    await act(async () => slow.resolve(reading({ overall_state: 'Heavy' })));
    expect(document.querySelector('.pulse-state-badge').textContent).toBe(' Heavy');
    await advance(10000);
    expect(count('get_system_pulse')).toBe(3);
  });

  it('a snapshot tick is skipped while the previous snapshot is pending', async () => {
    const held = deferred();
    backend({ record_health_snapshot: [held, null] });
    await mount();
    await advance(300000);
    expect(count('record_health_snapshot')).toBe(1);
    expect(count('get_system_pulse')).toBe(1 + 30 + 1); // no reading taken for the skipped snapshot

    await act(async () => held.resolve(null));
    await advance(300000);
    expect(count('record_health_snapshot')).toBe(2);
  });

  it('after leaving: no calls, no snapshot recorded, late replies dropped without a trace', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const live = deferred();
    const snap = deferred();
    const alerts = deferred();
    backend({ get_system_pulse: [live, snap], get_proactive_alerts: [alerts] });
    const { unmount } = await mount();
    unmount();
    const before = invoke.mock.calls.length;

    await act(async () => {
      live.reject('late failure');
      snap.resolve(reading());
      alerts.reject('late failure');
    });
    await advance(900000);
    expect(invoke.mock.calls.length).toBe(before);
    expect(count('record_health_snapshot')).toBe(0);
    expect(log).not.toHaveBeenCalled();
  });

  it('after stop() no reply reaches the view: its state is never updated', async () => {
    const held = { reading: deferred(), snapshot: deferred(), slow: deferred() };
    backend({
      get_system_pulse: [held.reading, held.snapshot],
      get_proactive_alerts: [[]],
      why_is_my_computer_slow: [held.slow],
    });
    const handlers = { onReading: vi.fn(), onReadingFailed: vi.fn(), onInsights: vi.fn(), onDiagnosis: vi.fn() };
    const session = startPulseSession(handlers);
    session.diagnose();
    session.stop();
    await act(async () => {
      held.reading.resolve(reading());
      held.snapshot.resolve(reading());
      held.slow.resolve({ is_slow: false, plain_english: 'late' });
    });
    await advance(600000);
    for (const handler of Object.values(handlers)) expect(handler).not.toHaveBeenCalled();
    expect(count('record_health_snapshot')).toBe(0);
  });

  it('leaving and opening again records another snapshot and starts the history afresh', async () => {
    const first = await mount();
    await advance(30000);
    expect(historyBars()).toHaveLength(4);
    first.unmount();
    await mount();
    expect(historyBars()).toHaveLength(0);
    await drawn();
    expect(count('record_health_snapshot')).toBe(2);
  });
});

describe('the Live dot', () => {
  const dot = () => document.querySelector('.pulse-live-dot');
  const dim = () => dot().classList.contains('pulse-live-dim');

  it('dims as each reading comes and is lit again 750 ms later, then stands still until the next one', async () => {
    await mount();
    expect(dim()).toBe(true);
    await advance(749);
    expect(dim()).toBe(true);
    await advance(1);
    expect(dim()).toBe(false);
    await advance(9000);
    expect(dim()).toBe(false);
    // The next reading, 10 s after the first.
    await advance(250);
    expect(count('get_system_pulse')).toBeGreaterThanOrEqual(3);
    expect(dim()).toBe(true);
    await advance(750);
    expect(dim()).toBe(false);
  });

  it('a failed reading leaves it lit', async () => {
    backend({ get_system_pulse: [reading(), reading(), failing('busy')] });
    await mount();
    await advance(10000);
    expect(dim()).toBe(false);
  });
});

describe('the history chart', () => {
  it('appears with the third reading; snapshot readings are not added', async () => {
    await mount();
    await advance(10000);
    expect(document.querySelector('.pulse-history')).toBeNull();
    await advance(10000);
    expect(screen.getByText('Last 5 Minutes')).toBeTruthy();
    expect(historyBars()).toHaveLength(3);
  });

  it('shows the latest 30 readings, oldest at the left; a value above 100 is not capped', async () => {
    const start = Date.now();
    let n = 0;
    const cpu = () => (Date.now() - start >= 330000 ? 140 : ++n);
    backend({ get_system_pulse: [() => reading({ cpu_usage_percent: cpu(), memory_pressure_percent: 1 })] });
    await mount();
    await advance(330000); // 34 live readings; n also counts the two snapshot readings
    const titles = historyBars();
    expect(titles).toHaveLength(30);
    expect(titles.at(-1)).toBe('CPU: 140%');
    expect(document.querySelector('.pulse-history-sample:last-child .pulse-history-cpu').style.height).toBe('140%');
    expect(document.querySelector('.pulse-history-mem').style.height).toBe('2%');
    const values = titles.map((t) => Number(/\d+/.exec(t)[0]));
    expect([...values].sort((a, b) => a - b)).toEqual(values);
  });
});

describe('failures', () => {
  it('a failed first reading shows the error screen; Retry brings the full view with one sample', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ get_system_pulse: [failing('top missing'), reading(), reading()] });
    await mount();
    expect(screen.getByText('Could not read system vitals. Try again.')).toBeTruthy();
    expect(log).toHaveBeenCalledWith('Pulse fetch failed:', 'top missing');
    // The snapshot follows a failed first reading as it follows a good one.
    await drawn();
    expect(count('record_health_snapshot')).toBe(1);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    expect(document.querySelector('.pulse-narrative').textContent).toBe('Light activity — everything is running smoothly.');
    expect(document.querySelector('.pulse-history')).toBeNull();
  });

  it('a later failed reading keeps the last good one on screen', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ get_system_pulse: [reading({ plain_english: 'first' }), reading(), failing('gone')] });
    await mount();
    await advance(10000);
    expect(document.querySelector('.pulse-narrative').textContent).toBe('first');
  });

  it('a failed snapshot is logged and changes nothing on screen', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({ record_health_snapshot: [failing('DB open error: locked')] });
    await mount();
    await drawn();
    expect(log).toHaveBeenCalledWith('Snapshot record failed:', 'DB open error: locked');
    expect(document.querySelector('.pulse-narrative')).toBeTruthy();
  });

  it('the snapshot records the figures of its own reading', async () => {
    backend({
      get_system_pulse: [
        reading(),
        reading({ cpu_usage_percent: 91, cpu_temperature_celsius: null, top_cpu_processes: [], overall_state: 'Maxed' }),
        reading(),
      ],
    });
    await mount();
    await drawn();
    expect(invoke).toHaveBeenCalledWith('record_health_snapshot', {
      cpuPercent: 91,
      memoryPercent: 55.2,
      diskFreeBytes: 0,
      diskUsedBytes: 0,
      temperatureCelsius: null,
      topProcess: '',
      topProcessCpu: 0,
      overallState: 'Maxed',
    });
  });
});

describe('the vitals', () => {
  const vital = (label) =>
    [...document.querySelectorAll('.pulse-vital')].find((el) => el.querySelector('.pulse-vital-label').textContent === label);

  it('header, narrative, the five tiles and the processes', async () => {
    await mount();
    expect(document.querySelector('.pulse-state-badge').style.background).toBe('rgb(16, 185, 129)');
    expect(document.querySelector('.pulse-live').textContent).toBe('Live');
    expect(document.querySelector('.pulse-uptime').textContent).toBe(' Up 1d 1h');
    expect(vital('CPU').textContent).toBe('CPU23%');
    expect(vital('Memory').textContent).toBe('Memory55%');
    expect(vital('Disk I/O').textContent).toBe('Disk I/O↓ 1.2 MB/s · ↑ 600 KB/s');
    expect(vital('Temperature').textContent).toBe('Temperature49°C — Cool');
    expect(vital('Fan').textContent).toBe('Fan2157 RPM');
    const rows = [...document.querySelectorAll('.pulse-process')];
    expect(rows.map((row) => row.textContent)).toEqual(['Xcode61%', 'bash3%']);
    expect(rows[0].querySelector('.pulse-process-fill').style.background).toBe('rgb(245, 158, 11)');
    expect(rows[1].querySelector('.pulse-process-fill').style.background).toBe('rgb(59, 130, 246)');
  });

  it.each([
    ['no temperature, no fan, no processes', { cpu_temperature_celsius: null, fan_speed_rpm: null, top_cpu_processes: [] }],
    ['zero temperature and fan', { cpu_temperature_celsius: 0, fan_speed_rpm: 0 }],
  ])('%s: their tiles are not shown', async (_, overrides) => {
    backend({ get_system_pulse: [reading(overrides)] });
    await mount();
    expect(vital('Temperature')).toBeUndefined();
    expect(vital('Fan')).toBeUndefined();
    expect(document.querySelectorAll('.pulse-processes')).toHaveLength(overrides.top_cpu_processes ? 0 : 1);
  });

  it.each([
    [80, 65, 'rgb(245, 158, 11)', 'rgb(16, 185, 129)', '80%', '65%'],
    [80.1, 85.1, 'rgb(239, 68, 68)', 'rgb(239, 68, 68)', '80.1%', '85.1%'],
    [250, 130, 'rgb(239, 68, 68)', 'rgb(239, 68, 68)', '100%', '100%'],
  ])('cpu %d, memory %d: bar colours and widths', async (cpu, mem, cpuColour, memColour, cpuWidth, memWidth) => {
    backend({ get_system_pulse: [reading({ cpu_usage_percent: cpu, memory_pressure_percent: mem })] });
    await mount();
    const bar = (label) => vital(label).querySelector('.pulse-bar-fill').style;
    expect([bar('CPU').background, bar('CPU').width]).toEqual([cpuColour, cpuWidth]);
    expect([bar('Memory').background, bar('Memory').width]).toEqual([memColour, memWidth]);
    expect(vital('CPU').querySelector('.pulse-vital-value').textContent).toBe(`${Math.round(cpu)}%`);
  });

  it('an unknown thermal state is grey; back-end texts stay text', async () => {
    const html = '<img src=x onerror="window.hit=1">';
    backend({
      get_system_pulse: [
        reading({ thermal_state: 'Unknown', overall_state: html, plain_english: `<b>${html}</b>`, top_cpu_processes: [{ name: html, cpu_percent: 5 }] }),
      ],
    });
    await mount();
    expect(vital('Temperature').querySelector('.pulse-vital-text').style.color).toBe('rgb(139, 139, 158)');
    expect(document.querySelector('.pulse-state-badge').style.background).toBe('rgb(139, 139, 158)');
    expect(document.querySelector('.pulse-narrative').textContent).toBe(`<b>${html}</b>`);
    expect(document.querySelectorAll('.live-pulse img, .live-pulse b')).toHaveLength(0);
  });
});

describe('insights', () => {
  const insights = [{ insight_type: 'pattern', icon: '🔄', title: 'Xcode regularly uses heavy CPU', detail: 'It was busy.', confidence: 72 }];
  const alerts = [
    { alert_type: 'memory_pressure', severity: 'urgent', title: 'Memory is tight', message: 'Averaging 91%.', suggestion: 'Close apps.', detected_at: 1 },
  ];
  const changes = {
    disk_free_change_bytes: 0,
    new_large_files: [{ path: '/h/Downloads/big.iso', name: 'big.iso', size_bytes: 3 * 2 ** 30 }],
    removed_files: [],
    app_changes: [],
    plain_english: 'One big download.',
  };
  const toggle = (label) => act(async () => fireEvent.click(screen.getByRole('button', { name: label })));

  it('predictions, alerts, what changed and the weekly report', async () => {
    backend({ get_predictive_insights: [insights], get_proactive_alerts: [alerts], what_changed_since_yesterday: [changes] });
    await mount();
    expect(screen.getByText('🔮 Predictions & Patterns')).toBeTruthy();
    expect(document.querySelector('.pulse-insight').textContent).toBe('🔄Xcode regularly uses heavy CPU72% confidenceIt was busy.');
    const alert = document.querySelector('.pulse-alert');
    expect(alert.className).toBe('pulse-alert pulse-alert-urgent');
    expect(alert.querySelector('.pulse-alert-severity').className).toBe('pulse-alert-severity severity-urgent');
    expect(alert.textContent).toBe('Memory is tighturgentAveraging 91%.💡 Close apps.');

    expect(document.querySelector('.pulse-changes')).toBeNull();
    await toggle('🕐 What changed since yesterday?');
    expect(document.querySelector('.pulse-changes').textContent).toBe('One big download.New Large Files (last 24h)big.iso3.0 GB');
    await toggle('🕐 Hide');
    expect(document.querySelector('.pulse-changes')).toBeNull();

    await toggle('📊 Show Weekly Report');
    const tiles = [...document.querySelectorAll('.pulse-digest-tile')].map((tile) => tile.textContent);
    expect(tiles).toEqual([
      'Avg CPU22%',
      'Peak CPU98%',
      'Avg Memory64%',
      'Heaviest AppXcode',
      'Most CommonLight',
      'Space Change-2.5 GB',
    ]);
    expect(document.querySelector('.pulse-digest-tile:last-child .pulse-digest-value').style.color).toBe('rgb(239, 68, 68)');
    expect(screen.getByText("⚠️ This week's warnings:")).toBeTruthy();
    expect([...document.querySelectorAll('.pulse-warnings li')].map((li) => li.textContent)).toEqual(['Memory was tight on 3 occasions']);
    await toggle('📊 Hide Weekly Report');
    expect(document.querySelector('.pulse-digest')).toBeNull();
  });

  it('a digest without snapshots shows its narrative only; a gain of 0 is "+0.0 GB" in green', async () => {
    backend({ get_weekly_digest: [digestRecord({ total_snapshots: 0, alerts: [] })] });
    await mount();
    await toggle('📊 Show Weekly Report');
    expect(document.querySelector('.pulse-digest').textContent).toBe('A calm week.');

    cleanup();
    backend({ get_weekly_digest: [digestRecord({ disk_space_change_bytes: 0 })] });
    await mount();
    await toggle('📊 Show Weekly Report');
    const value = document.querySelector('.pulse-digest-tile:last-child .pulse-digest-value');
    expect([value.textContent, value.style.color]).toEqual(['+0.0 GB', 'rgb(16, 185, 129)']);
  });

  it('one failed insight call leaves every insight section empty', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend({
      get_predictive_insights: [insights],
      get_proactive_alerts: [alerts],
      what_changed_since_yesterday: [changes],
      get_weekly_digest: [failing('DB open error: unable to open')],
    });
    await mount();
    expect(log).toHaveBeenCalledWith('Insights load failed:', 'DB open error: unable to open');
    expect(document.querySelector('.pulse-insight')).toBeNull();
    expect(document.querySelector('.pulse-alert')).toBeNull();
    await toggle('🕐 What changed since yesterday?');
    await toggle('📊 Show Weekly Report');
    expect(screen.getByRole('button', { name: '🕐 Hide' })).toBeTruthy();
    expect(document.querySelector('.pulse-changes, .pulse-digest')).toBeNull();
  });

  it('the files that appeared are named apart and isolated, in the list and in the sentence', async () => {
    const odd = { path: '/h/Downloads/invoice\u202Efdp.exe', name: 'invoice\u202Efdp.exe', size_bytes: 3 * 2 ** 30 };
    const latin = { path: '/h/Downloads/caf\uFDD0E9.iso', name: 'caf\uFDD0E9.iso', size_bytes: 2 ** 30 };
    const plain_english = 'You lost 4.0 GB of free space since yesterday. 2 large files appeared. Biggest: invoice\u202Efdp.exe.';
    backend({ what_changed_since_yesterday: [{ ...changes, new_large_files: [odd, latin], plain_english }] });
    await mount();
    await toggle('🕐 What changed since yesterday?');
    const card = document.querySelector('.pulse-changes');
    expect([...card.querySelectorAll('bdi.file-name')].map((b) => b.textContent)).toEqual([
      'invoice\\u202Efdp.exe',
      'invoice\\u202Efdp.exe',
      'caf\\xE9.iso',
    ]);
    expect(card.querySelector('.pulse-card-text').textContent).toBe(
      'You lost 4.0 GB of free space since yesterday. 2 large files appeared. Biggest: invoice\\u202Efdp.exe.',
    );
    expect([...card.querySelectorAll('.pulse-changed-name')].map((n) => n.title)).toEqual([
      'invoice\\u202Efdp.exe',
      'caf\\xE9.iso',
    ]);
  });
});

// Process names as the back end sends them (name texts), and how each must read; inside its
// own sentences the back end quotes a name between U+FDD0 U+2068 and U+FDD0 U+2069.
const PROCESSES = [
  { text: 'yes\u202Egpj.exe', shown: 'yes\\u202Egpj.exe' },
  { text: 'yes\uFDD0E9lat', shown: 'yes\\xE9lat' },
  { text: 'yes\\xE9lat', shown: 'yes\\\\xE9lat' },
  { text: 'nl\nx', shown: 'nl\\nx' },
];
const quoted = (name) => `\uFDD0\u2068${name}\uFDD0\u2069`;
const DIRECTION = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

describe('process names', () => {
  const toggle = (label) => act(async () => fireEvent.click(screen.getByRole('button', { name: label })));
  it('read apart and isolated in the list, the summary, the alerts, the predictions, the digest and the answer', async () => {
    const [rlo, latin, typed, lf] = PROCESSES;
    backend({
      get_system_pulse: [
        reading({
          top_cpu_processes: PROCESSES.map((p, i) => ({ name: p.text, cpu_percent: 90 - i, pid: 100 + i })),
          plain_english: `Your computer is at maximum capacity right now. ${quoted(rlo.text)} is the main reason.`,
        }),
      ],
      get_proactive_alerts: [
        [
          {
            alert_type: 'heavy_app',
            severity: 'info',
            title: `${quoted(latin.text)} is running hot`,
            message: `${quoted(latin.text)} has been using heavy CPU for over an hour.`,
            suggestion: `If you're not actively using ${quoted(latin.text)}, consider closing it to free up resources.`,
            detected_at: 1,
          },
        ],
      ],
      get_predictive_insights: [
        [
          {
            insight_type: 'pattern',
            icon: '🔄',
            title: `${quoted(typed.text)} regularly uses heavy CPU`,
            detail: `${quoted(typed.text)} has been a top CPU consumer multiple times in the last 48 hours.`,
            confidence: 72,
          },
        ],
      ],
      get_weekly_digest: [
        digestRecord({
          heaviest_app: lf.text,
          alerts: [`${quoted(lf.text)} has been keeping your computer busy`],
          plain_english: `Your computer was working hard this week (avg 60% CPU). ${quoted(lf.text)} was the main demand.`,
        }),
      ],
      why_is_my_computer_slow: [
        {
          is_slow: true,
          reasons: [],
          suggestions: [],
          plain_english: `Here's what's happening: ${quoted(rlo.text)} is using 101% of your processor. What I'd suggest: Consider closing ${quoted(rlo.text)} — it's consuming almost all processing power`,
        },
      ],
    });
    await mount();
    await toggle('📊 Show Weekly Report');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '🤔 Why is my computer slow?' })));
    const names = (selector) => [...document.querySelectorAll(`${selector} bdi.file-name`)].map((b) => b.textContent);

    expect(names('.pulse-process-name')).toEqual(PROCESSES.map((p) => p.shown));
    expect([...document.querySelectorAll('.pulse-process-name')].map((n) => n.title)).toEqual(PROCESSES.map((p) => p.shown));
    expect(names('.pulse-narrative')).toEqual([rlo.shown]);
    expect(document.querySelector('.pulse-narrative').textContent).toBe(
      `Your computer is at maximum capacity right now. ${rlo.shown} is the main reason.`,
    );
    expect(names('.pulse-alert')).toEqual([latin.shown, latin.shown, latin.shown]);
    expect(document.querySelector('.pulse-alert-title').textContent).toBe(`${latin.shown} is running hot`);
    expect(names('.pulse-insight')).toEqual([typed.shown, typed.shown]);
    expect(names('.pulse-digest')).toEqual([lf.shown, lf.shown, lf.shown]);
    expect(names('.slow-answer')).toEqual([rlo.shown, rlo.shown]);
    expect(document.querySelector('.slow-answer').textContent).toBe(
      `Here's what's happening: ${rlo.shown} is using 101% of your processor. What I'd suggest: Consider closing ${rlo.shown} — it's consuming almost all processing power`,
    );
    // Nothing left that could act on the text or hide in it.
    const view = document.querySelector('.live-pulse');
    expect(view.textContent).not.toMatch(DIRECTION);
    expect(view.textContent).not.toMatch(/[\uFDD0\n]/);
  });

  it('a week without a heavy app reads "None", told apart from an app of that name', async () => {
    backend({ get_weekly_digest: [digestRecord({ heaviest_app: 'None', heaviest_app_appearances: 0 })] });
    await mount();
    await toggle('📊 Show Weekly Report');
    const tile = [...document.querySelectorAll('.pulse-digest-tile')].find((t) => t.textContent.startsWith('Heaviest App'));
    expect([tile.textContent, tile.querySelector('bdi.file-name')]).toEqual(['Heaviest AppNone', null]);

    cleanup();
    backend({ get_weekly_digest: [digestRecord({ heaviest_app: 'None', heaviest_app_appearances: 4 })] });
    await mount();
    await toggle('📊 Show Weekly Report');
    expect(document.querySelector('.pulse-digest-tile bdi.file-name')?.textContent).toBe('None');
  });
});

describe('the diagnosis', () => {
  it('the button waits for the answer, which is styled by its verdict; a failure gives the fallback', async () => {
    const pending = deferred();
    backend({ why_is_my_computer_slow: [pending, failing('busy')] });
    await mount();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '🤔 Why is my computer slow?' })));
    expect(screen.getByRole('button', { name: 'Diagnosing...' }).disabled).toBe(true);
    await act(async () =>
      pending.resolve({ is_slow: true, reasons: ['x'], suggestions: [], plain_english: "Here's what's happening: x." }),
    );
    let answer = document.querySelector('.slow-answer');
    expect([answer.className, answer.textContent]).toEqual(['slow-answer slow-yes', "Here's what's happening: x."]);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '🤔 Why is my computer slow?' })));
    answer = document.querySelector('.slow-answer');
    expect([answer.className, answer.textContent]).toEqual([
      'slow-answer slow-no',
      "Couldn't diagnose right now. Try again in a moment.",
    ]);
    expect(count('why_is_my_computer_slow')).toBe(2);
  });
});
