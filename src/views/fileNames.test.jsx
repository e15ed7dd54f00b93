// Every view that shows a file's name or path shows it through FileName: isolated in a
// <bdi>, a byte that is not UTF-8 and a direction control drawn as marks, so two names that
// differ never look alike and no name reorders itself or the text around it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import ExplorerView from './ExplorerView.jsx';
import TreemapView from './TreemapView.jsx';
import AdvisorPanel from './AdvisorPanel.jsx';
import RecoveryVaultView from './RecoveryVaultView.jsx';
import SmartArchiveView from './SmartArchiveView.jsx';
import DuplicatesView from './DuplicatesView.jsx';
import DashboardView from './DashboardView.jsx';
import { giveListsRoom, scannedItem } from './testItems.js';

// Reply texts (the back end's reversible form), how each must show, and its marks. Each pair
// of neighbours once read the same.
const LATIN = { text: 'caf\uFDD0E9 menu.pdf', shown: 'caf\\xE9 menu.pdf', marks: ['\\xE9'] };
const REPLACED = { text: 'caf\uFFFD menu.pdf', shown: 'caf\uFFFD menu.pdf', marks: [] };
const OVERRIDE = { text: 'invoice\u202Efdp.exe', shown: 'invoice\\u202Efdp.exe', marks: ['\\u202E'] };
const TYPED = { text: 'invoice\\u202Efdp.exe', shown: 'invoice\\\\u202Efdp.exe', marks: ['\\\\'] };
const NEWLINE = { text: 'nl\nname.bin', shown: 'nl\\nname.bin', marks: ['\\n'] };
const SPACE = { text: 'nl name.bin', shown: 'nl name.bin', marks: [] };
const INVISIBLE = { text: 'zw\u200Bj\u200D\uFEFF\u2028\t.bin', shown: 'zw\\u200Bj\\u200D\\uFEFF\\u2028\\t.bin', marks: ['\\u200B', '\\u200D', '\\uFEFF', '\\u2028', '\\t'] };
const NAMES = [LATIN, REPLACED, OVERRIDE, TYPED, NEWLINE, SPACE, INVISIBLE];
const DIR = '/h/Downloads';
const CONTROLS = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u;

const MiB = 2 ** 20;
const item = (name, size, over = {}) =>
  scannedItem(`${DIR}/${name.text}`, size, {
    category: 'Downloads',
    description: `Review ${name.text} before removing`,
    why_recommended: `Nothing else uses ${name.text}.`,
    ...over,
  });
const items = () => NAMES.map((name, i) => item(name, (NAMES.length - i) * MiB));

const isolated = () => [...document.querySelectorAll('bdi.file-name')].map((b) => b.textContent);
// What the page shows and what its titles say hold no direction control that could act.
function expectNoControls() {
  expect(document.body.textContent).not.toMatch(CONTROLS);
  for (const element of document.querySelectorAll('[title]')) expect(element.title).not.toMatch(CONTROLS);
  for (const option of document.querySelectorAll('option')) expect(option.textContent).not.toMatch(CONTROLS);
}

let takeRoomAway;
beforeEach(() => {
  takeRoomAway = giveListsRoom();
  invoke.mockImplementation(async () => null);
});
afterEach(() => {
  cleanup();
  takeRoomAway();
  vi.clearAllMocks();
});

const flush = () => act(async () => {});

describe.each([
  {
    view: 'explorer rows, descriptions and the drilled-into folder',
    async show() {
      const result = { items: [], categories: [] };
      const drilled = items().map((i) => ({ ...i, category: 'Drill-down' }));
      render(
        <ExplorerView
          result={result}
          openAt={`${DIR}/${OVERRIDE.text}`}
          children={drilled}
          childrenLoading={false}
          onDrillDown={() => {}}
          onOpened={() => {}}
          onMoveToVault={() => {}}
          onBatchClean={() => {}}
        />,
      );
      await flush();
    },
    expected: [
      `${DIR}/${OVERRIDE.shown}`,
      ...NAMES.flatMap((n) => [n.shown, n.shown]), // the row's name and its description's quotation
    ],
  },
  {
    view: 'treemap labels and tooltip',
    async show() {
      render(<TreemapView items={items()} onItemClick={() => {}} />);
      // Every rectangle is named by its name as shown; each label is the start of one.
      const named = [...document.querySelectorAll('svg rect[aria-label]')].map((r) => r.getAttribute('aria-label'));
      expect(named).toEqual(NAMES.map((n, i) => `${n.shown}, ${NAMES.length - i}.0 MB`));
      const labels = [...document.querySelectorAll('svg g text')].map((t) => t.textContent).filter((t) => !t.endsWith(' MB'));
      expect(labels.length).toBeGreaterThan(3);
      for (const label of labels) expect(NAMES.some((n) => n.shown.startsWith(label.replace(/…$/, '')))).toBe(true);
      fireEvent.mouseEnter(document.querySelector(`g[data-path="${DIR}/${OVERRIDE.text}"] rect`));
    },
    expected: [OVERRIDE.shown, OVERRIDE.shown],
  },
  {
    view: 'advisor panel',
    async show() {
      const advised = item(OVERRIDE, MiB, { evidence: ['✓ Not opened in 90 days'] });
      render(<AdvisorPanel item={advised} onClose={() => {}} onMoveToVault={() => {}} />);
    },
    expected: [OVERRIDE.shown, `${DIR}/${OVERRIDE.shown}`],
  },
  {
    view: 'vault rows',
    async show() {
      const rows = NAMES.map((n, i) => ({
        id: i + 1,
        name: n.text,
        original_path: `${DIR}/${n.text}`,
        vault_path: `/h/.veltrane/vault/20260115_093000_${n.text}`,
        size_bytes: MiB,
        moved_at: '2026-01-15T09:30:00+00:00',
        expires_at: '2026-01-29T09:30:00+00:00',
        category: 'Downloads',
      }));
      render(<RecoveryVaultView items={rows} loading={false} onRestore={() => {}} onPurge={() => {}} onPurgeAll={() => {}} onDeletePermanently={() => {}} />);
      expect([...document.querySelectorAll('.vault-item-path')].map((p) => p.title)).toEqual(
        NAMES.map((n) => `${DIR}/${n.shown}`),
      );
    },
    expected: NAMES.flatMap((n) => [n.shown, `${DIR}/${n.shown}`]),
  },
  {
    view: 'archive rows, destinations and the confirmation',
    async show() {
      const candidates = NAMES.map((n) => ({
        path: `/h/Projects/${n.text}`,
        name: n.text,
        size_bytes: 60e6,
        last_opened_days: 200,
        project_type: 'Node.js',
        status: 'Archive Recommended',
      }));
      const volume = `/media/u/${LATIN.text}`;
      render(
        <SmartArchiveView
          candidates={candidates}
          volumes={[volume]}
          loading={false}
          archiving={false}
          onScan={() => {}}
          onLoadVolumes={() => {}}
          onArchive={async () => ''}
          onToast={() => {}}
        />,
      );
      const select = screen.getByRole('combobox');
      expect([...select.options].map((o) => o.textContent)).toEqual(['Select external drive...', `/media/u/${LATIN.shown}`]);
      fireEvent.change(select, { target: { value: volume } });
      const row = document.querySelector(`.archive-item[data-path="/h/Projects/${OVERRIDE.text}"]`);
      fireEvent.click(row.querySelector('.archive-move-btn'));
      const dialog = screen.getByRole('dialog');
      expect([...dialog.querySelectorAll('bdi.file-name')].map((b) => b.textContent)).toEqual([
        OVERRIDE.shown,
        `/media/u/${LATIN.shown}/${OVERRIDE.shown}`,
      ]);
    },
    expected: [
      ...NAMES.flatMap((n) => [n.shown, `/h/Projects/${n.shown}`]),
      OVERRIDE.shown,
      `/media/u/${LATIN.shown}/${OVERRIDE.shown}`,
    ],
  },
  {
    view: 'duplicate groups',
    async show() {
      invoke.mockResolvedValueOnce(
        NAMES.map((n) => ({
          hash: '3c',
          file_name: n.text,
          size_bytes: MiB,
          count: 2,
          total_wasted: MiB,
          paths: [`/h/Documents/${n.text}`, `${DIR}/${n.text}`],
        })),
      );
      render(<DuplicatesView />);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Find Duplicates' })));
      expect([...document.querySelectorAll('.dup-path')].map((p) => p.title)).toEqual(
        NAMES.flatMap((n) => [`/h/Documents/${n.shown}`, `${DIR}/${n.shown}`]),
      );
    },
    expected: NAMES.flatMap((n) => [n.shown, `/h/Documents/${n.shown}`, `${DIR}/${n.shown}`]),
  },
  {
    view: "dashboard's opportunities",
    async show() {
      const list = items().map((i) => ({ ...i, category: 'System Data', size_bytes: 2 ** 30 }));
      const result = {
        total_bytes: 100 * 2 ** 30,
        used_bytes: 60 * 2 ** 30,
        free_bytes: 40 * 2 ** 30,
        safe_recovery_bytes: 3 * 2 ** 30,
        review_recovery_bytes: 0,
        archive_recovery_bytes: 0,
        health_grade: 'A',
        items: list,
        categories: [{ name: 'System Data', size_bytes: 3 * 2 ** 30, items: list }],
      };
      render(<DashboardView result={result} onShowWhy={() => {}} onMoveToVault={() => {}} onQuickClean={() => {}} />);
      await flush();
      expect(document.querySelectorAll('.dash-opp-name bdi.file-name')).toHaveLength(3);
    },
    expected: NAMES.slice(0, 3).map((n) => n.shown),
  },
])('$view', ({ show, expected }) => {
  it('shows each name apart, isolated, with its bytes and controls as marks', async () => {
    await show();
    expect(isolated().sort()).toEqual([...expected].sort());
    expectNoControls();
    const marks = [...document.querySelectorAll('bdi.file-name .name-mark')].map((m) => m.textContent);
    const present = NAMES.filter((n) => expected.some((e) => e.includes(n.shown)));
    expect(new Set(marks)).toEqual(new Set(present.flatMap((n) => n.marks)));
  });
});

it('the names of the table never read alike', () => {
  expect(new Set(NAMES.map((n) => n.shown)).size).toBe(NAMES.length);
});
