import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';

vi.mock('./bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke, listen } from './bridge.js';
import App from './App.jsx';

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe('App', () => {
  it('shows the product and the reply of its first command', async () => {
    invoke.mockResolvedValue([{ id: 1 }, { id: 2 }]);
    listen.mockResolvedValue(() => {});
    render(<App />);
    expect(screen.getByRole('heading').textContent).toContain('Veltrane');
    await waitFor(() => expect(screen.getByText('Recovery Vault: 2 item(s)')).toBeTruthy());
    expect(invoke).toHaveBeenCalledWith('vault_list');
  });

  it('shows the error text of a refused command', async () => {
    invoke.mockRejectedValue('Command vault_list not found');
    listen.mockResolvedValue(() => {});
    render(<App />);
    await waitFor(() => expect(screen.getByText('Command vault_list not found')).toBeTruthy());
    expect(document.querySelector('[data-reply]').getAttribute('data-reply')).toBe('error');
  });

  it('starts a storage scan on trigger-scan and stops listening when it goes', async () => {
    let handler;
    const unlisten = vi.fn();
    listen.mockImplementation(async (event, fn) => {
      expect(event).toBe('trigger-scan');
      handler = fn;
      return unlisten;
    });
    invoke.mockImplementation(async (name) => (name === 'scan_storage' ? { items: [1, 2, 3] } : []));
    const { unmount } = render(<App />);
    await waitFor(() => expect(handler).toBeDefined());
    await act(async () => handler({ event: 'trigger-scan', id: 1, payload: null }));
    await waitFor(() => expect(screen.getByText('Scan finished: 3 item(s)')).toBeTruthy());
    expect(invoke).toHaveBeenCalledWith('scan_storage');
    unmount();
    await waitFor(() => expect(unlisten).toHaveBeenCalled());
  });
});
