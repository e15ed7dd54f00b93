import { useState } from 'react';
import { formatBytes } from '../format.js';
import { FileName, NamedSentence, displayName } from '../fileName.jsx';
import { layoutTreemap } from '../treemapLayout.js';
import { itemKey } from './explorerModel.js';
import './treemap.css';

export const TREEMAP_WIDTH = 800;
export const TREEMAP_HEIGHT = 400;
export const TREEMAP_MAX_ITEMS = 30;

export const SAFETY_COLOURS = {
  Safe: { fill: 'rgba(16, 185, 129, 0.6)', stroke: 'rgba(16, 185, 129, 0.9)' },
  Review: { fill: 'rgba(245, 158, 11, 0.5)', stroke: 'rgba(245, 158, 11, 0.8)' },
  Archive: { fill: 'rgba(99, 102, 241, 0.5)', stroke: 'rgba(99, 102, 241, 0.8)' },
  Protected: { fill: 'rgba(107, 114, 128, 0.4)', stroke: 'rgba(107, 114, 128, 0.7)' },
};

const safetyColours = (safety) => SAFETY_COLOURS[safety] ?? SAFETY_COLOURS.Protected;

// The name cut to the whole part of width / 7 characters, with "…" when it was longer.
function fitName(name, width) {
  const max = Math.floor(width / 7);
  const chars = Array.from(name);
  return chars.length > max ? `${chars.slice(0, max).join('')}…` : name;
}

// The labels a placed rectangle carries: a name when its smaller side is above 30 units,
// and the size as well when its height is above 40.
export function pieceLabels({ item, width, height }) {
  if (!(Math.min(width, height) > 30)) return { name: null, size: null };
  return { name: fitName(displayName(item.name), width), size: height > 40 ? formatBytes(item.size_bytes) : null };
}

// Enter and Space choose a rectangle as a click does.
const chooses = (event) => event.key === 'Enter' || event.key === ' ';

function Piece({ rect, hovered, onHover, onLeave, onClick }) {
  const { item, x, y, width, height } = rect;
  const colours = safetyColours(item.safety);
  const labels = pieceLabels(rect);
  const drawnWidth = Math.max(0, width - 2);
  const drawnHeight = Math.max(0, height - 2);
  // A rectangle of no area cannot be clicked, nor is it reached by the keyboard.
  const reachable = drawnWidth > 0 && drawnHeight > 0;
  return (
    <g data-path={item.path}>
      <rect
        className="treemap-rect"
        x={x + 1}
        y={y + 1}
        width={drawnWidth}
        height={drawnHeight}
        rx={3}
        fill={colours.fill}
        stroke={hovered ? '#fff' : colours.stroke}
        strokeWidth={hovered ? 2 : 1}
        opacity={hovered ? 1 : 0.85}
        style={{ cursor: 'pointer' }}
        onMouseEnter={onHover}
        onMouseLeave={onLeave}
        onClick={onClick}
        {...(reachable && {
          tabIndex: 0,
          role: 'button',
          'aria-label': `${item.name}, ${formatBytes(item.size_bytes)}`,
          onFocus: onHover,
          onBlur: onLeave,
          onKeyDown: (event) => {
            if (!chooses(event)) return;
            event.preventDefault();
            onClick();
          },
        })}
      />
      {labels.name !== null && (
        <text x={x + 6} y={y + 16} fill="white" fontSize={11} fontWeight={600} pointerEvents="none">
          {labels.name}
        </text>
      )}
      {labels.size !== null && (
        <text x={x + 6} y={y + 32} fill="rgba(255,255,255,0.7)" fontSize={10} pointerEvents="none">
          {labels.size}
        </text>
      )}
    </g>
  );
}

// The largest items as nested rectangles coloured by safety; a click opens the list there.
// The keyboard reaches each rectangle in placing order; its focus shows as the pointer's
// hover does, with the tooltip.
export default function TreemapView({ items, onItemClick }) {
  // Known by path and name: loose-file groups of one folder share a path.
  const [hoverKey, setHoverKey] = useState(null);
  const drawn = items.slice(0, TREEMAP_MAX_ITEMS);
  const placed = layoutTreemap(drawn, TREEMAP_WIDTH, TREEMAP_HEIGHT);
  const hovered = hoverKey === null ? null : drawn.find((item) => itemKey(item) === hoverKey) ?? null;

  return (
    <div className="treemap-container" data-view="treemap">
      <div className="treemap-legend">
        {Object.entries(SAFETY_COLOURS).map(([safety, colours]) => (
          <span key={safety} className="treemap-legend-item">
            <span className="legend-dot" style={{ background: colours.fill }} />
            {safety}
          </span>
        ))}
      </div>
      <svg
        className="treemap-svg"
        viewBox={`0 0 ${TREEMAP_WIDTH} ${TREEMAP_HEIGHT}`}
        preserveAspectRatio="xMidYMid meet"
        role="group"
        aria-label="Treemap of the largest items"
      >
        {placed.map((rect, index) => {
          const key = itemKey(rect.item);
          return (
            <Piece
              key={`${key}#${index}`}
              rect={rect}
              hovered={key === hoverKey}
              onHover={() => setHoverKey(key)}
              onLeave={() => setHoverKey((current) => (current === key ? null : current))}
              onClick={() => onItemClick(rect.item)}
            />
          );
        })}
      </svg>
      {hovered && (
        <div className="treemap-tooltip">
          <strong><FileName text={hovered.name} /></strong>
          <div>{formatBytes(hovered.size_bytes)}</div>
          <div className="tooltip-desc"><NamedSentence text={hovered.description} name={hovered.name} /></div>
          <div className={`tooltip-safety safety-${hovered.safety.toLowerCase()}`}>{hovered.safety}</div>
        </div>
      )}
    </div>
  );
}
