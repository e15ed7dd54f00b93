// The page's only door to the back end. Commands are POSTed to our own origin under
// /ipc/<name> with the JSON arguments as the body; the answer is the JSON value, with the
// HTTP status telling success from error. If that road fails, the web view's script-message
// handler carries the same request. Events arrive through the dispatcher installed here.

const COMMAND_PATH = '/ipc/';
const DISPATCHER = '__VELTRANE_IPC__';

const listeners = new Map(); // id -> { event, handler }
let nextListenerId = 1;

function errorText(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function parseReply(text) {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

async function invokeByMessage(name, args, cause) {
  const handler = globalThis.window?.webkit?.messageHandlers?.veltrane;
  if (!handler) throw errorText(cause instanceof Error ? cause.message : cause);
  const reply = await handler.postMessage({ name, args });
  if (reply && reply.ok) return reply.value;
  throw errorText(reply ? reply.value : 'no reply');
}

// Calls a command; resolves with its result (null for none) or rejects with its error text.
export async function invoke(name, args = {}) {
  const body = JSON.stringify(args ?? {});
  let response;
  try {
    response = await fetch(COMMAND_PATH + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body,
    });
  } catch (cause) {
    return invokeByMessage(name, args ?? {}, cause);
  }
  const value = parseReply(await response.text());
  if (response.ok) return value;
  throw errorText(value);
}

function installDispatcher() {
  if (window[DISPATCHER]) return;
  window[DISPATCHER] = {
    dispatch(event, payload) {
      for (const [id, listener] of [...listeners]) {
        if (listener.event !== event) continue;
        try {
          listener.handler({ event, id, payload });
        } catch (err) {
          console.error(err);
        }
      }
    },
  };
}

// Calls handler({ event, id, payload }) for every event of that name; resolves with a
// function that stops it.
export async function listen(event, handler) {
  installDispatcher();
  const id = nextListenerId++;
  listeners.set(id, { event, handler });
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (err) {
    listeners.delete(id);
    throw err;
  }
  return async () => {
    if (!listeners.delete(id)) return;
    try {
      await invoke('plugin:event|unlisten', { event, eventId: id });
    } catch (err) {
      console.error(err);
    }
  };
}

installDispatcher();
