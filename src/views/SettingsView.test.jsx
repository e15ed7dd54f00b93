import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import { defaultSettings } from '../settings.js';
import SettingsView from './SettingsView.jsx';

beforeEach(() => {
  window.localStorage.clear();
  invoke.mockResolvedValue(null);
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.unstubAllEnvs();
});

const choice = (name) => screen.getByRole('combobox', { name });
const toggle = (name) => screen.getByRole('switch', { name });

describe('SettingsView', () => {
  it('shows the record it was given and hands back the edited copy, choices as numbers', () => {
    const onSave = vi.fn();
    const settings = { ...defaultSettings, defaultRetentionDays: 30, autoScanOnLaunch: true };
    render(<SettingsView settings={settings} onSave={onSave} />);
    expect(choice('Default Retention Period').value).toBe('30');
    expect([...choice('Default Retention Period').options].map((o) => o.text)).toEqual(['7 days', '14 days', '30 days']);
    expect([...choice('Minimum Size Threshold').options].map((o) => o.text)).toEqual([
      '1 MB',
      '5 MB',
      '10 MB',
      '50 MB',
      '100 MB',
    ]);
    expect(toggle('Auto-scan on Launch').checked).toBe(true);

    fireEvent.change(choice('Default Retention Period'), { target: { value: '7' } });
    fireEvent.change(choice('Minimum Size Threshold'), { target: { value: '50' } });
    fireEvent.click(toggle('Show Protected Items'));
    fireEvent.click(toggle('Auto-scan on Launch'));
    fireEvent.click(toggle('Verify Archive Copies'));
    expect(onSave).not.toHaveBeenCalled();
    expect(settings.defaultRetentionDays).toBe(30);

    fireEvent.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(onSave).toHaveBeenCalledWith({
      defaultRetentionDays: 7,
      minSizeThresholdMB: 50,
      autoScanOnLaunch: false,
      showProtectedItems: false,
      archiveVerification: false,
    });
  });

  it.each([
    ['nothing stored', null, true],
    ['"true"', 'true', false],
    ['"false"', 'false', true],
    ['another value', 'yes', true],
  ])('the usage-event switch with %s is read at creation', (_, stored, on) => {
    if (stored !== null) window.localStorage.setItem('veltrane-analytics-optout', stored);
    render(<SettingsView settings={defaultSettings} onSave={vi.fn()} />);
    expect(toggle('Anonymous Usage Analytics').checked).toBe(on);
  });

  it('the usage-event switch is stored at once, without "Save Settings", and is not part of the record', () => {
    const onSave = vi.fn();
    const { unmount } = render(<SettingsView settings={defaultSettings} onSave={onSave} />);
    fireEvent.click(toggle('Anonymous Usage Analytics'));
    expect(window.localStorage.getItem('veltrane-analytics-optout')).toBe('true');
    unmount();
    render(<SettingsView settings={defaultSettings} onSave={onSave} />);
    expect(toggle('Anonymous Usage Analytics').checked).toBe(false);
    fireEvent.click(toggle('Anonymous Usage Analytics'));
    expect(window.localStorage.getItem('veltrane-analytics-optout')).toBe('false');
    expect(onSave).not.toHaveBeenCalled();
  });

  it('the About block', () => {
    render(<SettingsView settings={defaultSettings} onSave={vi.fn()} />);
    const about = document.querySelector('.settings-about');
    expect([...about.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      'Veltrane v0.3.0',
      'Inspect Before You Clean.',
      'Your data never leaves your machine.',
      'Privacy Policy · Terms',
    ]);
  });

  it('without addresses the policy labels are plain text that opens nothing', () => {
    vi.stubEnv('VITE_PRIVACY_POLICY_URL', '');
    vi.stubEnv('VITE_TERMS_URL', '');
    render(<SettingsView settings={defaultSettings} onSave={vi.fn()} />);
    expect(screen.queryAllByRole('link')).toEqual([]);
    fireEvent.click(screen.getByText('Privacy Policy'));
    fireEvent.click(screen.getByText('Terms'));
    expect(invoke).not.toHaveBeenCalled();
  });

  it('with addresses each link goes to the opener, and the window stays on its page', () => {
    vi.stubEnv('VITE_PRIVACY_POLICY_URL', 'https://veltrane.example/privacy');
    vi.stubEnv('VITE_TERMS_URL', '');
    render(<SettingsView settings={defaultSettings} onSave={vi.fn()} />);
    const link = screen.getByRole('link', { name: 'Privacy Policy' });
    // fireEvent answers false when the default (following the link) was prevented.
    expect(fireEvent.click(link)).toBe(false);
    expect(invoke.mock.calls).toEqual([['plugin:opener|open_url', { url: 'https://veltrane.example/privacy' }]]);
    expect(screen.queryByRole('link', { name: 'Terms' })).toBeNull();
  });

  it('a failed open is only written to the console', async () => {
    vi.stubEnv('VITE_TERMS_URL', 'https://veltrane.example/terms');
    invoke.mockRejectedValue('Failed to open url https://veltrane.example/terms');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SettingsView settings={defaultSettings} onSave={vi.fn()} />);
    fireEvent.click(screen.getByRole('link', { name: 'Terms' }));
    await vi.waitFor(() => expect(log).toHaveBeenCalled());
    log.mockRestore();
  });
});
