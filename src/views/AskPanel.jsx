import { useState } from 'react';
import { MessageCircle } from 'lucide-react';
import { answerQuestion, SUGGESTIONS } from '../askAnswers.js';

// The question box of the dashboard: answered at once from the result on screen. An answer
// is worked out once, when asked; a later clean does not redraw it.
export default function AskPanel({ result }) {
  const [input, setInput] = useState('');
  const [answer, setAnswer] = useState(null);

  const ask = (question) => setAnswer(answerQuestion(question, result));
  const submit = () => {
    if (input.trim() !== '') ask(input);
  };

  return (
    <section className="ask-section card">
      <div className="ask-header">
        <MessageCircle size={20} aria-hidden="true" />
        <h3>Ask Veltrane</h3>
      </div>
      <div className="ask-suggestions">
        {SUGGESTIONS.map((question) => (
          <button
            key={question}
            className="ask-suggestion"
            onClick={() => {
              setInput(question);
              ask(question);
            }}
          >
            {question}
          </button>
        ))}
      </div>
      <div className="ask-input-row">
        <input
          className="ask-input"
          type="text"
          placeholder="Ask anything about your computer..."
          aria-label="Your question"
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') submit();
          }}
        />
        <button className="ask-submit" onClick={submit}>
          Ask
        </button>
      </div>
      {answer !== null && (
        <div className="ask-answer" aria-live="polite">
          {answer}
        </div>
      )}
    </section>
  );
}
