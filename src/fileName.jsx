// How a file's or a process's name or path is shown. A reply names a file by its text: valid
// UTF-8 as it is, and each byte that is not UTF-8 as U+FDD0 and two hex digits (the back
// end's reversible form). That text is what goes back to the back end; what the page shows
// is made from it here, so that names which differ never read the same and a name cannot
// reorder the text around it or inside itself.
//
// What cannot be shown as itself is written as a mark, as `ls -b` writes it, and a backslash
// the name holds is doubled, so every mark is told apart from text a name can hold:
//   \\          a backslash
//   \xE9        a byte that is not UTF-8 (and an ASCII control: \x01, \x7F)
//   \t \n \r    a tab, a line feed, a carriage return
//   \u202E      a control, format or separator character, or one no font draws (direction
//               controls, zero-width space and joiner, byte-order mark, U+2028, U+2029, …);
//               \U000E0001 beyond the first plane
// Names that differ only in Unicode normal form or in spaces show as they are.

const BYTE_ESCAPE = '\uFDD0';

// A name inside a sentence of the back end (a process in a reading's summary): between these
// two, which no name text holds (platform::quoted_name).
const QUOTE_OPEN = '\uFDD0\u2068';
const QUOTE_CLOSE = '\uFDD0\u2069';

const MARKED = /\uFDD0([0-9A-Fa-f]{2})|[\\\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cn}]/gu;
const NAMED_CONTROLS = { '\t': '\\t', '\n': '\\n', '\r': '\\r', '\\': '\\\\' };
// An ASCII character that is written as itself, not as a mark.
const PLAIN_ASCII = /^[\x20-\x5B\x5D-\x7E]$/;

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

// The mark of one character the name holds.
function characterMark(char) {
  if (NAMED_CONTROLS[char]) return NAMED_CONTROLS[char];
  const code = char.codePointAt(0);
  if (code < 0x80) return `\\x${hex(code, 2)}`;
  return code > 0xffff ? `\\U${hex(code, 8)}` : `\\u${hex(code, 4)}`;
}

// The name cut into plain runs and marks: [{ text, mark }], in order.
export function nameParts(text) {
  const value = text == null ? '' : String(text);
  const parts = [];
  let last = 0;
  const plain = (run) => {
    const previous = parts[parts.length - 1];
    if (previous && !previous.mark) previous.text += run;
    else parts.push({ text: run, mark: false });
  };
  for (const match of value.matchAll(MARKED)) {
    if (match.index > last) plain(value.slice(last, match.index));
    last = match.index + match[0].length;
    if (match[1] === undefined) {
      parts.push({ text: characterMark(match[0]), mark: true });
      continue;
    }
    // A byte of ASCII stands for its character: the same bytes read the same.
    const byte = parseInt(match[1], 16);
    const char = String.fromCharCode(byte);
    if (byte >= 0x80) parts.push({ text: `\\x${hex(byte, 2)}`, mark: true });
    else if (PLAIN_ASCII.test(char)) plain(char);
    else parts.push({ text: characterMark(char), mark: true });
  }
  if (last < value.length) plain(value.slice(last));
  return parts;
}

// The name as plain text, marks written out: for tooltips, labels and toasts.
export function displayName(text) {
  return nameParts(text)
    .map((p) => p.text)
    .join('');
}

// The name inside a sentence (toasts, dialogs): shown as above and isolated, so that it
// keeps its own direction and the sentence around it keeps its order.
export function isolatedName(text) {
  return `\u2068${displayName(text)}\u2069`;
}

export function hasByteEscape(text) {
  return typeof text === 'string' && text.includes(BYTE_ESCAPE);
}

// A name or path in the page: isolated from the text around it, marks drawn apart.
export function FileName({ text, className = '', title }) {
  const parts = nameParts(text);
  return (
    <bdi className={`file-name ${className}`.trim()} title={title}>
      {parts.map((p, i) =>
        p.mark ? (
          <span key={i} className="name-mark">
            {p.text}
          </span>
        ) : (
          p.text
        ),
      )}
    </bdi>
  );
}

// A sentence from the back end that may quote a file's name (the advisor's texts, a reading
// that names a file, an error), cut where `name` stands in it: [{ text, name }]. An
// occurrence that would start inside a byte mark is no quotation of the name.
export function sentenceParts(text, name) {
  const value = text == null ? '' : String(text);
  const quoted = name == null ? '' : String(name);
  const parts = [];
  let last = 0;
  if (quoted !== '') {
    for (let at = value.indexOf(quoted); at !== -1; at = value.indexOf(quoted, at + 1)) {
      if (at < last || value[at - 1] === BYTE_ESCAPE) continue;
      if (at > last) parts.push({ text: value.slice(last, at), name: false });
      parts.push({ text: quoted, name: true });
      last = at + quoted.length;
    }
  }
  if (last < value.length || parts.length === 0) parts.push({ text: value.slice(last), name: false });
  return parts;
}

// The sentence as plain text (toasts, titles): the name isolated, marks written out
// everywhere, so nothing in it reorders the sentence.
export function namedSentence(text, name) {
  return sentenceParts(text, name)
    .map((p) => (p.name ? isolatedName(p.text) : displayName(p.text)))
    .join('');
}

// The sentence in the page: the name drawn as FileName draws it, marks written out
// everywhere else.
export function NamedSentence({ text, name }) {
  return (
    <>
      {sentenceParts(text, name).map((p, i) => (p.name ? <FileName key={i} text={p.text} /> : displayName(p.text)))}
    </>
  );
}

// A sentence of the back end whose names it quoted itself (the live reading's summary, the
// slowness answer, the health log's alerts, digest and predictions), cut at its quotes:
// [{ text, name }]. A quote left open runs to the end.
export function quotedParts(text) {
  const value = text == null ? '' : String(text);
  const parts = [];
  let last = 0;
  while (last < value.length) {
    const open = value.indexOf(QUOTE_OPEN, last);
    if (open === -1) break;
    if (open > last) parts.push({ text: value.slice(last, open), name: false });
    const start = open + QUOTE_OPEN.length;
    const close = value.indexOf(QUOTE_CLOSE, start);
    const end = close === -1 ? value.length : close;
    parts.push({ text: value.slice(start, end), name: true });
    last = close === -1 ? value.length : close + QUOTE_CLOSE.length;
  }
  if (last < value.length || parts.length === 0) parts.push({ text: value.slice(last), name: false });
  return parts;
}

// The back end's own words as they are; each name it quoted drawn as FileName draws it.
export function QuotedSentence({ text }) {
  return (
    <>
      {quotedParts(text).map((p, i) => (p.name ? <FileName key={i} text={p.text} /> : p.text))}
    </>
  );
}
