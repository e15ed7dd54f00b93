// The "Last 5 Minutes" strip: one pair of bars per reading, oldest at the left. Heights
// are not capped, so a value above 100 rises above the strip.
export default function PulseHistoryChart({ history }) {
  return (
    <div className="pulse-card pulse-history">
      <h3 className="pulse-section-title">Last 5 Minutes</h3>
      <div className="pulse-history-strip">
        {history.map((sample, index) => (
          <div className="pulse-history-sample" key={index}>
            <div
              className="pulse-history-bar pulse-history-cpu"
              style={{ height: `${Math.max(sample.cpu, 2)}%` }}
              title={`CPU: ${Math.round(sample.cpu)}%`}
            />
            <div
              className="pulse-history-bar pulse-history-mem"
              style={{ height: `${Math.max(sample.mem, 2)}%` }}
              title={`Memory: ${Math.round(sample.mem)}%`}
            />
          </div>
        ))}
      </div>
      <div className="pulse-history-legend">
        <span>
          <i className="pulse-legend-dot pulse-history-cpu" /> CPU
        </span>
        <span>
          <i className="pulse-legend-dot pulse-history-mem" /> Memory
        </span>
      </div>
    </div>
  );
}
