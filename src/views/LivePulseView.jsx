import { useEffect, useRef, useState } from 'react';
import { Activity, Clock, Cpu, HardDrive, Thermometer, Wind, Zap } from 'lucide-react';
import { formatBytes } from '../format.js';
import { FileName, NamedSentence, QuotedSentence, displayName } from '../fileName.jsx';
import {
  addSample,
  barWidth,
  cpuBarColor,
  formatSpaceChange,
  formatUptime,
  memoryBarColor,
  percent,
  processBarColor,
  pulseStateColor,
  spaceChangeColor,
  thermalStateColor,
} from './livePulse.js';
import { startPulseSession } from './pulseSession.js';
import PulseHistoryChart from './PulseHistoryChart.jsx';
import './LivePulseView.css';

const NO_INSIGHTS = { alerts: [], digest: null, changes: null, insights: [] };

// How long the "Live" dot stays dimmed after a reading came.
export const LIVE_DIM_MS = 750;

// The "Live" dot blinks once with each reading: dimmed when it comes, lit again a moment
// later, then still. An endless animation would draw the window again at every frame,
// which without a graphics processor costs a whole core.
function LiveDot({ readings }) {
  const [dim, setDim] = useState(true);
  useEffect(() => {
    setDim(true);
    const timer = setTimeout(() => setDim(false), LIVE_DIM_MS);
    return () => clearTimeout(timer);
  }, [readings]);
  return <span className={`pulse-live-dot${dim ? ' pulse-live-dim' : ''}`} />;
}

// Resolves once the view has drawn a reading that has just come: after the Live dot's blink
// and the frame that ends it, or a moment later where no frames are drawn (a hidden window).
function readingDrawn() {
  return new Promise((resolve) => {
    setTimeout(() => {
      const unseen = setTimeout(resolve, 250);
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          clearTimeout(unseen);
          resolve();
        }),
      );
    }, LIVE_DIM_MS);
  });
}

// The computer's live vitals, refreshed every 10 s, with the insights of the health log.
// While open it also feeds that log with a snapshot as it opens and every 5 minutes.
// `now` is the page clock that stamps the history samples.
export default function LivePulseView({ now = Date.now }) {
  const [pulse, setPulse] = useState(null);
  const [loading, setLoading] = useState(true);
  const [history, setHistory] = useState([]);
  // Good readings so far, for the "Live" dot.
  const [readings, setReadings] = useState(0);
  const [{ alerts, digest, changes, insights }, setInsightData] = useState(NO_INSIGHTS);
  const [slowAnswer, setSlowAnswer] = useState(null);
  const [diagnosing, setDiagnosing] = useState(false);
  const [changesOpen, setChangesOpen] = useState(false);
  const [reportOpen, setReportOpen] = useState(false);
  const session = useRef(null);
  const clock = useRef(now);
  clock.current = now;

  useEffect(() => {
    const current = startPulseSession({
      onReading: (reading) => {
        setPulse(reading);
        setReadings((n) => n + 1);
        setHistory((list) => addSample(list, reading, clock.current()));
        setLoading(false);
      },
      onReadingFailed: () => setLoading(false),
      onInsights: setInsightData,
      onDiagnosis: (answer) => {
        setSlowAnswer(answer);
        setDiagnosing(false);
      },
      drawn: readingDrawn,
    });
    session.current = current;
    return () => current.stop();
  }, []);

  const diagnose = () => {
    setDiagnosing(true);
    session.current?.diagnose();
  };

  if (loading) {
    return (
      <div className="live-pulse" data-view="pulse">
        <div className="pulse-loading">
          <div className="spinner" />
          <p>Reading your computer's vitals...</p>
        </div>
      </div>
    );
  }

  if (!pulse) {
    return (
      <div className="live-pulse" data-view="pulse">
        <div className="pulse-error">
          <p>Could not read system vitals. Try again.</p>
          <button className="pulse-retry-btn" onClick={() => session.current?.retry()}>
            Retry
          </button>
        </div>
      </div>
    );
  }

  const temperature = pulse.cpu_temperature_celsius;
  const fan = pulse.fan_speed_rpm;
  const processes = pulse.top_cpu_processes ?? [];

  return (
    <div className="live-pulse" data-view="pulse">
      <div className="pulse-header">
        <span className="pulse-state-badge" style={{ background: pulseStateColor(pulse.overall_state) }}>
          <Activity size={14} aria-hidden="true" /> {pulse.overall_state}
        </span>
        <span className="pulse-live">
          <LiveDot readings={readings} />
          Live
        </span>
        <span className="pulse-uptime">
          <Clock size={12} aria-hidden="true" /> Up {formatUptime(pulse.uptime_seconds)}
        </span>
      </div>

      <div className="pulse-card pulse-narrative">
        <QuotedSentence text={pulse.plain_english} />
      </div>

      <div className="pulse-vitals">
        <Vital icon={Cpu} label="CPU">
          <VitalBar value={pulse.cpu_usage_percent} color={cpuBarColor(pulse.cpu_usage_percent)} />
          <div className="pulse-vital-value">{percent(pulse.cpu_usage_percent)}</div>
        </Vital>
        <Vital icon={Zap} label="Memory">
          <VitalBar value={pulse.memory_pressure_percent} color={memoryBarColor(pulse.memory_pressure_percent)} />
          <div className="pulse-vital-value">{percent(pulse.memory_pressure_percent)}</div>
        </Vital>
        <Vital icon={HardDrive} label="Disk I/O">
          <div className="pulse-vital-text">
            ↓ {formatBytes(pulse.disk_read_bytes_sec)}/s · ↑ {formatBytes(pulse.disk_write_bytes_sec)}/s
          </div>
        </Vital>
        {temperature != null && temperature !== 0 && (
          <Vital icon={Thermometer} label="Temperature">
            <div className="pulse-vital-text" style={{ color: thermalStateColor(pulse.thermal_state) }}>
              {Math.round(temperature)}°C — {pulse.thermal_state}
            </div>
          </Vital>
        )}
        {fan != null && fan !== 0 && (
          <Vital icon={Wind} label="Fan">
            <div className="pulse-vital-text">{fan} RPM</div>
          </Vital>
        )}
      </div>

      {history.length > 2 && <PulseHistoryChart history={history} />}

      {processes.length > 0 && (
        <div className="pulse-card pulse-processes">
          <h3 className="pulse-section-title pulse-upper">What's Using Your Computer Right Now</h3>
          {processes.map((proc, index) => (
            <div className="pulse-process" key={index}>
              <span className="pulse-process-name" title={displayName(proc.name)}>
                <FileName text={proc.name} />
              </span>
              <div className="pulse-process-track">
                <div
                  className="pulse-process-fill"
                  style={{ width: barWidth(proc.cpu_percent), background: processBarColor(proc.cpu_percent) }}
                />
              </div>
              <span className="pulse-process-pct">{percent(proc.cpu_percent)}</span>
            </div>
          ))}
        </div>
      )}

      {insights.length > 0 && (
        <section className="pulse-section">
          <h3 className="pulse-section-title">🔮 Predictions & Patterns</h3>
          {insights.map((insight, index) => (
            <div className="pulse-card pulse-insight" key={index}>
              <div className="pulse-insight-header">
                <span className="pulse-insight-icon">{insight.icon}</span>
                <span className="pulse-insight-title">
                  <QuotedSentence text={insight.title} />
                </span>
                <span className="pulse-insight-confidence">{insight.confidence}% confidence</span>
              </div>
              <p className="pulse-insight-detail">
                <QuotedSentence text={insight.detail} />
              </p>
            </div>
          ))}
        </section>
      )}

      {alerts.length > 0 && (
        <section className="pulse-section">
          <h3 className="pulse-section-title">⚡ Heads Up</h3>
          {alerts.map((alert, index) => (
            <div className={`pulse-alert pulse-alert-${alert.severity}`} key={index}>
              <div className="pulse-alert-header">
                <span className="pulse-alert-title">
                  <QuotedSentence text={alert.title} />
                </span>
                <span className={`pulse-alert-severity severity-${alert.severity}`}>{alert.severity}</span>
              </div>
              <p className="pulse-alert-message">
                <QuotedSentence text={alert.message} />
              </p>
              <p className="pulse-alert-suggestion">
                💡 <QuotedSentence text={alert.suggestion} />
              </p>
            </div>
          ))}
        </section>
      )}

      <section className="pulse-section">
        <button className="pulse-toggle" onClick={() => setChangesOpen((open) => !open)}>
          {changesOpen ? '🕐 Hide' : '🕐 What changed since yesterday?'}
        </button>
        {changesOpen && changes && <WhatChangedCard changes={changes} />}
      </section>

      <section className="pulse-section">
        <button className="pulse-toggle" onClick={() => setReportOpen((open) => !open)}>
          {reportOpen ? '📊 Hide Weekly Report' : '📊 Show Weekly Report'}
        </button>
        {reportOpen && digest && <WeeklyReportCard digest={digest} />}
      </section>

      <section className="pulse-section">
        <button className="pulse-diagnose-btn" disabled={diagnosing} onClick={diagnose}>
          {diagnosing ? 'Diagnosing...' : '🤔 Why is my computer slow?'}
        </button>
        {slowAnswer && (
          <div className={`slow-answer ${slowAnswer.is_slow ? 'slow-yes' : 'slow-no'}`}>
            <QuotedSentence text={slowAnswer.plain_english} />
          </div>
        )}
      </section>
    </div>
  );
}

function Vital({ icon: Icon, label, children }) {
  return (
    <div className="pulse-card pulse-vital">
      <div className="pulse-vital-label">
        <Icon size={16} aria-hidden="true" />
        <span>{label}</span>
      </div>
      {children}
    </div>
  );
}

function VitalBar({ value, color }) {
  return (
    <div className="pulse-bar">
      <div className="pulse-bar-fill" style={{ width: barWidth(value), background: color }} />
    </div>
  );
}

function WhatChangedCard({ changes }) {
  const files = changes.new_large_files ?? [];
  return (
    <div className="pulse-card pulse-changes">
      <p className="pulse-card-text">
        <NamedSentence text={changes.plain_english} name={files[0]?.name} />
      </p>
      {files.length > 0 && (
        <>
          <h4 className="pulse-subheading">New Large Files (last 24h)</h4>
          {files.map((file, index) => (
            <div className="pulse-changed-file" key={index}>
              <span className="pulse-changed-name" title={displayName(file.name)}>
                <FileName text={file.name} />
              </span>
              <span className="pulse-changed-size">{formatBytes(file.size_bytes)}</span>
            </div>
          ))}
        </>
      )}
    </div>
  );
}

function WeeklyReportCard({ digest }) {
  const warnings = digest.alerts ?? [];
  const change = digest.disk_space_change_bytes;
  const tiles = [
    ['Avg CPU', percent(digest.avg_cpu_percent)],
    ['Peak CPU', percent(digest.peak_cpu_percent)],
    ['Avg Memory', percent(digest.avg_memory_percent)],
    // "None" when no app was busy, told apart from an app of that name.
    ['Heaviest App', digest.heaviest_app_appearances > 0 ? <FileName text={digest.heaviest_app} /> : digest.heaviest_app],
    ['Most Common', digest.most_common_state],
  ];
  return (
    <div className="pulse-card pulse-digest">
      <p className="pulse-card-text">
        <QuotedSentence text={digest.plain_english} />
      </p>
      {digest.total_snapshots > 0 && (
        <div className="pulse-digest-grid">
          {tiles.map(([label, value]) => (
            <div className="pulse-digest-tile" key={label}>
              <div className="pulse-digest-label">{label}</div>
              <div className="pulse-digest-value">{value}</div>
            </div>
          ))}
          <div className="pulse-digest-tile">
            <div className="pulse-digest-label">Space Change</div>
            <div className="pulse-digest-value" style={{ color: spaceChangeColor(change) }}>
              {formatSpaceChange(change)}
            </div>
          </div>
        </div>
      )}
      {warnings.length > 0 && (
        <>
          <h4 className="pulse-subheading pulse-warnings-heading">⚠️ This week's warnings:</h4>
          <ul className="pulse-warnings">
            {warnings.map((text, index) => (
              <li key={index}>
                <QuotedSentence text={text} />
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
