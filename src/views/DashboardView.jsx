import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import { countOf, formatBytes } from '../format.js';
import { isGroupedItem } from '../cleanFlow.jsx';
import { FileName } from '../fileName.jsx';
import {
  categoryColor,
  cleanableTotal,
  friendlyName,
  gradeClass,
  gradePhrase,
  greeting,
  narrative,
  opportunityReason,
  platformWord,
  repairSet,
  showsTrend,
  sortedCategories,
  sumSizes,
  topOpportunities,
  trendStats,
  usedPercent,
} from '../dashboardText.js';
import AskPanel from './AskPanel.jsx';
import './dashboard.css';

export const GAIN_MS = 3000;
// Paths whose move into the vault runs: their "Clean" is busy.
const NOTHING_MOVING = new Set();

// Records the shown figures in the storage history, then fetches the forecast. Sequences are
// never cancelled: the back end answers them in the order they were sent.
async function snapshotAndForecast(result, setForecast) {
  try {
    await invoke('record_storage_snapshot', {
      usedBytes: result.used_bytes,
      freeBytes: result.free_bytes,
      totalBytes: result.total_bytes,
    });
    setForecast(await invoke('get_storage_forecast'));
  } catch (err) {
    console.error('Failed to update the storage forecast:', err);
  }
}

function Hero({ result, repair, onQuickClean }) {
  const grade = result.health_grade;
  const repairTotal = sumSizes(repair);
  return (
    <section className="dash-hero card">
      <div className="dash-hero-greeting">
        <div className={`dash-grade ${gradeClass(grade)}`}>{grade}</div>
        <div className="dash-hero-text">
          <h2>
            {greeting()}, your {platformWord()} {gradePhrase(grade)}.
          </h2>
          {repair.length > 0 ? (
            <p>
              You can safely reclaim <strong className="dash-reclaim">{formatBytes(repairTotal)}</strong> ·{' '}
              {countOf(repair.length, 'item')} · No restart required
            </p>
          ) : (
            <p>No immediate action needed. Your storage is well-maintained.</p>
          )}
        </div>
      </div>
      {repair.length > 0 && (
        <div className="dash-hero-action">
          <button className="dash-repair-btn" onClick={() => onQuickClean(repair)}>
            ✨ Repair My Computer
          </button>
          <span className="dash-repair-meta">
            ~{repair.length > 5 ? '2 min' : '30 sec'} · Confidence 99% · Recoverable for 14 days
          </span>
        </div>
      )}
    </section>
  );
}

function Opportunities({ items, reason, moving, onMoveToVault }) {
  return (
    <section className="dash-opportunities card" data-focus-list="opportunities">
      <h3>Today's Top Opportunities</h3>
      {items.map((item, index) => (
        <div className="dash-opp-row" key={`${item.path}|${item.name}`} data-index={index}>
          <span className="dash-opp-num">{index + 1}.</span>
          <span className="dash-opp-name">
            <FileName text={item.name} />
          </span>
          <span className="dash-opp-size">{formatBytes(item.size_bytes)}</span>
          {/* A loose-file group's path is a scanned folder, which the vault refuses. */}
          {onMoveToVault && !isGroupedItem(item) && (
            <button
              className="dash-opp-btn"
              disabled={moving.has(item.path)}
              aria-busy={moving.has(item.path) || undefined}
              onClick={() => onMoveToVault(item)}
            >
              Clean
            </button>
          )}
        </div>
      ))}
      <p className="dash-opp-why">{reason}</p>
    </section>
  );
}

function StorageBar({ result, gain }) {
  return (
    <section className="dash-storage-bar card">
      <div className="dash-storage-track">
        <div className="dash-storage-fill" style={{ width: `${usedPercent(result)}%` }} />
      </div>
      <div className="dash-storage-labels">
        <span>Used: {formatBytes(result.used_bytes)}</span>
        <span>
          Free: {formatBytes(result.free_bytes)}
          {gain !== null && <span className="dash-gain"> (+{formatBytes(gain)})</span>}
        </span>
        <span>Total: {formatBytes(result.total_bytes)}</span>
      </div>
    </section>
  );
}

function SpaceBreakdown({ result, onShowWhy }) {
  const cleanable = cleanableTotal(result);
  return (
    <section className="story-card space-breakdown card">
      <h3>Where's your space going?</h3>
      {result.categories.length === 0 && (
        <p className="space-empty">Nothing to show: the scan found no items of 1 MB or more.</p>
      )}
      {sortedCategories(result).map((category, index) => (
        <div className="space-row" key={category.name}>
          <span className="story-dot" style={{ background: categoryColor(index) }} />
          <span className="space-row-name">{friendlyName(category.name)}</span>
          <span className="space-row-size">{formatBytes(category.size_bytes)}</span>
        </div>
      ))}
      {cleanable > 0 && (
        <button className="space-cleanable" onClick={onShowWhy}>
          <span className="space-cleanable-label">Things you can clean today</span>
          <span className="space-cleanable-size">{formatBytes(cleanable)}</span>
        </button>
      )}
    </section>
  );
}

function Trend({ forecast, word }) {
  return (
    <section className="timeline-card card">
      <h3 className="timeline-title">📈 Your {word} Over Time</h3>
      <div className="timeline-stats">
        {trendStats(forecast).map(([kind, text]) => (
          <span key={kind} className={`timeline-stat ${kind}`}>
            {text}
          </span>
        ))}
      </div>
    </section>
  );
}

export default function DashboardView({ result, onShowWhy, onMoveToVault, onQuickClean, moving = NOTHING_MOVING }) {
  const [forecast, setForecast] = useState(null);
  const [gain, setGain] = useState(null);
  const [explainOpen, setExplainOpen] = useState(false);
  const lastFree = useRef(result.free_bytes);
  const gainTimer = useRef(null);

  // The latest result for the effect below, which runs on changes of the used size only.
  const latest = useRef(result);
  latest.current = result;
  useEffect(() => {
    snapshotAndForecast(latest.current, setForecast);
  }, [result.used_bytes]);

  useEffect(() => {
    const difference = result.free_bytes - lastFree.current;
    lastFree.current = result.free_bytes;
    if (difference <= 0) return;
    setGain(difference);
    clearTimeout(gainTimer.current);
    gainTimer.current = setTimeout(() => setGain(null), GAIN_MS);
  }, [result.free_bytes]);
  useEffect(() => () => clearTimeout(gainTimer.current), []);

  const word = platformWord();
  const repair = repairSet(result);
  const opportunities = topOpportunities(result);

  return (
    <div className="dashboard" data-view="dashboard">
      <Hero result={result} repair={repair} onQuickClean={onQuickClean} />
      {opportunities.length > 0 && (
        <Opportunities
          items={opportunities}
          reason={opportunityReason(result, sumSizes(repair))}
          moving={moving}
          onMoveToVault={onMoveToVault}
        />
      )}
      <StorageBar result={result} gain={gain} />
      <AskPanel result={result} />
      <SpaceBreakdown result={result} onShowWhy={onShowWhy} />
      {showsTrend(forecast) && <Trend forecast={forecast} word={word} />}
      <section className="explain-section">
        <button className="explain-btn" aria-expanded={explainOpen} onClick={() => setExplainOpen((open) => !open)}>
          🧠 Explain My Mac
        </button>
        {explainOpen && <p className="explain-content">{narrative(result, word)}</p>}
      </section>
    </div>
  );
}
