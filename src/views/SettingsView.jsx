import { useState } from 'react';
import { Clock, FolderArchive, Info, Shield } from 'lucide-react';
import { invoke } from '../bridge.js';
import { isAnalyticsOptedOut, OPTOUT_KEY } from '../analytics.js';
import { TAG_LINE } from '../App.jsx';
import './viewLayout.css';
import './SettingsView.css';

// The policy pages are build settings beside the usage-event address, empty by default;
// read on each drawing so a build (or a test) decides them.
export function policyLinks() {
  return {
    privacy: import.meta.env.VITE_PRIVACY_POLICY_URL ?? '',
    terms: import.meta.env.VITE_TERMS_URL ?? '',
  };
}

// A policy page opens in the user's browser through the shell's opener, never in our
// window; without an address the label is plain text that opens nothing.
function PolicyLink({ url, children }) {
  if (!url) return <span className="settings-policy-text">{children}</span>;
  const open = (event) => {
    event.preventDefault();
    invoke('plugin:opener|open_url', { url }).catch((err) => console.error('Failed to open link:', err));
  };
  return (
    <a className="settings-policy-link" href={url} onClick={open} onAuxClick={(event) => event.preventDefault()}>
      {children}
    </a>
  );
}

function Toggle({ label, checked, onChange }) {
  return (
    <label className="toggle">
      <input type="checkbox" role="switch" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="toggle-slider" />
    </label>
  );
}

function Row({ label, hint, children }) {
  return (
    <div className="settings-row">
      <div className="settings-row-info">
        <div className="settings-label">{label}</div>
        <div className="settings-hint">{hint}</div>
      </div>
      {children}
    </div>
  );
}

function Choice({ label, value, options, onChange }) {
  return (
    <select className="view-select" aria-label={label} value={value} onChange={(event) => onChange(Number(event.target.value))}>
      {options.map(([optionValue, text]) => (
        <option key={optionValue} value={optionValue}>
          {text}
        </option>
      ))}
    </select>
  );
}

function Section({ icon: Icon, title, children }) {
  return (
    <div className="settings-section card">
      <div className="settings-section-header">
        <Icon size={18} aria-hidden="true" />
        <h3>{title}</h3>
      </div>
      {children}
    </div>
  );
}

// Edits a working copy of the settings that only "Save Settings" hands back; the
// usage-event switch alone takes effect at once.
export default function SettingsView({ settings, onSave }) {
  const [draft, setDraft] = useState(() => ({ ...settings }));
  const [usageEventsOn, setUsageEventsOn] = useState(() => !isAnalyticsOptedOut());
  const set = (key) => (value) => setDraft((current) => ({ ...current, [key]: value }));
  const links = policyLinks();

  const switchUsageEvents = (on) => {
    window.localStorage.setItem(OPTOUT_KEY, on ? 'false' : 'true');
    setUsageEventsOn(on);
  };

  return (
    <section className="settings" data-view="settings">
      <div className="settings-header">
        <h2>Settings</h2>
        <p className="settings-subtitle">Configure how Veltrane behaves</p>
      </div>

      <div className="settings-sections">
        <Section icon={Clock} title="Recovery Vault">
          <Row label="Default Retention Period" hint="How long items stay in the vault before permanent deletion">
            <Choice
              label="Default Retention Period"
              value={draft.defaultRetentionDays}
              options={[7, 14, 30].map((days) => [days, `${days} days`])}
              onChange={set('defaultRetentionDays')}
            />
          </Row>
        </Section>

        <Section icon={Shield} title="Scanning">
          <Row label="Minimum Size Threshold" hint="Items smaller than this won't appear in scan results">
            <Choice
              label="Minimum Size Threshold"
              value={draft.minSizeThresholdMB}
              options={[1, 5, 10, 50, 100].map((mb) => [mb, `${mb} MB`])}
              onChange={set('minSizeThresholdMB')}
            />
          </Row>
          <Row label="Show Protected Items" hint="Display system-protected items in the explorer (read-only)">
            <Toggle label="Show Protected Items" checked={draft.showProtectedItems} onChange={set('showProtectedItems')} />
          </Row>
          <Row label="Auto-scan on Launch" hint="Automatically start a storage scan when Veltrane opens">
            <Toggle label="Auto-scan on Launch" checked={draft.autoScanOnLaunch} onChange={set('autoScanOnLaunch')} />
          </Row>
        </Section>

        <Section icon={FolderArchive} title="Smart Archive">
          <Row label="Verify Archive Copies" hint="Compare file sizes after copying to ensure data integrity">
            <Toggle
              label="Verify Archive Copies"
              checked={draft.archiveVerification}
              onChange={set('archiveVerification')}
            />
          </Row>
        </Section>

        <Section icon={Shield} title="Privacy">
          <Row
            label="Anonymous Usage Analytics"
            hint="Help improve Veltrane by sharing anonymous usage counts (no personal data, file names, or paths)"
          >
            <Toggle label="Anonymous Usage Analytics" checked={usageEventsOn} onChange={switchUsageEvents} />
          </Row>
        </Section>

        <Section icon={Info} title="About">
          <div className="settings-about">
            <p>
              <strong>Veltrane</strong> v0.3.0
            </p>
            <p>{TAG_LINE}.</p>
            <p className="settings-muted">Your data never leaves your machine.</p>
            <p className="settings-muted">
              <PolicyLink url={links.privacy}>Privacy Policy</PolicyLink> · <PolicyLink url={links.terms}>Terms</PolicyLink>
            </p>
          </div>
        </Section>
      </div>

      <div className="settings-footer">
        <button className="settings-save-btn" onClick={() => onSave({ ...draft })}>
          Save Settings
        </button>
      </div>
    </section>
  );
}
