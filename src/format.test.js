import { describe, expect, it } from 'vitest';
import { formatBytes } from './format.js';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1, '1.0 B'],
    [99, '99.0 B'],
    [100, '100 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5000000000, '4.7 GB'],
    [107374182400, '100 GB'],
    [1099511627776, '1.0 TB'],
    [1024 ** 5 * 3, '3072 TB'],
  ])('%d bytes reads %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});
