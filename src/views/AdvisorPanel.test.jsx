import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import AdvisorPanel from './AdvisorPanel.jsx';
import { scannedItem } from './testItems.js';

afterEach(cleanup);

const MB = 1024 * 1024;

function item(over = {}) {
  return scannedItem('/h/Library/Caches/com.example.alpha', 3 * MB, {
    last_accessed_days: 2,
    description: 'Temporary cache for Alpha',
    impact: 'Alpha starts a little slower once',
    owner: 'Alpha',
    risk_level: 'None',
    ...over,
  });
}

function renderPanel(over) {
  const handlers = { onClose: vi.fn(), onMoveToVault: vi.fn() };
  const shown = item(over);
  render(<AdvisorPanel item={shown} {...handlers} />);
  return { ...handlers, shown };
}

const q = (selector) => document.querySelector(selector);
const text = (selector) => q(selector)?.textContent ?? null;
const impact = () =>
  [...document.querySelectorAll('.impact-row')].map((r) => [
    r.querySelector('.impact-label').textContent,
    r.querySelector('.impact-value').textContent,
    r.querySelector('.impact-value').className,
  ]);

describe('recommendation and action', () => {
  it.each([
    // recommendation, action_label, badge, badge class, button text, button class
    ['Clean', '', '🟢Clean', 'rec-clean', '🟢 Clean Cache', 'action-btn-clean'],
    ['Clean', 'Empty Cache', '🟢Clean', 'rec-clean', '🟢 Empty Cache', 'action-btn-clean'],
    ['Archive', '', '📦Archive', 'rec-archive', '📦 Archive Project', 'action-btn-archive'],
    ['Archive', 'Archive Repo', '📦Archive', 'rec-archive', '📦 Archive Repo', 'action-btn-archive'],
    ['Review First', '', '⚠️Review First', 'rec-review', '🗑 Remove', 'action-btn-remove'],
    ['', '', '⚠️Review First', 'rec-review', '🗑 Remove', 'action-btn-remove'],
    ['Keep', 'Clean Cache', '🚫Keep', 'rec-protected', '🗑 Clean Cache', 'action-btn-remove'],
  ])('"%s" with label "%s"', (recommendation, action_label, badge, badgeClass, button, buttonClass) => {
    const { onMoveToVault, shown } = renderPanel({ recommendation, action_label, safety: 'Review' });
    expect(text('.recommendation-label')).toBe('Veltrane Recommendation');
    expect(text('.recommendation-badge')).toBe(badge);
    expect(q('.recommendation-badge').className).toBe(`recommendation-badge ${badgeClass}`);
    const action = screen.getByRole('button', { name: button });
    expect(action.className).toBe(`detail-action-btn-context ${buttonClass}`);
    expect(text('.estimated-recovery')).toBe('Estimated Recovery: 3.0 MB');
    fireEvent.click(action);
    expect(onMoveToVault).toHaveBeenCalledWith(shown);
    expect(q('.detail-protected-notice')).toBeNull();
  });

  it.each([
    ['a Protected item', { safety: 'Protected', recommendation: 'Review First' }],
    ['a "Do Not Touch" item', { safety: 'Review', recommendation: 'Do Not Touch' }],
  ])('%s cannot be acted on', (_, over) => {
    renderPanel(over);
    expect(text('.detail-protected-notice')).toBe('🚫 Protected — Cannot be removed');
    expect(q('.detail-action-btn-context')).toBeNull();
    expect(q('.estimated-recovery')).toBeNull();
  });

  it('an item under /Applications that is not Protected still offers the action button', () => {
    const { onMoveToVault, shown } = renderPanel({ path: '/Applications/Tool.app', name: 'Tool.app', recommendation: 'Archive' });
    fireEvent.click(screen.getByRole('button', { name: '📦 Archive Project' }));
    expect(onMoveToVault).toHaveBeenCalledWith(shown);
  });

  it('a loose-file group is not offered a move: its path is the scanned folder itself', () => {
    renderPanel({ path: '/h/Downloads', name: 'Archives & Installers (8 .zip files)' });
    expect(q('.detail-action-btn-context')).toBeNull();
    expect(text('.detail-protected-notice')).toMatch(/^Loose files in a scanned folder/);
  });

  it.each([
    [99, 'confidence-high'],
    [90, 'confidence-high'],
    [89, 'confidence-medium'],
    [70, 'confidence-medium'],
    [69, 'confidence-low'],
    [0, 'confidence-low'],
  ])('confidence %i is %s', (confidence, className) => {
    renderPanel({ confidence });
    expect(text('.recommendation-confidence')).toBe(`Confidence: ${confidence}%`);
    expect(q('.confidence-badge').className).toBe(`confidence-badge ${className}`);
  });

  it('the close button clears the selection', () => {
    const { onClose } = renderPanel();
    expect(text('.detail-header')).toBe('Storage Advisor');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('evidence and impact', () => {
  it('colours each evidence line by its "✓" and shows the reason under them', () => {
    renderPanel({
      evidence: ['✓ App is not running', '✗ Recently used (0 days ago)', 'Plain line'],
      why_recommended: 'Regenerates by itself.',
    });
    expect(text('.evidence-section .detail-section-label')).toBe('Why Veltrane Recommends This');
    expect([...document.querySelectorAll('.evidence-item')].map((li) => li.className)).toEqual([
      'evidence-item evidence-pass',
      'evidence-item evidence-fail',
      'evidence-item evidence-fail',
    ]);
    expect(text('.why-recommended-text')).toBe('Regenerates by itself.');
  });

  it('no evidence: no section, also not the reason', () => {
    renderPanel({ why_recommended: 'Orphan reason' });
    expect(q('.evidence-section')).toBeNull();
    expect(screen.queryByText('Orphan reason')).toBeNull();
  });

  it('Safe items lose nothing permanent; empty texts get their defaults', () => {
    renderPanel({ safety: 'Safe', risk_level: '' });
    expect(impact()).toEqual([
      ['You gain:', '3.0 MB', 'impact-value impact-gain'],
      ['You lose:', 'Nothing permanent', 'impact-value'],
      ['Side Effects:', 'None', 'impact-value'],
      ['Time To Rebuild:', 'N/A', 'impact-value'],
      ['Risk:', 'Medium', 'impact-value impact-risk-medium'],
    ]);
  });

  it('other items show their own impact texts', () => {
    renderPanel({
      safety: 'Archive',
      side_effects: 'Builds run slower once',
      time_to_rebuild: '10 minutes',
      risk_level: 'High',
    });
    expect(impact().map(([, value]) => value)).toEqual([
      '3.0 MB',
      'Alpha starts a little slower once',
      'Builds run slower once',
      '10 minutes',
      'High',
    ]);
  });

  it.each([
    ['None', 'impact-risk-none'],
    ['Low', 'impact-risk-low'],
    ['medium', 'impact-risk-medium'],
    ['HIGH', 'impact-risk-high'],
    ['Critical', 'impact-risk-critical'],
    ['Unknown', ''],
  ])('risk "%s" is styled "%s"', (risk_level, className) => {
    renderPanel({ risk_level });
    const [, value, classes] = impact()[4];
    expect(value).toBe(risk_level);
    expect(classes).toBe(className ? `impact-value ${className}` : 'impact-value');
  });
});

describe('what if wrong, details and dependants', () => {
  it.each([
    ['If we are wrong, restore it from the vault.', true],
    ['N/A — Veltrane will not allow removal of this item.', false],
    ['', false],
  ])('"%s" shows the section: %s', (what_if_wrong, shown) => {
    renderPanel({ what_if_wrong });
    expect(q('.what-if-wrong') !== null).toBe(shown);
    if (shown) {
      expect(text('.what-if-wrong .detail-section-label')).toBe("What If We're Wrong?");
      expect(text('.what-if-wrong-text')).toBe(what_if_wrong);
    }
  });

  it('details: owner, path, grouped file count and the command as text', () => {
    renderPanel({ file_count: 1234, clean_command: 'rm -rf ~/Library/Caches/com.example.alpha' });
    const rows = [...document.querySelectorAll('.detail-row')].map((r) => r.textContent);
    expect(rows).toEqual([
      'Owner: Alpha',
      'Path: /h/Library/Caches/com.example.alpha',
      'Files: 1,234 files',
      'Command: rm -rf ~/Library/Caches/com.example.alpha',
    ]);
    expect(q('.detail-path-inline').textContent).toBe('/h/Library/Caches/com.example.alpha');
    expect(q('.detail-command-inline').textContent).toBe('rm -rf ~/Library/Caches/com.example.alpha');
  });

  it('details without files or command; dependants as tags only when there are some', () => {
    renderPanel({ file_count: 0, clean_command: '' });
    expect([...document.querySelectorAll('.detail-row-label')].map((l) => l.textContent)).toEqual(['Owner:', 'Path:']);
    expect(q('.detail-deps')).toBeNull();
    cleanup();
    renderPanel({ depends_on: ['Xcode', 'Simulator'] });
    expect(text('.detail-deps .detail-section-label')).toBe('Depended on by');
    expect([...document.querySelectorAll('.dep-tag')].map((t) => t.textContent)).toEqual(['Xcode', 'Simulator']);
  });
});
