import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CircleAlert, CircleCheckBig, Info, X } from 'lucide-react';

export const TOAST_LIFETIME_MS = 5000;

export const toastIcons = {
  success: CircleCheckBig,
  error: CircleAlert,
  info: Info,
};

export function newToastId(now = Date.now(), random = Math.random()) {
  return `${now}${random.toString(36).slice(2)}`;
}

// The toast list with its add and dismiss actions; each toast ends itself 5 s after it
// was added, whatever is redrawn meanwhile.
export function useToasts() {
  const [toasts, setToasts] = useState([]);
  const timers = useRef(new Set());

  const dismissToast = useCallback((id) => {
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const addToast = useCallback(
    (type, message) => {
      const id = newToastId();
      setToasts((list) => [...list, { id, type, message }]);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        dismissToast(id);
      }, TOAST_LIFETIME_MS);
      timers.current.add(timer);
      return id;
    },
    [dismissToast],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { toasts, addToast, dismissToast };
}

export function Toast({ toast, index, onDismiss }) {
  const Icon = toastIcons[toast.type] ?? Info;
  return (
    <div className={`toast toast-${toast.type}`} role="status" data-index={index}>
      <Icon size={16} className="toast-icon" aria-hidden="true" />
      <span className="toast-message">{toast.message}</span>
      <button className="toast-close" aria-label="Dismiss" onClick={() => onDismiss(toast.id)}>
        <X size={14} />
      </button>
    </div>
  );
}

// Drawn beside the application rather than inside it, so that a toast stays readable and
// dismissable while an open dialog makes the application inert. A list for the focus keeper:
// a toast closed by keyboard hands the focus to the next one.
export function ToastContainer({ toasts, onDismiss }) {
  if (toasts.length === 0) return null;
  return createPortal(
    <div className="toast-container" data-focus-list="toasts">
      {toasts.map((toast, index) => (
        <Toast key={toast.id} toast={toast} index={index} onDismiss={onDismiss} />
      ))}
    </div>,
    document.body,
  );
}
