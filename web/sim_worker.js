// The simulator's worker: loads the WebAssembly module (the notebook with the real driver, command
// library and control center) and keeps its notebook running between the page's requests, away
// from the page's own thread. The control center's threads are further workers that the module
// starts from here.
//
// Requests: {op: 'run', text, fresh} runs what the session added (or all of it, see
// live_session.h; fresh: all of it on a new notebook);
// {op: 'append', added} runs the lines added since the last run;
// 'reset'; 'picture' {from, to}; 'summary'; 'check' {lines}; 'art' {resource, cursor}.
'use strict';

importScripts('zyrweb.js');

let module = null;
const ready = createZyrModule({
  // The module's thread workers load the module's script by this address; inside a worker the
  // module cannot find its own script address by itself.
  mainScriptUrlOrBlob: new URL('zyrweb.js', self.location.href).href,
  print: () => {},
  printErr: (text) => self.postMessage({kind: 'log', text}),
}).then((loaded) => {
  module = loaded;
  const models = module.UTF8ToString(module._ZyrWebModels());
  self.postMessage({kind: 'ready', models});
  return loaded;
}, (error) => {
  self.postMessage({kind: 'fatal', text: String(error)});
});

// A text handed to the module on its heap (a long session does not fit on its stack).
function WithText(text, call) {
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  try {
    module.stringToUTF8(text, pointer, size);
    return module.UTF8ToString(call(pointer));
  } finally {
    module._free(pointer);
  }
}

function Handle(request) {
  switch (request.op) {
  case 'run':
    if (request.fresh) {
      module._ZyrWebReset(); // a new session starts from power-on, even with the same lines
    }
    return WithText(request.text, module._ZyrWebRun);
  case 'append':
    return WithText(request.added, module._ZyrWebRunAdded);
  case 'reset':
    module._ZyrWebReset();
    return '';
  case 'picture':
    return module.UTF8ToString(module._ZyrWebSvg(request.from ?? -1, request.to ?? -1));
  case 'summary':
    return module.UTF8ToString(module._ZyrWebSummary());
  case 'check':
    return WithText(request.lines, module._ZyrWebCheck);
  case 'art':
    return module.UTF8ToString(module._ZyrWebArt(request.resource, request.cursor ? 1 : 0));
  default:
    throw new Error(`unknown request ${request.op}`);
  }
}

self.onmessage = async (message) => {
  const request = message.data;
  if (!(await ready)) {
    return;
  }
  const started = performance.now();
  let result;
  try {
    result = Handle(request);
  } catch (error) {
    self.postMessage({kind: 'result', id: request.id, failed: String(error)});
    return;
  }
  self.postMessage({kind: 'result', id: request.id, result, workMs: performance.now() - started});
};
