// Which hand moved the focus last, kept on the document's root element as `data-focus-by`
// ("keyboard" or "pointer") for the stylesheet's focus ring. The engines judge a focus that a
// script moves (a dialog that takes Tab itself, a row chosen with the arrows) by the last
// click, so after a click such a focus would move unseen; here any key press counts.

export const FOCUS_BY = 'focusBy';

export function trackFocusHand(doc = document) {
  const root = doc.documentElement;
  const mark = (hand) => {
    if (root.dataset[FOCUS_BY] !== hand) root.dataset[FOCUS_BY] = hand;
  };
  // A shortcut (Ctrl or Command with a key) moves no focus; Shift+Tab does.
  const onKey = (event) => {
    if (!(event.ctrlKey || event.metaKey || event.altKey)) mark('keyboard');
  };
  const onPointer = () => mark('pointer');
  // Captured, so the mark is set before a handler of the key moves the focus.
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('pointerdown', onPointer, true);
  doc.addEventListener('mousedown', onPointer, true);
  return () => {
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('pointerdown', onPointer, true);
    doc.removeEventListener('mousedown', onPointer, true);
  };
}

// Whether the keyboard moved the focus last.
export function keyboardFocus(doc = document) {
  return doc.documentElement.dataset[FOCUS_BY] === 'keyboard';
}
