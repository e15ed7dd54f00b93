// Stand-in until the Browser Caches view is built; it names itself and takes the view's inputs.
export default function BrowserCachesView() {
  return (
    <section className="placeholder-view card" data-view="browsers">
      <h2>Browser Caches</h2>
      <p>BrowserCachesView</p>
    </section>
  );
}
