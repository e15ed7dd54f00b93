// Stand-in until the archive view is built.
export default function SmartArchiveView({
  candidates,
  volumes,
  loading,
  archiving,
  onScan,
  onLoadVolumes,
  onArchive,
  onToast,
}) {
  return (
    <section className="placeholder-view card" data-view="archive">
      <h2>Smart Archive</h2>
      <p>SmartArchiveView</p>
      <p>
        {candidates.length} candidates · {volumes.length} volumes
        {loading ? ' · loading…' : ''}
        {archiving ? ' · archiving…' : ''}
      </p>
    </section>
  );
}
