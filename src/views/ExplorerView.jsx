// Stand-in until the explorer is built.
export default function ExplorerView({ result, onMoveToVault, onBatchClean, onDrillDown, children, childrenLoading }) {
  return (
    <section className="placeholder-view card" data-view="explorer">
      <h2>Explorer</h2>
      <p>ExplorerView</p>
      <p>
        {result.categories.length} categories · {result.items.length} items
        {childrenLoading ? ' · loading…' : ` · ${children.length} children`}
      </p>
    </section>
  );
}
