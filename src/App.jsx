import { useEffect, useState } from 'react';
import { HardDrive } from 'lucide-react';
import { invoke, listen } from './bridge.js';

export const TAG_LINE = 'Inspect Before You Clean';

// The first screen until the real views arrive: the product, the answer of one command,
// and the scan that the status item's "Quick Scan" asks for.
export default function App() {
  const [reply, setReply] = useState({ state: 'pending', text: 'Loading…' });
  const [scan, setScan] = useState('');

  useEffect(() => {
    let live = true;
    invoke('vault_list').then(
      (items) => live && setReply({ state: 'ok', text: `Recovery Vault: ${items.length} item(s)` }),
      (err) => live && setReply({ state: 'error', text: String(err) }),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const stop = listen('trigger-scan', () => {
      setScan('Scanning…');
      invoke('scan_storage').then(
        (result) => setScan(`Scan finished: ${result.items.length} item(s)`),
        (err) => {
          console.error(err);
          setScan(String(err));
        },
      );
    }).catch((err) => {
      console.error(err);
      return () => {};
    });
    return () => {
      stop.then((unlisten) => unlisten());
    };
  }, []);

  return (
    <main className="app">
      <h1 className="brand">
        <HardDrive aria-hidden="true" /> Veltrane
      </h1>
      <p className="tag-line">{TAG_LINE}</p>
      <p className="reply" data-reply={reply.state}>
        {reply.text}
      </p>
      {scan && <p className="scan-status">{scan}</p>}
    </main>
  );
}
