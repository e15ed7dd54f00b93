import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  Archive,
  Copy,
  FolderArchive,
  FolderTree,
  Globe,
  HeartPulse,
  LayoutDashboard,
  RefreshCw,
  Search,
  Settings,
} from 'lucide-react';
import { invoke, listen } from './bridge.js';
import { useScan } from './hooks/useScan.js';
import { useDrillDown } from './hooks/useDrillDown.js';
import { useVault } from './hooks/useVault.js';
import { useArchive } from './hooks/useArchive.js';
import { useBusy } from './hooks/useBusy.js';
import { formatBytes } from './format.js';
import { displayName, isolatedName, namedSentence } from './fileName.jsx';
import { ToastContainer, useToasts } from './toasts.jsx';
import { defaultSettings, loadStoredSettings, mergeSettings, ONBOARDED_KEY, saveSettings } from './settings.js';
import { trackEvent, trackInstall, trackLaunch } from './analytics.js';
import { playChime } from './chime.js';
import { modalOpen } from './modal.jsx';
import { shortcutHint } from './platform.js';
import { BatchCleanDialog, Celebration, CELEBRATION_MS, CleanDialog, splitMovable } from './cleanFlow.jsx';
import DashboardView from './views/DashboardView.jsx';
import ExplorerView from './views/ExplorerView.jsx';
import TreemapView from './views/TreemapView.jsx';
import { isPlainFile } from './views/explorerModel.js';
import RecoveryVaultView from './views/RecoveryVaultView.jsx';
import SmartArchiveView from './views/SmartArchiveView.jsx';
import DuplicatesView from './views/DuplicatesView.jsx';
import BrowserCachesView from './views/BrowserCachesView.jsx';
import LivePulseView from './views/LivePulseView.jsx';
import SettingsView from './views/SettingsView.jsx';
import OnboardingView from './views/OnboardingView.jsx';

export const TAG_LINE = 'Inspect Before You Clean';

const NAV = [
  { label: 'Dashboard', icon: LayoutDashboard, view: 'dashboard', key: '1' },
  { label: 'Explore', icon: FolderTree, view: 'explorer', key: '2' },
  { label: 'Recovery', icon: Archive, view: 'vault', key: '3' },
  { label: 'Health', icon: HeartPulse, view: 'pulse' },
  'divider',
  { label: 'Duplicates', icon: Copy, view: 'duplicates' },
  { label: 'Browsers', icon: Globe, view: 'browsers' },
  { label: 'Archive', icon: FolderArchive, view: 'archive' },
  'divider',
  { label: 'Settings', icon: Settings, view: 'settings', key: ',' },
];

const SHORTCUT_KEYS = new Set(['1', '2', '3', '4', 'r', ',']);

// The key under which "Purge Expired" and "Empty Vault" run beside the entries' ids, which
// are numbers, never text.
const WHOLE_VAULT = 'whole vault';

function readOnboarded() {
  try {
    return window.localStorage.getItem(ONBOARDED_KEY) === 'true';
  } catch {
    return false;
  }
}

export default function App() {
  const [view, setView] = useState('dashboard');
  const [showTreemap, setShowTreemap] = useState(false);
  const [treemapPick, setTreemapPick] = useState(null);
  const [settings, setSettings] = useState(defaultSettings);
  const [onboarded, setOnboarded] = useState(readOnboarded);
  const [pendingClean, setPendingClean] = useState(null);
  const [pendingBatch, setPendingBatch] = useState(null);
  const [celebration, setCelebration] = useState(null);

  const { scanResult, scanning, error, scan, removeItemFromResults } = useScan();
  const {
    vaultItems,
    loading: vaultLoading,
    listError: vaultError,
    initVault,
    moveToVault,
    restoreFromVault,
    listVault,
    purgeExpired,
  } = useVault();
  const { children, loading: childrenLoading, error: childrenError, drillDown } = useDrillDown();
  const {
    candidates,
    volumes,
    loading: archiveLoading,
    archiving,
    archivingPath,
    findCandidates,
    loadVolumes,
    archiveProject,
  } = useArchive();
  const { toasts, addToast, dismissToast } = useToasts();
  // What runs now and takes no second click: the paths being moved into the vault, and the
  // vault entries (or the whole vault) being acted on.
  const moves = useBusy();
  const vaultActions = useBusy();

  // The latest values for listeners registered once.
  const latest = useRef({});
  latest.current = { scanResult, scanning, settings, pendingClean, pendingBatch };

  const startScan = useCallback(() => {
    if (latest.current.scanning) return;
    scan();
  }, [scan]);

  const showVault = useCallback(() => {
    setView('vault');
    listVault();
  }, [listVault]);

  // Start-up: each step is started in turn, none waits for another.
  useEffect(() => {
    initVault();
    trackLaunch();
    trackInstall();
    const stored = loadStoredSettings();
    if (stored) setSettings(stored);
  }, [initVault]);

  useEffect(() => {
    const registration = listen('trigger-scan', () => scan());
    registration.catch((err) => console.error('Failed to listen for trigger-scan:', err));
    return () => {
      registration.then((stop) => stop()).catch(() => {});
    };
  }, [scan]);

  useEffect(() => {
    const { scanResult: result, scanning: running } = latest.current;
    if (settings.autoScanOnLaunch && !result && !running) scan();
  }, [settings.autoScanOnLaunch, scan]);

  useEffect(() => {
    const onKeyDown = (event) => {
      if (!(event.metaKey || event.ctrlKey) || !SHORTCUT_KEYS.has(event.key)) return;
      event.preventDefault();
      // Nothing behind an open dialog moves.
      if (modalOpen()) return;
      switch (event.key) {
        case '1':
          setView('dashboard');
          break;
        case '2':
          if (latest.current.scanResult) setView('explorer');
          break;
        case '3':
          showVault();
          break;
        case '4':
          setView('archive');
          break;
        case 'r':
          startScan();
          break;
        case ',':
          setView('settings');
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [showVault, startScan]);

  const onSaveSettings = useCallback(
    (next) => {
      const record = mergeSettings(next);
      setSettings(record);
      saveSettings(record);
      addToast('success', 'Settings saved');
    },
    [addToast],
  );

  const completeOnboarding = useCallback(() => {
    window.localStorage.setItem(ONBOARDED_KEY, 'true');
    setOnboarded(true);
    scan();
    trackEvent('scan');
  }, [scan]);

  // While a dialog is open no second one can be asked for, nor the open one changed.
  const dialogOpen = () => modalOpen() || Boolean(latest.current.pendingClean || latest.current.pendingBatch);

  // An item whose move runs, or waits in a running batch, is not asked for again.
  const { isBusy: isMoving } = moves;
  const requestClean = useCallback(
    (item) => {
      if (dialogOpen() || isMoving(item.path)) return;
      setPendingClean({ item, retention: latest.current.settings.defaultRetentionDays });
    },
    [isMoving],
  );

  const requestBatchClean = useCallback(
    (items) => {
      const free = items.filter((item) => !isMoving(item.path));
      if (dialogOpen() || free.length === 0) return;
      setPendingBatch(free);
    },
    [isMoving],
  );

  // Each success shows its amount; every clearing scheduled earlier also clears a newer one.
  const celebrationTimers = useRef(new Set());
  const celebrate = useCallback((amount) => {
    setCelebration(amount);
    const timer = setTimeout(() => {
      celebrationTimers.current.delete(timer);
      setCelebration(null);
    }, CELEBRATION_MS);
    celebrationTimers.current.add(timer);
  }, []);
  useEffect(() => {
    const timers = celebrationTimers.current;
    return () => timers.forEach(clearTimeout);
  }, []);

  // An item stays busy until its move has answered and, on success, it has left the result.
  const { take: takeMoves, release: releaseMoves } = moves;
  const confirmClean = useCallback(async () => {
    const { item, retention } = pendingClean;
    setPendingClean(null);
    if (takeMoves([item.path]).length === 0) return;
    try {
      await moveToVault(item.path, retention, item.category);
    } catch (err) {
      releaseMoves([item.path]);
      addToast('error', `Failed to move "${isolatedName(item.name)}": ${namedSentence(String(err), item.path)}`);
      return;
    }
    removeItemFromResults(item.path);
    releaseMoves([item.path]);
    addToast('success', `Moved "${isolatedName(item.name)}" to vault (${formatBytes(item.size_bytes)} recoverable for ${retention} days)`);
    playChime();
    celebrate(item.size_bytes);
  }, [pendingClean, takeMoves, releaseMoves, moveToVault, removeItemFromResults, addToast, celebrate]);

  // One move at a time, each waiting for the answer of the one before; every item of the
  // batch is busy from the start until its own move has answered.
  const confirmBatchClean = useCallback(async () => {
    const { movable } = splitMovable(pendingBatch);
    setPendingBatch(null);
    const taken = new Set(takeMoves(movable.map((item) => item.path)));
    let count = 0;
    let bytes = 0;
    for (const item of movable) {
      // A path moves once: an item already moving elsewhere, or a second entry of one path.
      if (!taken.delete(item.path)) continue;
      try {
        await moveToVault(item.path, latest.current.settings.defaultRetentionDays, item.category);
      } catch (err) {
        releaseMoves([item.path]);
        addToast('error', `Failed: ${isolatedName(item.name)} — ${namedSentence(String(err), item.path)}`);
        continue;
      }
      removeItemFromResults(item.path);
      releaseMoves([item.path]);
      count += 1;
      bytes += item.size_bytes;
    }
    if (count === 0) return;
    addToast('success', `Cleaned ${count} items → ${formatBytes(bytes)} moved to Recovery Vault`);
    playChime();
    celebrate(bytes);
  }, [pendingBatch, takeMoves, releaseMoves, moveToVault, removeItemFromResults, addToast, celebrate]);

  // Each vault action holds its entry (or the whole vault) until it has answered and the
  // list shows the outcome; a click on a held one does nothing.
  const { run: runVaultAction } = vaultActions;
  const onRestore = useCallback(
    (id) =>
      runVaultAction(id, async () => {
        try {
          await restoreFromVault(id);
          addToast('success', 'Item restored to original location');
        } catch (err) {
          addToast('error', `Restore failed: ${displayName(String(err))}`);
        }
      }),
    [runVaultAction, restoreFromVault, addToast],
  );

  const onPurge = useCallback(
    () =>
      runVaultAction(WHOLE_VAULT, async () => {
        try {
          const freed = await purgeExpired();
          addToast('info', `Purged expired items, freed ${formatBytes(freed)}`);
        } catch (err) {
          addToast('error', `Purge failed: ${displayName(String(err))}`);
        }
      }),
    [runVaultAction, purgeExpired, addToast],
  );

  const onPurgeAll = useCallback(
    () =>
      runVaultAction(WHOLE_VAULT, async () => {
        let freed;
        try {
          freed = await invoke('vault_purge_all');
        } catch (err) {
          addToast('error', `Failed to empty vault: ${displayName(String(err))}`);
          return;
        }
        addToast('success', `Vault emptied — ${formatBytes(freed)} permanently freed`);
        await listVault();
      }),
    [runVaultAction, listVault, addToast],
  );

  const onDeletePermanently = useCallback(
    (id) =>
      runVaultAction(id, async () => {
        let freed;
        try {
          freed = await invoke('vault_delete_permanently', { id });
        } catch (err) {
          addToast('error', `Delete failed: ${displayName(String(err))}`);
          return;
        }
        addToast('success', `Permanently deleted — ${formatBytes(freed)} freed`);
        await listVault();
      }),
    [runVaultAction, listVault, addToast],
  );

  // A folder's rectangle opens the list drilled into it; a file, which has no listing, is
  // chosen in the list of all items with its advisor panel open.
  const showTreemapItem = useCallback(
    (item) => {
      setShowTreemap(false);
      if (isPlainFile(item)) {
        setTreemapPick({ chosen: item });
        return;
      }
      setTreemapPick({ drilled: item.path });
      drillDown(item.path);
    },
    [drillDown],
  );

  // Each view opens at its top, not where the one before it was scrolled to.
  const mainRef = useRef(null);
  useLayoutEffect(() => {
    if (mainRef.current) mainRef.current.scrollTop = 0;
  }, [view]);

  const choose = (target) => (target === 'vault' ? showVault() : setView(target));

  const noResult = !scanResult && !scanning && view === 'dashboard';
  const resultViewShown = (view === 'dashboard' || view === 'explorer') && scanResult && !scanning;

  let currentView = null;
  if (resultViewShown && view === 'dashboard') {
    currentView = (
      <DashboardView
        result={scanResult}
        onShowWhy={() => setView('explorer')}
        onMoveToVault={requestClean}
        onQuickClean={requestBatchClean}
        moving={moves.busy}
      />
    );
  } else if (resultViewShown && view === 'explorer') {
    currentView = (
      <>
        <div className="explorer-view-toggle">
          <button className={`toggle-btn${showTreemap ? '' : ' active'}`} onClick={() => setShowTreemap(false)}>
            List View
          </button>
          <button className={`toggle-btn${showTreemap ? ' active' : ''}`} onClick={() => setShowTreemap(true)}>
            Treemap View
          </button>
        </div>
        {showTreemap ? (
          <TreemapView items={scanResult.items} onItemClick={showTreemapItem} />
        ) : (
          <ExplorerView
            result={scanResult}
            onMoveToVault={requestClean}
            moving={moves.busy}
            onBatchClean={requestBatchClean}
            onDrillDown={drillDown}
            children={children}
            childrenLoading={childrenLoading}
            childrenError={childrenError}
            openAt={treemapPick?.drilled ?? null}
            chooseAt={treemapPick?.chosen ?? null}
            onOpened={() => setTreemapPick(null)}
          />
        )}
      </>
    );
  } else if (view === 'vault') {
    currentView = (
      <RecoveryVaultView
        items={vaultItems}
        error={vaultError}
        loading={vaultLoading}
        busyIds={vaultActions.busy}
        clearing={vaultActions.busy.has(WHOLE_VAULT)}
        onRestore={onRestore}
        onPurge={onPurge}
        onPurgeAll={onPurgeAll}
        onDeletePermanently={onDeletePermanently}
      />
    );
  } else if (view === 'archive') {
    currentView = (
      <SmartArchiveView
        candidates={candidates}
        volumes={volumes}
        loading={archiveLoading}
        archiving={archiving}
        archivingPath={archivingPath}
        onScan={findCandidates}
        onLoadVolumes={loadVolumes}
        onArchive={archiveProject}
        onToast={addToast}
      />
    );
  } else if (view === 'duplicates') {
    currentView = <DuplicatesView />;
  } else if (view === 'browsers') {
    currentView = <BrowserCachesView />;
  } else if (view === 'pulse') {
    currentView = <LivePulseView />;
  } else if (view === 'settings') {
    currentView = <SettingsView settings={settings} onSave={onSaveSettings} />;
  }

  return (
    <div className="app">
      <aside className="sidebar">
        <div className="brand">
          <h1>Veltrane</h1>
          <div className="brand-sub">{TAG_LINE}</div>
        </div>
        <nav className="sidebar-nav">
          {NAV.map((entry, index) => {
            if (entry === 'divider') return <div key={`divider-${index}`} className="nav-divider" />;
            const Icon = entry.icon;
            return (
              <button
                key={entry.view}
                className={`nav-btn${view === entry.view ? ' active' : ''}`}
                disabled={entry.view === 'explorer' && !scanResult}
                onClick={() => choose(entry.view)}
              >
                <Icon size={18} aria-hidden="true" />
                <span>{entry.label}</span>
                {entry.key && <span className="nav-shortcut">{shortcutHint(entry.key)}</span>}
              </button>
            );
          })}
        </nav>
        {scanResult && (
          <div className="sidebar-footer">
            <button className="rescan-btn" disabled={scanning} onClick={startScan}>
              <RefreshCw size={14} className={scanning ? 'spinning' : undefined} aria-hidden="true" />
              <span>{scanning ? 'Scanning...' : 'Rescan'}</span>
              <span className="nav-shortcut">{shortcutHint('r')}</span>
            </button>
          </div>
        )}
      </aside>

      <main className="main-content" ref={mainRef}>
        {noResult && !onboarded && <OnboardingView onComplete={completeOnboarding} />}
        {noResult && onboarded && (
          <div className="scan-prompt">
            <div className="scan-prompt-inner">
              <Search size={48} strokeWidth={1.5} className="scan-prompt-icon" aria-hidden="true" />
              <h2>Ready to Diagnose Your Storage</h2>
              <p>
                Veltrane will scan your Mac to find where space is being used and what's safe to reclaim. Nothing will
                be deleted without your approval.
              </p>
              <button className="scan-btn" onClick={startScan}>
                Start Deep Scan
              </button>
              <div className="scan-features">
                <span>✓ No sudo required</span>
                <span>✓ Nothing deleted</span>
                <span>✓ Data stays local</span>
              </div>
            </div>
          </div>
        )}
        {scanning && (
          <div className="scanning">
            <div className="spinner" />
            <h2>Scanning Your Storage...</h2>
            <p>Analyzing Applications, Documents, Downloads, Library, Developer folders, Docker, and Caches.</p>
            <div className="scan-progress-dots">
              <span />
              <span />
              <span />
            </div>
          </div>
        )}
        {error && (
          <div className="error-banner" role="alert">
            <span>Scan Error: {displayName(error)}</span>
            <button onClick={startScan}>Retry</button>
          </div>
        )}
        {currentView}
      </main>

      {pendingClean && (
        <CleanDialog pending={pendingClean} onCancel={() => setPendingClean(null)} onProceed={confirmClean} />
      )}
      {pendingBatch && (
        <BatchCleanDialog
          items={pendingBatch}
          retention={settings.defaultRetentionDays}
          onCancel={() => setPendingBatch(null)}
          onProceed={confirmBatchClean}
        />
      )}
      {celebration !== null && <Celebration amount={celebration} />}
      <ToastContainer toasts={toasts} onDismiss={dismissToast} />
    </div>
  );
}
