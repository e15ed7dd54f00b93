import { Archive, Lock, Shield, Zap } from 'lucide-react';
import './OnboardingView.css';

const FEATURES = [
  [Zap, 'Intelligent Recommendations', 'Every recommendation is earned through evidence — not guessed.'],
  [Shield, 'Nothing Permanently Deleted', 'Everything goes to the Recovery Vault first. Restore anytime.'],
  [Archive, 'Your Data Stays Local', 'No cloud. No account. No telemetry. Runs 100% offline.'],
  [Lock, 'Protected Items Are Sacred', 'System files, SSH keys, and keychains are never touched.'],
];

const PROMISES = [
  'Delete files without your approval',
  'Use sudo or modify system files',
  'Send your data anywhere',
  'Auto-clean without confirmation',
];

// The first-run screen: what Veltrane does and never does, and the button that runs the
// first scan.
export default function OnboardingView({ onComplete }) {
  return (
    <section className="onboarding" data-view="onboarding">
      <div className="onboarding-content">
        <div className="onboarding-logo">
          <div className="onboarding-icon" aria-hidden="true">
            🛡️
          </div>
          <h1>Veltrane</h1>
          <p className="onboarding-tagline">Your Mac's Storage Advisor</p>
        </div>

        <div className="onboarding-features">
          {FEATURES.map(([Icon, title, line]) => (
            <div className="onboarding-feature" key={title}>
              <Icon size={20} className="onboarding-feature-icon" aria-hidden="true" />
              <div>
                <h3>{title}</h3>
                <p>{line}</p>
              </div>
            </div>
          ))}
        </div>

        <div className="onboarding-promises">
          <h4>Veltrane will never:</h4>
          {PROMISES.map((text) => (
            <p key={text}>
              <span className="onboarding-never">✗ </span>
              {text}
            </p>
          ))}
        </div>

        <button className="onboarding-start-btn" onClick={onComplete}>
          Scan My Mac — Let's Go
        </button>
      </div>
    </section>
  );
}
