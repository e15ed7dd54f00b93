// Stand-in until the onboarding is built: the product and the button that runs the first scan.
export default function OnboardingView({ onComplete }) {
  return (
    <section className="placeholder-view card onboarding" data-view="onboarding">
      <h2>Veltrane</h2>
      <p>OnboardingView</p>
      <p>
        <button className="onboarding-start-btn" onClick={onComplete}>
          Scan My Mac — Let's Go
        </button>
      </p>
    </section>
  );
}
