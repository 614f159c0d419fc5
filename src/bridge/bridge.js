// Page side of the host bridge. Injected by the host at the start of every document
// of the app's own origin, before any page script runs.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.nvtBridge;
  // The host's bound on a message, in string units, and its refusal: a message that
  // could never be taken in is not sent at all.
  const MAX_MESSAGE = 16 * 1024 * 1024;
  const TOO_LARGE = 'message too large';
  // Messages travel as JSON text, whose length the host checks before reading it. The
  // host answers with the result as JSON text, or rejects with an Error carrying the
  // error text; pages get the parsed result or the bare text.
  const call = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch {
      return Promise.reject('invalid bridge message');
    }
    if (text.length > MAX_MESSAGE) return Promise.reject(TOO_LARGE);
    return channel.postMessage(text).then(
      (json) => JSON.parse(json),
      (error) => {
        throw error instanceof Error ? error.message : String(error);
      },
    );
  };

  const bridge = Object.freeze({
    runCommand: (command, args) => call({ op: 'command', command, args: args ?? {} }),
    openLink: (url) => call({ op: 'open', url }).then(() => undefined),
  });
  Object.defineProperty(window, '__hostBridge', { value: bridge, enumerable: false, configurable: false, writable: false });
})();
