import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FileName, NamedSentence, displayName, isolatedName, namedSentence, nameParts, sentenceParts } from './fileName.jsx';

describe('file names as shown', () => {
  it.each([
    ['plain.pdf', 'plain.pdf'],
    ['café.pdf', 'café.pdf'],
    ['caf\uFDD0E9 menu.pdf', 'caf\\xE9 menu.pdf'],
    ['caf\uFFFD menu.pdf', 'caf\uFFFD menu.pdf'],
    ['x\uFDD080y', 'x\\x80y'],
    ['invoice\u202Efdp.exe', 'invoice[RLO]fdp.exe'],
    ['a\u2066b\u2069\u200E\u200F\u061C', 'a[LRI]b[PDI][LRM][RLM][ALM]'],
    ['\uFDD0zz', '\uFDD0zz'],
    ['', ''],
  ])('%j shows as %j', (text, shown) => {
    expect(displayName(text)).toBe(shown);
  });

  it('never shows two different names alike', () => {
    expect(displayName('caf\uFDD0E9 menu.pdf')).not.toBe(displayName('caf\uFFFD menu.pdf'));
  });

  it('isolates a name inside a sentence, controls shown as marks', () => {
    const text = isolatedName('invoice\u202Efdp.exe');
    expect(text).toBe('\u2068invoice[RLO]fdp.exe\u2069');
    expect(text.slice(1, -1)).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
  });

  it('draws marks apart inside an isolated element', () => {
    const { container } = render(<FileName text={'caf\uFDD0E9\u202E.pdf'} title="t" />);
    const bdi = container.querySelector('bdi.file-name');
    expect(bdi).not.toBeNull();
    expect(bdi.textContent).toBe('caf\\xE9[RLO].pdf');
    expect([...bdi.querySelectorAll('.name-mark')].map((m) => m.textContent)).toEqual(['\\xE9', '[RLO]']);
    expect(nameParts('ab').length).toBe(1);
  });
});

describe('sentences that quote a name', () => {
  it.each([
    ['Temporary cache for caf\uFDD0E9', 'caf\uFDD0E9', 'Temporary cache for \u2068caf\\xE9\u2069'],
    ['a.pdf and a.pdf', 'a.pdf', '\u2068a.pdf\u2069 and \u2068a.pdf\u2069'],
    ['Biggest: invoice\u202Efdp.exe.', 'invoice\u202Efdp.exe', 'Biggest: \u2068invoice[RLO]fdp.exe\u2069.'],
    // Controls outside the name are marks too; a name that is not quoted changes nothing else.
    ['\u202Eodd', 'x', '[RLO]odd'],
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
    expect(container.textContent).toBe('Clean invoice[RLO]fdp.exe now');
    expect([...container.querySelectorAll('bdi.file-name')].map((b) => b.textContent)).toEqual(['invoice[RLO]fdp.exe']);
    expect(sentenceParts('', 'a')).toEqual([{ text: '', name: false }]);
  });
});
