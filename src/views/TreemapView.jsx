import { useLayoutEffect, useRef, useState } from 'react';
import { formatBytes } from '../format.js';
import { FileName, NamedSentence, displayName, nameParts } from '../fileName.jsx';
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

// A label starts 6 units inside its rectangle and keeps 4 units clear of the far edge.
const LABEL_START = 6;
const LABEL_END = 4;
export const NAME_FONT = { size: 11, weight: 600 };
export const SIZE_FONT = { size: 10, weight: 400 };

const graphemes = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// The shown name in the pieces a cut may fall between: a mark whole, else one character.
export function labelUnits(text) {
  return nameParts(text).flatMap((p) => {
    if (p.mark) return [p.text];
    return graphemes ? [...graphemes.segment(p.text)].map((g) => g.segment) : Array.from(p.text);
  });
}

// The longest start of the units that fits in `room` (as `measure` gives widths), with "…"
// when it was cut; null when not even one unit and "…" fit.
export function fitUnits(units, room, measure) {
  const whole = units.join('');
  if (measure(whole) <= room) return whole;
  let fits = 0;
  let over = units.length;
  while (over - fits > 1) {
    const middle = Math.floor((fits + over) / 2);
    if (measure(`${units.slice(0, middle).join('')}…`) <= room) fits = middle;
    else over = middle;
  }
  return fits === 0 ? null : `${units.slice(0, fits).join('')}…`;
}

// The labels as drawn, each cut to its own rectangle by its measured width, or left out
// where it does not fit. `measure(font)` gives a text's width in that font.
export function fittedLabels(rect, measure) {
  const { name, size } = pieceLabels(rect);
  const room = rect.width - LABEL_START - LABEL_END;
  return {
    name: name === null ? null : fitUnits(labelUnits(rect.item.name), room, measure(NAME_FONT)),
    size: size !== null && measure(SIZE_FONT)(size) <= room ? size : null,
  };
}

// Enter and Space choose a rectangle as a click does.
const chooses = (event) => event.key === 'Enter' || event.key === ' ';

function Piece({ rect, labels, hovered, onHover, onLeave, onClick }) {
  const { item, x, y, width, height } = rect;
  const colours = safetyColours(item.safety);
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
          'aria-label': `${displayName(item.name)}, ${formatBytes(item.size_bytes)}`,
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
        <text x={x + LABEL_START} y={y + 16} fill="white" fontSize={NAME_FONT.size} fontWeight={NAME_FONT.weight} pointerEvents="none">
          {labels.name}
        </text>
      )}
      {labels.size !== null && (
        <text
          x={x + LABEL_START}
          y={y + 32}
          fill="rgba(255,255,255,0.7)"
          fontSize={SIZE_FONT.size}
          fontWeight={SIZE_FONT.weight}
          pointerEvents="none"
        >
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

  // The labels measured in the drawn font before the picture is shown; until then (and where
  // text cannot be measured) the character count of pieceLabels.
  const measurer = useRef(null);
  const [fitted, setFitted] = useState(null);
  const layout = placed.map((r) => [r.item.name, r.item.size_bytes, r.width, r.height].join('\u0000')).join('\u0001');
  useLayoutEffect(() => {
    const text = measurer.current;
    if (!text || typeof text.getComputedTextLength !== 'function') return;
    const measure = (font) => (label) => {
      text.setAttribute('font-size', font.size);
      text.setAttribute('font-weight', font.weight);
      text.textContent = label;
      return text.getComputedTextLength();
    };
    setFitted({ layout, labels: placed.map((rect) => fittedLabels(rect, measure)) });
  }, [layout]);
  const labelsOf = (rect, index) => (fitted?.layout === layout ? fitted.labels[index] : pieceLabels(rect));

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
              labels={labelsOf(rect, index)}
              hovered={key === hoverKey}
              onHover={() => setHoverKey(key)}
              onLeave={() => setHoverKey((current) => (current === key ? null : current))}
              onClick={() => onItemClick(rect.item)}
            />
          );
        })}
        <text ref={measurer} className="treemap-measure" visibility="hidden" aria-hidden="true" />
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
