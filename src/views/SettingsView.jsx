// Stand-in until the settings view is built: shows the record and saves it unchanged.
export default function SettingsView({ settings, onSave }) {
  return (
    <section className="placeholder-view card" data-view="settings">
      <h2>Settings</h2>
      <p>SettingsView</p>
      <p data-testid="settings-retention">Retention: {settings.defaultRetentionDays} days</p>
      <p>
        <button onClick={() => onSave({ ...settings })}>Save Settings</button>
      </p>
    </section>
  );
}
