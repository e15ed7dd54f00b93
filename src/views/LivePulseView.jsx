// Stand-in until the Live Pulse view is built; it names itself and takes the view's inputs.
export default function LivePulseView() {
  return (
    <section className="placeholder-view card" data-view="pulse">
      <h2>Live Pulse</h2>
      <p>LivePulseView</p>
    </section>
  );
}
