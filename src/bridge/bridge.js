// Page side of the host bridge. Injected by the host at the start of every document
// of the app's own origin, before any page script runs.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.nvtBridge;
  // The host answers with the result as JSON text, or rejects with an Error carrying
  // the error text; pages get the parsed result or the bare text.
  const call = (message) =>
    channel.postMessage(message).then(
      (json) => JSON.parse(json),
      (error) => {
        throw error instanceof Error ? error.message : String(error);
      },
    );

  const bridge = Object.freeze({
    runCommand: (command, args) => call({ op: 'command', command, args: args ?? {} }),
    openLink: (url) => call({ op: 'open', url }).then(() => undefined),
  });
  Object.defineProperty(window, '__hostBridge', { value: bridge, enumerable: false, configurable: false, writable: false });
})();
