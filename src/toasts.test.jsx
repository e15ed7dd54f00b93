import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ToastContainer, useToasts } from './toasts.jsx';

function Harness({ onReady }) {
  const toasts = useToasts();
  onReady(toasts);
  return <ToastContainer toasts={toasts.toasts} onDismiss={toasts.dismissToast} />;
}

describe('toasts', () => {
  let api;
  beforeEach(() => {
    vi.useFakeTimers();
    render(<Harness onReady={(t) => (api = t)} />);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('each toast ends 5 s after it was added, however many come and redraw meanwhile', () => {
    expect(document.querySelector('.toast-container')).toBeNull();
    act(() => api.addToast('success', 'first'));
    act(() => vi.advanceTimersByTime(3000));
    act(() => api.addToast('error', 'second'));
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['first', 'second']);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['second']);
    act(() => vi.advanceTimersByTime(3000));
    expect(document.querySelector('.toast-container')).toBeNull();
  });

  it('the close button dismisses at once; the type sets the class', () => {
    act(() => {
      api.addToast('info', 'a');
      api.addToast('error', 'b');
    });
    const toasts = screen.getAllByRole('status');
    expect(toasts.map((t) => t.className)).toEqual(['toast toast-info', 'toast toast-error']);
    fireEvent.click(toasts[0].querySelector('.toast-close'));
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['b']);
  });

  it('renders a message as text, never as markup', () => {
    act(() => api.addToast('error', 'Failed to move "<img src=x onerror=alert(1)>": gone'));
    expect(document.querySelector('.toast img')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('Failed to move "<img src=x onerror=alert(1)>": gone');
  });

  it('gives every toast its own id', () => {
    let ids;
    act(() => {
      ids = [api.addToast('info', 'x'), api.addToast('info', 'y'), api.addToast('info', 'z')];
    });
    expect(new Set(ids).size).toBe(3);
  });
});
