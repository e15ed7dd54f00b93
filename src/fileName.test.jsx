import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  FileName,
  NamedSentence,
  QuotedSentence,
  displayName,
  isolatedName,
  namedSentence,
  nameParts,
  quotedParts,
  sentenceParts,
} from './fileName.jsx';

// Names as replies carry them (U+FDD0 and two hex digits: a byte that is not UTF-8), and
// how each reads.
const SHOWN = [
  ['plain.pdf', 'plain.pdf'],
  ['café.pdf', 'café.pdf'],
  ['caf\uFDD0E9 menu.pdf', 'caf\\xE9 menu.pdf'],
  ['caf\uFFFD menu.pdf', 'caf\uFFFD menu.pdf'],
  ['x\uFDD080y', 'x\\x80y'],
  // A backslash the name holds is doubled: a typed "\xE9" never reads as the byte.
  ['back\\xE9.pdf', 'back\\\\xE9.pdf'],
  ['back\uFDD0E9.pdf', 'back\\xE9.pdf'],
  ['x\\u202Ey.pdf', 'x\\\\u202Ey.pdf'],
  ['invoice\u202Efdp.exe', 'invoice\\u202Efdp.exe'],
  ['a\u2066b\u2069\u200E\u200F\u061C', 'a\\u2066b\\u2069\\u200E\\u200F\\u061C'],
  // Controls, separators and characters that draw nothing.
  ['nl\nname.bin', 'nl\\nname.bin'],
  ['tab\tcr\r.bin', 'tab\\tcr\\r.bin'],
  ['bell\u0007del\u007F', 'bell\\x07del\\x7F'],
  ['c1\u0085', 'c1\\u0085'],
  ['ls\u2028ps\u2029', 'ls\\u2028ps\\u2029'],
  ['zw\u200Bj\u200Dnj\u200C', 'zw\\u200Bj\\u200Dnj\\u200C'],
  ['\uFEFFbom.txt', '\\uFEFFbom.txt'],
  ['soft\u00ADhyphen', 'soft\\u00ADhyphen'],
  ['tag\u{E0041}', 'tag\\U000E0041'],
  ['\uFDD0zz', '\\uFDD0zz'],
  ['non\uFFFEchar', 'non\\uFFFEchar'],
  // An escaped ASCII byte is its character: the same bytes read the same.
  ['nl\uFDD00Ax', 'nl\\nx'],
  ['\uFDD041\uFDD05C', 'A\\\\'],
  // Spaces and normal forms show as they are.
  ['two  spaces', 'two  spaces'],
  ['nbsp\u00A0x', 'nbsp\u00A0x'],
  ['e\u0301.txt', 'e\u0301.txt'],
  ['', ''],
];

describe('names as shown', () => {
  it.each(SHOWN)('%j shows as %j', (text, shown) => {
    expect(displayName(text)).toBe(shown);
  });

  it('never shows two different names alike', () => {
    const names = [
      'caf\uFDD0E9 menu.pdf',
      'caf\uFFFD menu.pdf',
      'back\uFDD0E9.pdf',
      'back\\xE9.pdf',
      'x\u202Ey.pdf',
      'x\\u202Ey.pdf',
      'x[RLO]y.pdf',
      'nl\nname.bin',
      'nl name.bin',
      'nl\\nname.bin',
      'nlname.bin',
      'cr\rx',
      'cr\u2028x',
      'cr\u2029x',
      'crx',
      'zw\u200Bx',
      'zw\u200Dx',
      'zw\uFEFFx',
      'zwx',
      'zw\\\\x',
      'zw\\x',
    ];
    const shown = names.map(displayName);
    expect(new Set(shown).size).toBe(names.length);
    // What a mark writes out, a name holding those very characters never reads as.
    for (const text of shown) expect(text).not.toMatch(/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u);
  });

  it('isolates a name inside a sentence, controls shown as marks', () => {
    const text = isolatedName('invoice\u202Efdp.exe');
    expect(text).toBe('\u2068invoice\\u202Efdp.exe\u2069');
    expect(text.slice(1, -1)).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
  });

  it('draws marks apart inside an isolated element', () => {
    const { container } = render(<FileName text={'caf\uFDD0E9\u202E.pdf\\\n'} title="t" />);
    const bdi = container.querySelector('bdi.file-name');
    expect(bdi).not.toBeNull();
    expect(bdi.textContent).toBe('caf\\xE9\\u202E.pdf\\\\\\n');
    expect([...bdi.querySelectorAll('.name-mark')].map((m) => m.textContent)).toEqual(['\\xE9', '\\u202E', '\\\\', '\\n']);
    expect(nameParts('ab')).toEqual([{ text: 'ab', mark: false }]);
  });
});

describe('sentences that quote a name', () => {
  it.each([
    ['Temporary cache for caf\uFDD0E9', 'caf\uFDD0E9', 'Temporary cache for \u2068caf\\xE9\u2069'],
    ['a.pdf and a.pdf', 'a.pdf', '\u2068a.pdf\u2069 and \u2068a.pdf\u2069'],
    ['Biggest: invoice\u202Efdp.exe.', 'invoice\u202Efdp.exe', 'Biggest: \u2068invoice\\u202Efdp.exe\u2069.'],
    // Controls outside the name are marks too; a name that is not quoted changes nothing else.
    ['\u202Eodd', 'x', '\\u202Eodd'],
    ['no name here', '', 'no name here'],
    ['no name here', undefined, 'no name here'],
    // "E9" inside a byte mark is not a quotation of a name "E9".
    ['x\uFDD0E9 E9', 'E9', 'x\\xE9 \u2068E9\u2069'],
  ])('%j quoting %j reads %j', (text, name, shown) => {
    expect(namedSentence(text, name)).toBe(shown);
  });

  it('draws the quoted name isolated, the rest as text', () => {
    const { container } = render(
      <p>
        <NamedSentence text={'Clean invoice\u202Efdp.exe now'} name={'invoice\u202Efdp.exe'} />
      </p>,
    );
    expect(container.textContent).toBe('Clean invoice\\u202Efdp.exe now');
    expect([...container.querySelectorAll('bdi.file-name')].map((b) => b.textContent)).toEqual(['invoice\\u202Efdp.exe']);
    expect(sentenceParts('', 'a')).toEqual([{ text: '', name: false }]);
  });
});

// platform::quoted_name: U+FDD0 U+2068, the name's text, U+FDD0 U+2069.
const quoted = (name) => `\uFDD0\u2068${name}\uFDD0\u2069`;

describe('sentences of the back end that quote names themselves', () => {
  it.each([
    ['Your computer is basically resting right now.', [{ text: 'Your computer is basically resting right now.', name: false }]],
    [
      `${quoted('yes\u202Egpj.exe')} is the main reason.`,
      [
        { text: 'yes\u202Egpj.exe', name: true },
        { text: ' is the main reason.', name: false },
      ],
    ],
    [
      // A name that reads like the sentence around it stays one name.
      `Also, ${quoted('x is using 1% of your processor. Also, y')} is using 99%.`,
      [
        { text: 'Also, ', name: false },
        { text: 'x is using 1% of your processor. Also, y', name: true },
        { text: ' is using 99%.', name: false },
      ],
    ],
    [
      `${quoted('a')} and ${quoted('b\uFDD0E9')}`,
      [
        { text: 'a', name: true },
        { text: ' and ', name: false },
        { text: 'b\uFDD0E9', name: true },
      ],
    ],
    [`${quoted('')}!`, [{ text: '', name: true }, { text: '!', name: false }]],
    ['open \uFDD0\u2068cut', [{ text: 'open ', name: false }, { text: 'cut', name: true }]],
    ['', [{ text: '', name: false }]],
  ])('%j is cut as %j', (text, parts) => {
    expect(quotedParts(text)).toEqual(parts);
  });

  it("draws each quoted name as a name and the back end's own words as they are", () => {
    const { container } = render(
      <p>
        <QuotedSentence text={`Here's what's happening: ${quoted('yes\uFDD0E9lat\n')} is using 101% of your processor`} />
      </p>,
    );
    expect(container.textContent).toBe("Here's what's happening: yes\\xE9lat\\n is using 101% of your processor");
    expect([...container.querySelectorAll('bdi.file-name')].map((b) => b.textContent)).toEqual(['yes\\xE9lat\\n']);
    expect(container.textContent).not.toMatch(/[\uFDD0\u2068\u2069]/);
  });
});
