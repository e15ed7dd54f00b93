import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FileName, displayName, isolatedName, nameParts } from './fileName.jsx';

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
