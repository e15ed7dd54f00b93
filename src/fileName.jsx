// How a file's name or path is shown. A reply names a file by its text: valid UTF-8 as it
// is, and each byte that is not UTF-8 as U+FDD0 and two hex digits (the back end's
// reversible form). That text is what goes back to the back end; what the page shows is
// made from it here, so that names which differ never look the same and a name cannot
// reorder the text around it or inside itself.

const BYTE_ESCAPE = '\uFDD0';

// Direction controls act on the text that follows them, inside the name and out of it:
// they are shown as marks instead of being applied.
const DIRECTION_CONTROLS = {
  '\u061C': 'ALM',
  '\u200E': 'LRM',
  '\u200F': 'RLM',
  '\u202A': 'LRE',
  '\u202B': 'RLE',
  '\u202C': 'PDF',
  '\u202D': 'LRO',
  '\u202E': 'RLO',
  '\u2066': 'LRI',
  '\u2067': 'RLI',
  '\u2068': 'FSI',
  '\u2069': 'PDI',
};

const MARKED = /\uFDD0([0-9A-Fa-f]{2})|[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// The name cut into plain runs and marks: [{ text, mark }], in order.
export function nameParts(text) {
  const value = text == null ? '' : String(text);
  const parts = [];
  let last = 0;
  for (const match of value.matchAll(MARKED)) {
    if (match.index > last) parts.push({ text: value.slice(last, match.index), mark: false });
    const shown = match[1] !== undefined ? `\\x${match[1].toUpperCase()}` : `[${DIRECTION_CONTROLS[match[0]]}]`;
    parts.push({ text: shown, mark: true });
    last = match.index + match[0].length;
  }
  if (last < value.length) parts.push({ text: value.slice(last), mark: false });
  return parts;
}

// The name as plain text, marks written out: for tooltips and labels.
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
