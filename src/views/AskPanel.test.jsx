import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import AskPanel from './AskPanel.jsx';

const GB = 2 ** 30;
const cache = { path: '/h/c', name: 'c', size_bytes: GB, category: 'System Data', safety: 'Safe', recommendation: 'Clean' };
const result = (items) => ({
  total_bytes: 100 * GB,
  used_bytes: 60 * GB,
  free_bytes: 40 * GB,
  health_grade: 'A',
  items,
  categories: items.length ? [{ name: 'System Data', size_bytes: GB, items }] : [],
});

afterEach(cleanup);

const field = () => screen.getByPlaceholderText('Ask anything about your computer...');
const answer = () => document.querySelector('.ask-answer')?.textContent ?? null;

describe('AskPanel', () => {
  it('header, the five suggestions in order, no answer yet', () => {
    render(<AskPanel result={result([cache])} />);
    expect(document.querySelector('.ask-header').textContent).toBe('Ask Veltrane');
    expect(document.querySelector('.ask-header svg')).not.toBeNull();
    expect([...document.querySelectorAll('.ask-suggestion')].map((b) => b.textContent)).toEqual([
      'What would you do if this were your computer?',
      'Why is my computer full?',
      'Should I worry?',
      "What's safe to delete?",
      'What is System Data?',
    ]);
    expect(answer()).toBeNull();
  });

  it('a suggestion fills the field and answers, keeping line breaks', () => {
    render(<AskPanel result={result([cache])} />);
    fireEvent.click(screen.getByRole('button', { name: 'What is System Data?' }));
    expect(field().value).toBe('What is System Data?');
    expect(answer()).toMatch(/^System Data isn't one folder\. It's a category your computer uses for:\n\n• Application/);
  });

  it('Enter and "Ask" answer the typed text; blanks only are not answered and stay in the field', () => {
    render(<AskPanel result={result([cache])} />);
    fireEvent.change(field(), { target: { value: '   ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Ask' }));
    expect(answer()).toBeNull();
    expect(field().value).toBe('   ');

    fireEvent.change(field(), { target: { value: '  Should I worry?  ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(answer()).toMatch(/^No\. Your computer is healthy with 40% free space\./);

    fireEvent.change(field(), { target: { value: 'Is my Mac healthy?' } });
    fireEvent.keyDown(field(), { key: 'a' });
    expect(answer()).toMatch(/^No\./);
    fireEvent.click(screen.getByRole('button', { name: 'Ask' }));
    expect(answer()).toMatch(/^Your computer's health grade is A\./);
  });

  it('an answer stays as asked when the result later shrinks', () => {
    const { rerender } = render(<AskPanel result={result([cache])} />);
    fireEvent.click(screen.getByRole('button', { name: "What's safe to delete?" }));
    const before = answer();
    expect(before).toMatch(/^You can safely remove 1\.0 GB across 1 items\./);
    rerender(<AskPanel result={result([])} />);
    expect(answer()).toBe(before);
  });
});
