import React from 'react';
import ReactDOM from 'react-dom/client';
import App from './App.jsx';
import { trackFocusHand } from './focusRing.js';
import { keepFocus } from './focusKeeper.js';
import './index.css';

trackFocusHand();
keepFocus();

ReactDOM.createRoot(document.getElementById('root')).render(
  <React.StrictMode>
    <App />
  </React.StrictMode>,
);
