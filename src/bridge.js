// The page's only door to the back end. Commands are POSTed to our own origin under
// /ipc/<name> with the JSON arguments as the body; the answer is the JSON value, with the
// HTTP status telling success from error. If that road does not work at all, the web view's
// script-message handler carries the requests instead. Events arrive through the dispatcher
// installed here.

const COMMAND_PATH = '/ipc/';
const DISPATCHER = '__VELTRANE_IPC__';

// The commands that change files or stored records (the back end's `lib::changes_files`).
// A failed request cannot tell whether it reached the back end (a reload aborts a running
// command's request too), so none of these is ever sent a second time.
export const CHANGES_FILES = new Set([
  'init_vault',
  'vault_move',
  'vault_purge',
  'vault_purge_all',
  'vault_restore',
  'vault_delete_permanently',
  'archive_project',
  'record_health_snapshot',
  'record_storage_snapshot',
  'record_clean_action',
]);

// Which road carries the commands: unknown until one answers. Once the request road has
// answered it works, and a later failure there is a request cut off, not a road missing;
// once the script-message road had to stand in, it carries every command from then on.
let road = 'unknown'; // 'unknown' | 'request' | 'message'

const listeners = new Map(); // id -> { event, handler }
let nextListenerId = 1;

function errorText(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// Vault ids are signed 64-bit integers, and a JavaScript number holds integers exactly only
// up to 2^53. So an integer under the key "id" past that range is read as a BigInt, and a
// BigInt argument is written back as its exact digits: "Delete Now" on one row must never
// reach its neighbour. Everything else is plain JSON.

// A whole JSON string token (escapes included), so that nothing inside a string is ever
// taken for a key; then the integer that may follow the key "id".
const STRING_TOKEN = /"[^"\\]*(?:\\.[^"\\]*)*"/g;
const ID_INTEGER = /\s*:\s*(-?\d+)(?![\d.eE])/y;

export function parseJson(text) {
  const quoted = new Set();
  let out = '';
  let copied = 0;
  if (text.includes('"id"')) {
    STRING_TOKEN.lastIndex = 0;
    for (let token; (token = STRING_TOKEN.exec(text)); ) {
      if (token[0] !== '"id"') continue;
      ID_INTEGER.lastIndex = STRING_TOKEN.lastIndex;
      const value = ID_INTEGER.exec(text);
      if (!value || Number.isSafeInteger(Number(value[1]))) continue;
      const end = ID_INTEGER.lastIndex;
      out += `${text.slice(copied, end - value[1].length)}"${value[1]}"`;
      copied = end;
      quoted.add(value[1]);
      STRING_TOKEN.lastIndex = end;
    }
  }
  if (quoted.size === 0) return JSON.parse(text);
  out += text.slice(copied);
  return JSON.parse(out, (key, value) =>
    key === 'id' && typeof value === 'string' && quoted.has(value) ? BigInt(value) : value,
  );
}

// The arguments as JSON text, BigInts as their digits. An id that is a number past 2^53 has
// already lost its exact value on the way here, so it is refused rather than sent.
export function argumentsJson(args) {
  const marker = '\u0000bigint:';
  let big = false;
  const text = JSON.stringify(args ?? {}, (key, value) => {
    if (typeof value === 'bigint') {
      big = true;
      return marker + value.toString();
    }
    if (key === 'id' && Number.isInteger(value) && !Number.isSafeInteger(value)) {
      throw `The id ${value} cannot be sent exactly`;
    }
    return value;
  });
  return { text: big ? text.replace(/"\\u0000bigint:(-?\d+)"/g, '$1') : text, big };
}

function parseReply(text) {
  if (!text) return null;
  try {
    return parseJson(text);
  } catch {
    return text;
  }
}

const messageHandler = () => globalThis.window?.webkit?.messageHandlers?.veltrane;

// The script-message transport. A JSON value cannot carry a BigInt, so arguments that hold
// one travel as their JSON text under `body`; a reply may likewise come as JSON text.
async function invokeByMessage(name, args, body) {
  let reply;
  try {
    reply = await messageHandler().postMessage(body.big ? { name, body: body.text } : { name, args });
  } catch (cause) {
    throw errorText(cause instanceof Error ? cause.message : cause);
  }
  road = 'message';
  const value = reply && typeof reply.json === 'string' ? parseReply(reply.json) : reply?.value;
  if (reply && reply.ok) return value;
  throw errorText(reply ? value : 'no reply');
}

// Calls a command; resolves with its result (null for none) or rejects with its error text.
// Each call is sent once, by one road.
export async function invoke(name, args = {}) {
  const body = argumentsJson(args);
  if (road === 'message' && messageHandler()) return invokeByMessage(name, args ?? {}, body);
  let response;
  try {
    response = await fetch(COMMAND_PATH + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body.text,
    });
  } catch (cause) {
    // Only a read may go again, and only while the request road has never answered.
    if (road === 'unknown' && !CHANGES_FILES.has(name) && messageHandler()) {
      return invokeByMessage(name, args ?? {}, body);
    }
    throw errorText(cause instanceof Error || cause instanceof DOMException ? cause.message : cause);
  }
  road = 'request';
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
