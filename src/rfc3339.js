// Reads the RFC 3339 times the back end writes ("2026-12-17T09:42:15.123+00:00", a fraction
// of 3, 6 or 9 digits only when not zero), and any other RFC 3339 date-time, without
// leaning on the browser's own date parser, whose accepted forms differ between engines.

const FORM = /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

export const DAY_MS = 86_400_000;

function isLeap(year) {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year, month) {
  if (month === 2) return isLeap(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian), for any year.
function daysFromCivil(year, month, day) {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

// Whole milliseconds since 1970-01-01T00:00:00Z, or null when the text is not an RFC 3339
// date-time.
export function parseRfc3339(text) {
  if (typeof text !== 'string') return null;
  const m = FORM.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  // A leap second (:60) is allowed by the format; it reads as the next second.
  if (hour > 23 || minute > 59 || second > 60) return null;
  let offsetMinutes = 0;
  if (!m[8]) {
    const offsetHours = Number(m[10]);
    const offsetMins = Number(m[11]);
    if (offsetHours > 23 || offsetMins > 59) return null;
    offsetMinutes = (m[9] === '-' ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  // The page's clock counts whole milliseconds: a fraction is rounded up to the next one, so
  // a time even a nanosecond later than now never reads as now.
  const fractionMs = m[7] ? Math.ceil(Number(m[7].padEnd(9, '0')) / 1e6) : 0;
  const wholeMs =
    daysFromCivil(year, month, day) * DAY_MS + ((hour * 60 + minute - offsetMinutes) * 60 + second) * 1000;
  return wholeMs + fractionMs;
}
