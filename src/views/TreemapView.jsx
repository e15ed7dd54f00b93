// Stand-in until the treemap is built.
export default function TreemapView({ items, onItemClick }) {
  return (
    <section className="placeholder-view card" data-view="treemap">
      <h2>Treemap</h2>
      <p>TreemapView</p>
      <p>{items.length} items</p>
    </section>
  );
}
