// The simulator's worker: loads the WebAssembly module (the notebook with the real driver, command
// library and control center) and runs each session the page sends, away from the page's own
// thread, so that the page keeps answering while a long session runs. The control center's threads
// are further workers that the module starts from here.
'use strict';

importScripts('zyrweb.js');

let run = null;
let svg = null;
const ready = createZyrModule({
  // The module's thread workers load the module's script by this address; inside a worker the
  // module cannot find its own script address by itself.
  mainScriptUrlOrBlob: new URL('zyrweb.js', self.location.href).href,
  print: () => {},
  printErr: (text) => self.postMessage({kind: 'log', text}),
}).then((module) => {
  run = module.cwrap('ZyrWebRun', 'number', ['string']);
  svg = module.cwrap('ZyrWebSvg', 'number', ['number', 'number']);
  const models = module.UTF8ToString(module.ccall('ZyrWebModels', 'number', [], []));
  self.postMessage({kind: 'ready', models});
  return module;
}, (error) => {
  self.postMessage({kind: 'fatal', text: String(error)});
});

self.onmessage = async (message) => {
  const request = message.data;
  const module = await ready;
  if (!module) {
    return;
  }
  const started = performance.now();
  let result;
  try {
    result = module.UTF8ToString(run(request.text));
  } catch (error) {
    self.postMessage({kind: 'result', id: request.id, failed: String(error)});
    return;
  }
  const runMs = performance.now() - started;
  let picture = '';
  if (request.picture) {
    picture = module.UTF8ToString(svg(request.from ?? -1, request.to ?? -1));
  }
  self.postMessage({kind: 'result', id: request.id, result, runMs, picture});
};
