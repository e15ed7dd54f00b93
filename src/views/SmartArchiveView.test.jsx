import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

vi.mock('../bridge.js', () => ({ invoke: vi.fn(), listen: vi.fn() }));
import { invoke } from '../bridge.js';
import { useArchive } from '../hooks/useArchive.js';
import { deferred } from '../testing.js';
import SmartArchiveView, { statusClass } from './SmartArchiveView.jsx';

const MB = 1024 * 1024;

function project(name, size_bytes, days, status, project_type = 'Node.js') {
  return { path: `/home/me/Developer/${name}`, name, size_bytes, last_opened_days: days, project_type, status };
}

const OLD = project('old-site', 300 * MB, 400, 'Strong Archive Recommendation');
const MID = project('api', 100 * MB, 200, 'Archive Recommended', 'Go');
const NEW = project('tool', 60 * MB, 95, 'Consider Archiving', 'Rust');

// The view wired to the real archive hook, as the shell wires it, over a fake back end.
let answers;
let toasts;
function Shell() {
  const archive = useArchive();
  return (
    <SmartArchiveView
      candidates={archive.candidates}
      volumes={archive.volumes}
      loading={archive.loading}
      archiving={archive.archiving}
      archivingPath={archive.archivingPath}
      onScan={archive.findCandidates}
      onLoadVolumes={archive.loadVolumes}
      onArchive={archive.archiveProject}
      onToast={(type, message) => toasts.push([type, message])}
    />
  );
}

beforeEach(() => {
  toasts = [];
  answers = { find_archive_candidates: [OLD, MID, NEW], list_volumes: ['/Volumes/Backup', '/Volumes/Spare'] };
  invoke.mockImplementation(async (name, args) => {
    const answer = answers[name];
    return typeof answer === 'function' ? answer(args) : answer;
  });
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const rows = () => [...document.querySelectorAll('.archive-item')];
const stats = () => document.querySelector('.archive-stats')?.textContent ?? null;
const moveButton = (name) =>
  within(rows().find((r) => r.textContent.includes(name))).getByRole('button', { name: 'Move to External Drive' });

async function searched() {
  render(<Shell />);
  fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
  await screen.findByText('old-site');
}

async function openDialogFor(name, volume = '/Volumes/Backup') {
  fireEvent.change(screen.getByRole('combobox'), { target: { value: volume } });
  fireEvent.click(moveButton(name));
  return screen.getByRole('dialog');
}

describe('statusClass', () => {
  it.each([
    ['Strong Archive Recommendation', 'strong'],
    ['Archive Recommended', 'recommended'],
    ['Consider Archiving', 'consider'],
    ['Strongly Recommended', 'strong'],
    ['strong archive recommendation', 'consider'],
    ['', 'consider'],
    [undefined, 'consider'],
  ])('%j -> %s', (status, expected) => {
    expect(statusClass(status)).toBe(expected);
  });
});

describe('SmartArchiveView', () => {
  it('before a search: the empty state, no selector, no stats; opening sends nothing', () => {
    render(<Shell />);
    expect(screen.getByText('Click "Scan for Projects" to find old projects that could be archived.')).toBeTruthy();
    expect(
      screen.getByText("We'll look in Developer, Projects, Desktop, and Documents folders for projects not opened in 90+ days."),
    ).toBeTruthy();
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(stats()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('the search asks for projects and volumes at once, and shows the loading line meanwhile', async () => {
    const pending = deferred();
    answers.find_archive_candidates = () => pending.promise;
    render(<Shell />);
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['find_archive_candidates', 'list_volumes']);
    expect(screen.getByText('Scanning for old projects...')).toBeTruthy();
    await act(async () => pending.resolve([OLD]));
    expect(screen.queryByText('Scanning for old projects...')).toBeNull();
  });

  it('a search lists the rows with their fields and badges, the stats and the volumes', async () => {
    await searched();
    expect(stats()).toBe('3 projects found·460 MB total');
    expect(rows().map((r) => r.querySelector('.archive-status').className)).toEqual([
      'archive-status strong',
      'archive-status recommended',
      'archive-status consider',
    ]);
    const first = rows()[0];
    expect(first.querySelector('.archive-item-name').textContent).toBe('old-site');
    expect(first.querySelector('.archive-type-tag').textContent).toBe('Node.js');
    expect(first.querySelector('.archive-item-path').textContent).toBe('/home/me/Developer/old-site');
    expect(first.querySelector('.archive-item-meta').textContent).toBe(
      'Last opened 400 days agoStrong Archive Recommendation',
    );
    expect(first.querySelector('.archive-item-size').textContent).toBe('300 MB');
    expect([...screen.getByRole('combobox').options].map((o) => [o.value, o.text])).toEqual([
      ['', 'Select external drive...'],
      ['/Volumes/Backup', '/Volumes/Backup'],
      ['/Volumes/Spare', '/Volumes/Spare'],
    ]);
    // Nothing chosen yet: every move button waits for a destination.
    expect(rows().every((r) => r.querySelector('button').disabled)).toBe(true);
    expect(screen.queryByText('No external drives detected')).toBeNull();
  });

  it('with no external volume: the warning, and every move button stays disabled', async () => {
    answers.list_volumes = [];
    await searched();
    expect(document.querySelector('.archive-no-volumes').textContent).toBe(' No external drives detected');
    expect(rows().map((r) => r.querySelector('button').disabled)).toEqual([true, true, true]);
  });

  it('a chosen volume that a new search no longer lists is cleared; the other stays chosen', async () => {
    await searched();
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '/Volumes/Spare' } });
    answers.list_volumes = ['/Volumes/Backup'];
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(2));
    expect(screen.getByRole('combobox').value).toBe('');
    expect(rows().every((r) => r.querySelector('button').disabled)).toBe(true);

    fireEvent.change(screen.getByRole('combobox'), { target: { value: '/Volumes/Backup' } });
    answers.list_volumes = ['/Volumes/Backup', '/Volumes/Spare'];
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(3));
    expect(screen.getByRole('combobox').value).toBe('/Volumes/Backup');
    expect(rows().every((r) => !r.querySelector('button').disabled)).toBe(true);
  });

  it('archiving one: the dialog, the copy while disabled, the toast; the row leaves and comes back marked', async () => {
    const copy = deferred();
    answers.archive_project = () => copy.promise;
    await searched();
    const dialog = await openDialogFor('api');
    expect(within(dialog).getByRole('heading').textContent).toBe('Archive Project');
    expect(dialog.querySelector('.modal-body p').textContent).toBe('api (100 MB)');
    expect(dialog.querySelector('code').textContent).toBe('/Volumes/Backup/api');

    fireEvent.click(within(dialog).getByRole('button', { name: 'Archive Now' }));
    expect(invoke).toHaveBeenLastCalledWith('archive_project', {
      sourcePath: '/home/me/Developer/api',
      destinationDir: '/Volumes/Backup',
    });
    const busy = within(dialog).getByRole('button', { name: 'Copying & Verifying...' });
    expect(busy.disabled).toBe(true);
    expect(rows().every((r) => r.querySelector('button').disabled)).toBe(true);
    // The row being copied says so, also once the dialog is out of the way.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(rows().map((r) => r.querySelector('button').getAttribute('aria-busy'))).toEqual([null, 'true', null]);

    await act(async () => copy.resolve('/Volumes/Backup/api'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(invoke.mock.calls.filter((c) => c[0] === 'archive_project')).toHaveLength(1);
    expect(toasts).toEqual([
      [
        'success',
        'Archived "\u2068api\u2069" to \u2068/Volumes/Backup/api\u2069. Copy verified. Original is safe to remove.',
      ],
    ]);
    expect(rows().map((r) => r.querySelector('.archive-item-name').textContent)).toEqual(['old-site', 'tool']);
    expect(stats()).toBe('2 projects found·360 MB total');

    // The source stays in place, so the next search finds it again: now marked, no button.
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await waitFor(() => expect(rows()).toHaveLength(3));
    const again = rows()[1];
    expect(again.classList.contains('archived')).toBe(true);
    expect(again.querySelector('.archive-done').textContent).toBe(' Archived');
    expect(again.querySelector('button')).toBeNull();
    // The destination choice stayed over the new search.
    expect(screen.getByRole('combobox').value).toBe('/Volumes/Backup');
  });

  it('a failed archive: the error toast, the dialog stays with "Archive Now" enabled, the row stays', async () => {
    answers.archive_project = () => Promise.reject('Destination already exists: /Volumes/Backup/api');
    await searched();
    const dialog = await openDialogFor('api');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Archive Now' }));
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(toasts[0]).toEqual(['error', 'Archive failed: Destination already exists: /Volumes/Backup/api']);
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(within(dialog).getByRole('button', { name: 'Archive Now' }).disabled).toBe(false);
    expect(rows()).toHaveLength(3);
  });

  it('the dialog closes on Cancel and on the overlay, not on a click inside; nothing is sent', async () => {
    await searched();
    let dialog = await openDialogFor('tool');
    fireEvent.click(dialog.querySelector('.modal-note'));
    expect(screen.getByRole('dialog')).toBe(dialog);
    const overlay = document.querySelector('.modal-overlay');
    fireEvent.mouseDown(overlay, { detail: 1 });
    fireEvent.click(overlay);
    expect(screen.queryByRole('dialog')).toBeNull();
    dialog = await openDialogFor('tool');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(invoke.mock.calls.some((c) => c[0] === 'archive_project')).toBe(false);
  });

  it('choosing "Select external drive..." again disables the buttons', async () => {
    await searched();
    await openDialogFor('tool');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '' } });
    expect(moveButton('tool').disabled).toBe(true);
  });

  it('a search that finds nothing after earlier results: the empty state, no selector, no stats', async () => {
    await searched();
    answers.find_archive_candidates = [];
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await screen.findByText('Click "Scan for Projects" to find old projects that could be archived.');
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(stats()).toBeNull();
  });

  it('a failed search keeps the previous lists', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await searched();
    answers.find_archive_candidates = () => Promise.reject('boom');
    answers.list_volumes = () => Promise.reject('Failed to list /Volumes');
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await waitFor(() => expect(log).toHaveBeenCalledTimes(2));
    expect(rows()).toHaveLength(3);
    expect(screen.getByRole('combobox').options).toHaveLength(3);
    log.mockRestore();
  });

  it('names, types, statuses and paths from the back end are drawn as text', async () => {
    answers.find_archive_candidates = [project('<b>x</b>', 60 * MB, 100, '<i>Consider</i>', '<u>t</u>')];
    await act(async () => render(<Shell />));
    fireEvent.click(screen.getByRole('button', { name: 'Scan for Projects' }));
    await screen.findByText('<b>x</b>');
    expect(screen.getByText('<u>t</u>')).toBeTruthy();
    expect(document.querySelector('.smart-archive b, .smart-archive i, .smart-archive u')).toBeNull();
  });
});

describe('the guard without a destination', () => {
  it('"Archive Now" without a destination only shows the error toast', () => {
    // The move button is disabled without a destination; the guard holds even if a
    // dialog were open for a candidate while none is chosen.
    const onArchive = vi.fn();
    const onToast = vi.fn();
    render(
      <SmartArchiveView
        candidates={[NEW]}
        volumes={['/Volumes/Backup']}
        loading={false}
        archiving={false}
        onScan={vi.fn()}
        onLoadVolumes={vi.fn()}
        onArchive={onArchive}
        onToast={onToast}
      />,
    );
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '/Volumes/Backup' } });
    fireEvent.click(moveButton('tool'));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Archive Now' }));
    expect(onToast).toHaveBeenCalledWith('error', 'Please select a destination volume first');
    expect(onArchive).not.toHaveBeenCalled();
  });
});
