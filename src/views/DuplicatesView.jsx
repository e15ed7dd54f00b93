// Stand-in until the Duplicates view is built; it names itself and takes the view's inputs.
export default function DuplicatesView() {
  return (
    <section className="placeholder-view card" data-view="duplicates">
      <h2>Duplicates</h2>
      <p>DuplicatesView</p>
    </section>
  );
}
