import { useLayoutEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { TABBABLE, giveFocusBack } from './focusKeeper.js';

// A dialog that holds the keyboard as its backdrop holds the mouse: while it is open the
// application behind it is inert, the focus starts on its "Cancel" and Tab goes round its
// own controls, Escape cancels, and on closing the focus goes back where it was (or, when
// that has gone, to what stands in its place).

let openCount = 0;

// Whether a dialog is open; the window's own shortcuts wait while one is.
export function modalOpen() {
  return openCount > 0;
}

// The element the page's application is drawn into (index.html); absent in unit tests.
const appRoot = () => document.getElementById('root');

function focusables(dialog) {
  return [...dialog.querySelectorAll(TABBABLE)].filter((el) => !el.closest('[inert]'));
}

export function Modal({ className, labelledBy, onCancel, children }) {
  const dialogRef = useRef(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  // A layout effect, so the focus has moved before the browser handles the next key.
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    const previous = document.activeElement;
    const root = appRoot();
    openCount += 1;
    root?.setAttribute('inert', '');
    (dialog.querySelector('.modal-cancel') ?? focusables(dialog)[0] ?? dialog).focus();

    const onKeyDown = (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        cancel.current();
        return;
      }
      if (event.key !== 'Tab') return;
      event.preventDefault();
      const list = focusables(dialog);
      if (list.length === 0) {
        dialog.focus();
        return;
      }
      const at = list.indexOf(document.activeElement);
      const last = list.length - 1;
      const next = event.shiftKey ? (at <= 0 ? last : at - 1) : at === -1 || at === last ? 0 : at + 1;
      list[next].focus();
    };
    document.addEventListener('keydown', onKeyDown, true);

    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      openCount -= 1;
      if (openCount === 0) root?.removeAttribute('inert');
      giveFocusBack(previous);
    };
  }, []);

  // Only a press of its own on the backdrop closes the dialog: not one begun inside the
  // dialog and let go outside it, nor the second press of the double click that opened it.
  const backdropPress = useRef(false);
  return createPortal(
    <div
      className="modal-overlay"
      onMouseDown={(event) => {
        backdropPress.current = event.target === event.currentTarget && event.detail <= 1;
      }}
      onClick={(event) => {
        const own = backdropPress.current;
        backdropPress.current = false;
        if (own && event.target === event.currentTarget) cancel.current();
      }}
    >
      <div
        ref={dialogRef}
        className={`modal ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
