// The playground page: the pad drawing takes fingers from the pointer, every change becomes a line
// of the session's scenario, and the simulator's worker feeds the new lines to a notebook that
// keeps running (the real driver, command library and control center). The worker answers with
// what is new on the timeline, which the live view adds to what it shows.
import {DefaultHeader, Expectations, ModelText, Session} from './session.js';
import {ActionWords, EventWords} from './words.js';

const $ = (id) => document.getElementById(id);
const kSvgNs = 'http://www.w3.org/2000/svg';
const kKeepKey = 'zyr-playground-session';

// The module's threads need shared memory, which the browser grants only to a cross-origin
// isolated page; without the server's headers a service worker supplies them (isolation_sw.js).
async function EnsureIsolation() {
  if (self.crossOriginIsolated) {
    sessionStorage.removeItem('zyr-isolation-reload');
    return true;
  }
  if (!('serviceWorker' in navigator) || !window.isSecureContext) {
    return false;
  }
  await navigator.serviceWorker.register('isolation_sw.js');
  await navigator.serviceWorker.ready;
  if (sessionStorage.getItem('zyr-isolation-reload') === null) {
    sessionStorage.setItem('zyr-isolation-reload', '1');
    location.reload();
    await new Promise(() => {}); // the page goes away
  }
  return false;
}

// ---- Time: the browser's clock, or one a test moves by hand ------------------------------------

const clock = {
  manual: false,
  t: 0,
  now() {
    return this.manual ? this.t : performance.now();
  },
  // When an input happened: its own time stamp (on the clock performance.now() reads), not the
  // moment the page came round to handle it.
  of(event) {
    return this.manual || !event || !(event.timeStamp > 0) ? this.now() : event.timeStamp;
  },
};

// While a finger rests, a button is held or the driver may still act on the last input, the view
// follows the clock this often.
const kTickMs = 100;
const kSettleMs = 2000;
// Ticks stay this far behind the clock, so that an input the page handles a little late still
// lands at its own time.
const kTickLagMs = 25;
// While a finger is down, a run takes the lines of this long (ms) at most: a run per pointer event
// would keep the simulator's worker busy for nothing the view could show.
const kRunEveryMs = 40;
// The picture is drawn at most this often, and only once the input has paused this long.
const kPictureEveryMs = 3000;
const kPicturePauseMs = 1500;
// What the picture shows unless the whole session is asked for (virtual milliseconds).
const kPictureSpanMs = 20000;
// Lines of each live list kept on the page.
const kListLimit = 250;
// The session is kept once the input has paused this long (ms).
const kKeepPauseMs = 2000;
// Scroll steps this close (virtual ms) belong to one scroll.
const kScrollGapMs = 600;
// A button event this soon after a gesture (virtual ms) belongs to it.
const kButtonAfterGestureMs = 500;
// Screen pixels per mickey: the 320-pixel screen stands for a 1280-pixel desktop.
const kGain = 0.25;

// ---- The simulator's worker ---------------------------------------------------------------------

// One worker holds one notebook (the module's kernel stand-in and command library are
// process-wide), so a notebook ready for a new session is a worker of its own.
class SimWorker {
  constructor() {
    this.worker = null;
    this.nextId = 1;
    this.waiting = new Map();
  }

  // The model codes the module knows, once it is loaded.
  start() {
    return new Promise((resolve, reject) => {
      this.worker = new Worker('sim_worker.js');
      this.worker.onmessage = (message) => {
        const data = message.data;
        if (data.kind === 'ready') {
          resolve(data.models.split(',').map((s) => parseInt(s.trim(), 16)));
        } else if (data.kind === 'fatal') {
          reject(new Error(data.text));
        } else if (data.kind === 'log') {
          console.warn('simulator:', data.text);
        } else if (data.kind === 'result') {
          const done = this.waiting.get(data.id);
          this.waiting.delete(data.id);
          done(data);
        }
      };
      this.worker.onerror = (event) => reject(new Error(event.message || 'the simulator worker failed'));
    });
  }

  call(op, payload = {}) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({id, op, ...payload});
    });
  }

  // Ends the worker with its notebook and threads; calls still waiting fail.
  end() {
    this.worker.terminate();
    for (const done of this.waiting.values()) {
      done({failed: 'the notebook was replaced', ended: true});
    }
    this.waiting.clear();
  }
}

// The live notebook, and spare ones: a worker per model that has run a new session's lines up to
// the power-on in the background, so that Reset or a change of model takes one over instead of
// powering a notebook on. At most kSpareModels are kept: the model in use and the one used before
// it (each is a module with its threads).
const kSpareModels = 2;
// A spare is prepared once the input has paused this long (ms): it must not slow a stroke down.
const kSparePauseMs = 1000;

const sim = {
  live: null,
  spares: new Map(), // model -> {worker, text, answer (a promise of the power-on's answer)}
  preparing: false,
  timer: null,
  call(op, payload = {}) {
    return this.live.call(op, payload);
  },
};

// A spare notebook that has run exactly `session`'s text, taken over as the live one: the promise of
// its answer, or null when there is none.
function TakeSpare(session) {
  const spare = sim.spares.get(session.model);
  if (!spare || spare.text !== session.text()) {
    return null;
  }
  sim.spares.delete(session.model);
  const old = sim.live;
  sim.live = spare.worker;
  old.end();
  state.sparesUsed += 1;
  PrepareSpares();
  return spare.answer;
}

function PrepareSpares() {
  if (sim.timer !== null) {
    return;
  }
  sim.timer = setTimeout(function Prepare() {
    sim.timer = null;
    if (sim.preparing || state.touching || performance.now() - state.lastInputAt < kSparePauseMs) {
      sim.timer = setTimeout(Prepare, kSparePauseMs);
      return;
    }
    const wanted = [...new Set([state.model, ...state.modelsUsed])].slice(0, kSpareModels);
    for (const [model, spare] of sim.spares) {
      if (!wanted.includes(model)) {
        spare.worker.end();
        sim.spares.delete(model);
      }
    }
    const model = wanted.find((m) => !sim.spares.has(m));
    if (model === undefined) {
      return;
    }
    // The spare is usable at once: a session that takes it over waits for its power-on.
    const worker = new SimWorker();
    const text = new Session(model).text();
    const started = performance.now();
    sim.preparing = true;
    const answer = worker.start().then(() => worker.call('run', {text, fresh: true}), (error) => ({failed: String(error)}));
    sim.spares.set(model, {worker, text, answer});
    answer.then((done) => {
      sim.preparing = false;
      if (done.failed) {
        // No spare then: Reset powers the live notebook on anew, as it does without one.
        if (sim.spares.get(model) && sim.spares.get(model).worker === worker) {
          sim.spares.delete(model);
        }
        if (sim.live !== worker) {
          worker.end();
        }
        return;
      }
      state.spareMs.push(performance.now() - started);
      PrepareSpares();
    });
  }, kSparePauseMs);
}

// ---- State ----------------------------------------------------------------------------------------

const state = {
  model: 0x70,
  models: [],
  session: null,
  sessionStart: 0,
  good: null, // the session's lines as of the last run that parsed
  loaded: false, // the session began with a file's lines
  geometry: null,
  powerOnEndMs: -1,
  virtualMs: 0,
  contacts: new Map(), // pointerId -> {x, y, inside} in pad units
  mouseId: null, // the pointer that drags a one, two or three finger group
  spread: 1,
  touching: false,
  buttons: {left: false, right: false},
  lastInput: -1e9, // clock time of the last input
  inFlight: false,
  pending: false,
  runTimer: null, // a run put off while a finger moves
  lastRunAt: -1e9, // performance.now() when the last run began
  // What the simulator has run: the session, and how many of its lines (the header not counted).
  ran: {session: null, lines: 0},
  idleWaiters: [],
  registry: new Map(),
  failure: '',
  answers: 0,
  replays: 0,
  workMs: 0,
  entryTotal: 0,
  view: null,
  picture: {timer: null, drawnAt: -1e9, drawnEntries: -1, busy: false},
  // Measurements for the timing script: end of each stroke to the view showing it, and strokes.
  marks: [],
  latencies: [],
  strokes: [],
  strokeStart: null,
  longTasks: [],
  startMark: null, // when the session began, until the view shows its first run
  starts: [], // from starting a session (Reset, a model) to the view showing it: {ms, spare}
  lastInputAt: -1e9, // performance.now() of the last input
  modelsUsed: [], // the models used before, the latest first
  sparesUsed: 0,
  spareMs: [], // how long each spare took to get ready
  longFrames: [], // frames over 50 ms: {start, duration, blocking, render, layout, scripts}
  slow: [], // the page's own work that took long: {what, start, ms}
  work: [], // {stroke, ms}: the simulator's time per run, with the number of strokes drawn so far
};

function VirtualNow() {
  return clock.now() - state.sessionStart;
}

function VirtualOf(event) {
  return clock.of(event) - state.sessionStart;
}

function Message(text, good = false) {
  $('message').textContent = text;
  $('message').classList.toggle('good', good);
}

// Runs what the session added. One run at a time: changes made meanwhile go with the next one, so
// the page keeps up however long a run takes.
function RequestRun() {
  if (state.runTimer !== null && !state.touching) {
    clearTimeout(state.runTimer); // the stroke ended: its end runs at once
    state.runTimer = null;
  }
  if (state.inFlight || state.runTimer !== null) {
    state.pending = true;
    return;
  }
  // While a finger moves, the lines of a few pointer events go in one run.
  const since = performance.now() - state.lastRunAt;
  if (state.touching && since < kRunEveryMs) {
    state.pending = true;
    state.runTimer = setTimeout(() => {
      state.runTimer = null;
      RequestRun();
    }, kRunEveryMs - since);
    return;
  }
  state.lastRunAt = performance.now();
  state.inFlight = true;
  state.pending = false;
  const session = state.session;
  let sent = session.snapshot();
  // The lines added since the simulator's last run, or the whole session when it runs another: on
  // a spare notebook that has run it already, if there is one.
  const going = state.ran.session === session && state.ran.lines <= sent.lines.length;
  const spare = going || state.ran.session === session ? null : TakeSpare(session);
  let call;
  if (spare) {
    call = spare;
    sent = {lines: [], last: 0, fingers: 0};
    if (state.startMark && state.startMark.session === session) {
      state.startMark.spare = true;
    }
  } else {
    const request = going ? ['append', {added: session.textFrom(state.ran.lines)}] :
      ['run', {text: session.text(), fresh: state.ran.session !== session}];
    call = sim.call(...request);
  }
  call.then((answer) => {
    state.inFlight = false;
    if (!answer.failed) {
      answer.parsed = JSON.parse(answer.result);
      if (answer.parsed.errors.length === 0) {
        state.ran = {session, lines: sent.lines.length};
      }
    }
    if (session === state.session) {
      Show(answer, sent);
    }
    // Lines the session got before the run began (a spare notebook ran only its start) go next.
    if (state.pending || (session === state.session && state.ran.session === session &&
        state.ran.lines < session.lines.length)) {
      RequestRun();
    } else {
      const waiters = state.idleWaiters;
      state.idleWaiters = [];
      if (waiters.length > 0) {
        FlushView(); // whoever waits for the page to be idle reads the view next
      }
      waiters.forEach((resolve) => resolve());
      SchedulePicture();
    }
  });
}

function Idle() {
  if (!state.inFlight && !state.pending && state.runTimer === null) {
    return Promise.resolve();
  }
  return new Promise((resolve) => state.idleWaiters.push(resolve));
}

// The view follows the clock while something may still happen.
function Tick() {
  if (clock.manual || !state.session) {
    return;
  }
  const now = clock.now();
  const active = state.touching || state.buttons.left || state.buttons.right || now - state.lastInput < kSettleMs;
  if (!active) {
    return;
  }
  const before = state.session.lines.length;
  state.session.advanceTo(now - kTickLagMs - state.sessionStart);
  if (state.session.lines.length !== before) {
    RequestRun();
  }
}

function Input() {
  state.lastInput = clock.now();
  state.lastInputAt = performance.now();
  KeepSoon();
}

// ---- Sessions -----------------------------------------------------------------------------------

function StartSession(session, loaded = false) {
  state.session = session;
  state.startMark = {stamp: performance.now(), session};
  state.sessionStart = clock.now();
  state.good = session.snapshot();
  state.loaded = loaded;
  state.powerOnEndMs = loaded ? 0 : -1;
  state.contacts.clear();
  state.mouseId = null;
  state.touching = false;
  state.buttons = {left: false, right: false};
  state.marks = [];
  for (const b of document.querySelectorAll('.pad-button')) {
    b.classList.remove('down');
  }
  ClearView();
  DrawFingers();
  Message('');
  RequestRun();
  KeepSoon();
}

function NewSession() {
  StartSession(new Session(state.model));
}

// The session survives a reload of the page.
// Written when the page is idle and no finger touches, at most every few seconds: a long session
// is a long text.
let keepTimer = null;
function KeepSoon() {
  if (keepTimer !== null) {
    return;
  }
  keepTimer = setTimeout(function Keep() {
    if (state.touching || clock.now() - state.lastInput < kKeepPauseMs) {
      keepTimer = setTimeout(Keep, kKeepPauseMs);
      return;
    }
    const write = () => {
      if (state.touching || clock.now() - state.lastInput < kKeepPauseMs) {
        keepTimer = setTimeout(Keep, kKeepPauseMs); // the user came back meanwhile
        return;
      }
      keepTimer = null;
      KeepNow();
    };
    if (self.requestIdleCallback) {
      requestIdleCallback(write, {timeout: 5000});
    } else {
      write();
    }
  }, kKeepPauseMs);
}

function KeepNow() {
  try {
    localStorage.setItem(kKeepKey, JSON.stringify(state.session));
  } catch (error) {
    console.warn('the session could not be kept:', error);
  }
}

function KeptSession() {
  try {
    const kept = Session.fromJSON(JSON.parse(localStorage.getItem(kKeepKey) || 'null'));
    const fresh = kept && kept.lines.length === 0 && kept.base.join('\n') === DefaultHeader(kept.model).join('\n');
    return kept && !fresh ? kept : null;
  } catch {
    return null;
  }
}

function UseModel(model) {
  state.model = model;
  state.geometry = null;
  if (state.models.includes(model)) {
    $('model').value = String(model);
  }
  DrawPad();
}

function OpenText(text, name) {
  const {session, model, expectations} = Session.fromText(text, state.model);
  if (model !== null) {
    UseModel(model);
  }
  StartSession(session, true);
  Message(`${name}: ${session.base.length} line(s) replayed` +
    (expectations ? `; its ${expectations} expectation(s) are left out (Save writes new ones)` : ''), true);
}

// ---- Pad geometry and drawing -----------------------------------------------------------------

const kPadArea = {x: 10, y: 10, w: 460, h: 310};

// The pad's extent in its own units: the size the driver read from the pad, or else the frame
// its edge zones imply, or else the picture writer's nominal pad.
function PadExtent() {
  const g = state.geometry;
  if (!g) {
    return {maxX: 1280, maxY: 900, how: 'nominal'};
  }
  const [left, right, top, bottom] = g.edgeZones;
  const maxX = g.padMaxX > 0 ? g.padMaxX : right > 0 ? right + left : g.edgeScrollX[0] > 0 ? g.edgeScrollX[0] + 32 : 1280;
  const maxY = g.padMaxY > 0 ? g.padMaxY : top > 0 ? top + bottom : 900;
  return {maxX, maxY, how: g.padMaxX > 0 ? 'read from the pad' : 'from the driver\'s zones'};
}

function PadBox() {
  const {maxX, maxY} = PadExtent();
  const scale = Math.min(kPadArea.w / maxX, kPadArea.h / maxY);
  return {x: kPadArea.x, y: kPadArea.y, w: maxX * scale, h: maxY * scale, maxX, maxY};
}

function SvgElement(name, attributes, parent) {
  const element = document.createElementNS(kSvgNs, name);
  for (const [k, v] of Object.entries(attributes)) {
    element.setAttribute(k, v);
  }
  parent.appendChild(element);
  return element;
}

function DrawPad() {
  const svg = $('pad');
  svg.replaceChildren();
  const box = PadBox();
  const g = state.geometry;
  const X = (x) => box.x + (x / box.maxX) * box.w;
  const Y = (y) => box.y + box.h - (y / box.maxY) * box.h;
  SvgElement('rect', {x: box.x, y: box.y, width: box.w, height: box.h, rx: 8, fill: '#f4f4f4', stroke: '#444'}, svg);
  const notes = [];
  if (g && g.edgeScrollCapable) {
    const right = g.edgeScrollX[Math.min(4, g.edgeScrollArea[0])];
    const bottom = g.edgeScrollY[Math.min(4, g.edgeScrollArea[1])];
    SvgElement('rect', {x: X(right), y: box.y, width: Math.max(0, box.x + box.w - X(right)), height: box.h,
      fill: '#4a90d9', opacity: 0.18, class: 'edge-scroll'}, svg);
    SvgElement('rect', {x: box.x, y: Y(bottom), width: box.w, height: Math.max(0, box.y + box.h - Y(bottom)),
      fill: '#4a90d9', opacity: 0.18, class: 'edge-scroll'}, svg);
    notes.push('blue: edge-scroll strips');
  }
  if (g && g.edgeMotionCapable && g.edgeZones[1] > g.edgeZones[0] && g.edgeZones[2] > g.edgeZones[3]) {
    const [left, right, top, bottom] = g.edgeZones;
    SvgElement('rect', {x: X(left), y: Y(top), width: X(right) - X(left), height: Y(bottom) - Y(top), fill: 'none',
      stroke: '#d07020', 'stroke-dasharray': '6 4', class: 'edge-motion'}, svg);
    notes.push('dashed: edge-motion frame');
  }
  SvgElement('g', {id: 'fingers'}, svg);
  const extent = PadExtent();
  $('pad-size').textContent = `${ModelText(state.model)}: ${extent.maxX} x ${extent.maxY} units (${extent.how})` +
    (notes.length ? '; ' + notes.join(', ') : '');
  DrawFingers();
}

// The fingers on the pad drawing: three circles kept, moved and shown as the fingers are.
function DrawFingers() {
  const group = $('fingers');
  if (!group) {
    return;
  }
  while (group.childElementCount < 3) {
    SvgElement('circle', {r: 11, fill: '#1f77b4', opacity: 0.7, visibility: 'hidden'}, group);
  }
  const points = state.touching ? CurrentPoints() : [];
  const box = PadBox();
  [...group.children].forEach((circle, i) => {
    const p = points[i];
    circle.setAttribute('visibility', p ? 'visible' : 'hidden');
    if (p) {
      circle.setAttribute('cx', box.x + (p.x / box.maxX) * box.w);
      circle.setAttribute('cy', box.y + box.h - (p.y / box.maxY) * box.h);
    }
  });
}

// ---- Fingers from the pointer -------------------------------------------------------------------

// Pad units of a pointer event, and whether it is on the pad.
function PadPoint(event) {
  const svg = $('pad');
  const rect = svg.getBoundingClientRect();
  const px = ((event.clientX - rect.left) * 480) / rect.width;
  const py = ((event.clientY - rect.top) * 330) / rect.height;
  const box = PadBox();
  const inside = px >= box.x && px <= box.x + box.w && py >= box.y && py <= box.y + box.h;
  return {x: ((px - box.x) / box.w) * box.maxX, y: (1 - (py - box.y) / box.h) * box.maxY, inside};
}

// The fingers on the pad: a dragged pointer fans out into two or three fingers side by side; real
// touches count one each, at most three (the pad reports no more).
function CurrentPoints() {
  const {maxX, maxY} = PadBox();
  const clampX = (x) => Math.min(maxX, Math.max(0, x));
  if (state.mouseId !== null) {
    const c = state.contacts.get(state.mouseId);
    if (!c || !c.inside) {
      return [];
    }
    const gap = maxX * 0.08;
    const offsets = state.spread === 1 ? [0] : state.spread === 2 ? [-gap / 2, gap / 2] : [-gap, 0, gap];
    return offsets.map((d) => ({x: clampX(c.x + d), y: Math.min(maxY, Math.max(0, c.y))}));
  }
  return [...state.contacts.values()].filter((c) => c.inside).slice(0, 3).map((c) => ({x: c.x, y: c.y}));
}

function Width() {
  return Number($('width').value);
}

function Pressure() {
  return Number($('pressure').value);
}

// After any change of contacts at virtual time `now`: the session gets a touch (the finger set
// changed), a move (same fingers elsewhere) or a lift. True when a line was added.
function Contacts(changedSet, now) {
  const points = CurrentPoints();
  const session = state.session;
  if (points.length === 0) {
    if (!state.touching) {
      return false;
    }
    session.lift(now);
    state.touching = false;
  } else if (!state.touching || changedSet || points.length !== session.fingers) {
    session.touch(now, points, Width(), Pressure());
    state.touching = true;
  } else if (!session.move(now, points)) {
    return false; // no time has passed since the last line; the next event moves on
  }
  return true;
}

function Changed(event) {
  DrawFingers();
  Input();
  RequestRun();
  // A stroke's end: the timing script measures from here to the view showing it.
  if (!state.touching && state.strokeStart !== null) {
    const stamp = clock.manual ? performance.now() : clock.of(event);
    state.strokes.push({start: state.strokeStart, end: stamp});
    state.marks.push({stamp, lines: state.session.lines.length});
    state.strokeStart = null;
  } else if (state.touching && state.strokeStart === null) {
    state.strokeStart = clock.manual ? performance.now() : clock.of(event);
  }
}

function OnPointerDown(event) {
  event.preventDefault();
  const point = PadPoint(event);
  if (!point.inside) {
    return; // a touch beside the pad is no touch
  }
  if (event.pointerType === 'touch') {
    if (state.contacts.size >= 3) {
      Message('the pad reports at most three fingers; this one is left out');
      return;
    }
    state.mouseId = null;
    state.contacts.set(event.pointerId, point);
  } else {
    if (state.mouseId !== null) {
      return;
    }
    state.contacts.clear();
    state.mouseId = event.pointerId;
    state.spread = event.altKey ? 3 : event.shiftKey ? 2 : 1;
    state.contacts.set(event.pointerId, point);
  }
  if ($('pad').setPointerCapture && event.isTrusted) {
    $('pad').setPointerCapture(event.pointerId);
  }
  if (Contacts(true, VirtualOf(event))) {
    Changed(event);
  }
}

function OnPointerMove(event) {
  if (!state.contacts.has(event.pointerId)) {
    return;
  }
  // Every position the browser saw since the last event, each at its own time.
  const coalesced = event.isTrusted && event.getCoalescedEvents ? event.getCoalescedEvents() : [];
  let added = false;
  for (const e of coalesced.length > 0 ? coalesced : [event]) {
    const c = state.contacts.get(event.pointerId);
    if (!c) {
      break;
    }
    const point = PadPoint(e);
    const setChanged = point.inside !== c.inside;
    state.contacts.set(event.pointerId, point);
    added = Contacts(setChanged, VirtualOf(e)) || added;
  }
  if (added) {
    Changed(event);
  } else {
    DrawFingers();
  }
}

function OnPointerUp(event) {
  if (!state.contacts.has(event.pointerId)) {
    return;
  }
  state.contacts.delete(event.pointerId);
  if (state.mouseId === event.pointerId) {
    state.mouseId = null;
  }
  if (Contacts(true, VirtualOf(event))) {
    Changed(event);
  }
}

// ---- Buttons, rocker, sliders, settings ---------------------------------------------------------

function PadButton(which, down, event) {
  if (state.buttons[which] === down) {
    return;
  }
  state.buttons[which] = down;
  $(`btn-${which}`).classList.toggle('down', down);
  state.session.button(VirtualOf(event), which, down);
  Input();
  RequestRun();
}

// The main settings, as the pad key names them; the values shown are the ones the command library
// last wrote.
const kSettings = [
  ['Tap_Enable', 'check', 'tapping'],
  ['Drag_Enable', 'check', 'dragging'],
  ['SC_V_Enable', 'check', 'two-finger scrolling, vertical'],
  ['SC_H_Enable', 'check', 'two-finger scrolling, horizontal'],
  ['SC_STV', 'number', 'scroll divisor'],
  ['EGS_V_Enable', 'check', 'edge scrolling, vertical'],
  ['EGS_H_Enable', 'check', 'edge scrolling, horizontal'],
  ['EGS_V_Area', 'number', 'edge-scroll strip, right (0..4)'],
  ['EGS_H_Area', 'number', 'edge-scroll strip, bottom (0..4)'],
  ['SF_Zoom_Enable', 'check', 'zoom'],
  ['SF_Rotation_Enable', 'check', 'rotate'],
  ['PageUpDown_Enable', 'check', 'three-finger page up and down'],
  ['SM_Enable', 'check', 'edge motion'],
  ['STV_Slider', 'number', 'pointer speed'],
  ['Palm_Slider', 'number', 'palm check'],
];

function BuildSettings() {
  const table = $('settings');
  for (const [name, kind, label] of kSettings) {
    const row = table.insertRow();
    row.insertCell().textContent = label;
    const input = document.createElement('input');
    input.id = `set-${name}`;
    input.dataset.name = name;
    if (kind === 'check') {
      input.type = 'checkbox';
    } else {
      input.type = 'number';
      input.min = '0';
      input.max = '4294967295';
    }
    input.addEventListener('change', (event) => {
      const value = kind === 'check' ? (input.checked ? 1 : 0) : Number(input.value);
      ChangeSetting(name, String(value), event);
    });
    row.insertCell().appendChild(input);
    row.insertCell().textContent = name;
  }
}

function ChangeSetting(name, value, event) {
  state.session.setting(VirtualOf(event), name, value);
  Input();
  RequestRun();
}

function ShowSettings() {
  for (const [name, kind] of kSettings) {
    const input = $(`set-${name}`);
    const value = state.registry.get(name);
    if (value === undefined || document.activeElement === input) {
      continue;
    }
    if (kind === 'check') {
      if (input.checked !== (value !== 0)) {
        input.checked = value !== 0;
      }
    } else if (input.value !== String(value)) {
      input.value = String(value);
    }
  }
}

// ---- The live view --------------------------------------------------------------------------------

const Ms = (t) => `${Number(t).toFixed(1).padStart(9)} ms`;

function ClearView() {
  for (const id of ['events', 'actions', 'reports', 'wire']) {
    $(id).replaceChildren();
  }
  lists.queued.clear();
  lists.changed.clear();
  lists.last.clear();
  state.view = {
    x: 160, y: 100, trail: [[160, 100]], lamps: {L: false, M: false, R: false}, emptyRun: null,
    banner: null, action: null, cursor: 0, tray: null, packets: 0, bannerText: null, perf: '', status: undefined,
  };
  viewWork.marks = [];
  state.registry.clear();
  state.entryTotal = 0;
  $('banner-gesture').textContent = 'Touch the pad';
  $('banner-detail').textContent = 'The last gesture the driver recognised appears here, with what the control center did.';
  $('tray').textContent = 'no tray icon yet';
  $('tray-icon').removeAttribute('src');
  $('cursor').textContent = 'normal pointer';
  $('cursor-icon').removeAttribute('src');
  state.picture.drawnEntries = -1;
  $('picture').replaceChildren(Object.assign(document.createElement('p'), {className: 'empty',
    textContent: 'The timeline picture (as zyrsim run --svg draws it) appears here once the pad has been touched.'}));
  DrawScreen();
}

// The live lists: lines are added to a queue and put on the page with the next view frame (see
// DrawView), so that a burst of answers costs one change of each list, not one per line. A line
// is {t, text, className, title, li}; its text may change until and after it is shown (SetLine).
const lists = {
  queued: new Map(), // list id -> lines not yet on the page (at most kListLimit)
  changed: new Set(), // lines on the page whose text changed
  last: new Map(), // list id -> its newest line
};

function AddLine(id, t, text, className = '') {
  const line = {t, text, className, title: '', li: null};
  let queue = lists.queued.get(id);
  if (!queue) {
    queue = [];
    lists.queued.set(id, queue);
  }
  queue.push(line);
  if (queue.length > 2 * kListLimit) {
    queue.splice(0, queue.length - kListLimit);
  }
  lists.last.set(id, line);
  return line;
}

function SetLine(line, text) {
  line.text = text;
  if (line.li) {
    lists.changed.add(line);
  }
}

function LineElement(line) {
  const li = document.createElement('li');
  if (line.className) {
    li.className = line.className;
  }
  if (line.title) {
    li.title = line.title;
  }
  const time = document.createElement('span');
  time.className = 't';
  time.textContent = Ms(line.t) + '  ';
  li.append(time, line.text);
  line.li = li;
  return li;
}

// Puts the queued lines on the page: every list gets its new lines at once and keeps its newest.
// The lists that grew, to be scrolled to their ends once all of the frame's changes are made.
function DrawLists() {
  for (const line of lists.changed) {
    if (line.li && line.li.isConnected) {
      line.li.lastChild.textContent = line.text;
    }
  }
  lists.changed.clear();
  const grown = [];
  for (const [id, queue] of lists.queued) {
    if (queue.length === 0) {
      continue;
    }
    const list = $(id);
    const fresh = queue.splice(0, queue.length).slice(-kListLimit);
    const fragment = document.createDocumentFragment();
    for (const line of fresh) {
      fragment.appendChild(LineElement(line));
    }
    const extra = list.childElementCount + fresh.length - kListLimit;
    for (let i = 0; i < extra && list.firstElementChild; ++i) {
      list.firstElementChild.remove();
    }
    list.appendChild(fragment);
    grown.push(list);
  }
  return grown;
}

const art = new Map(); // "t230" / "c186" -> Promise of {name, png} or null

function Art(resource, cursor) {
  const key = (cursor ? 'c' : 't') + resource;
  if (!art.has(key)) {
    art.set(key, sim.call('art', {resource, cursor}).then((answer) => {
      if (answer.failed) {
        art.delete(key); // asked again next time (the notebook may have been replaced meanwhile)
        return null;
      }
      return JSON.parse(answer.result);
    }));
  }
  return art.get(key);
}

function ShowPicture(img, label, resource, cursor, fallback) {
  if (!resource) {
    img.removeAttribute('src');
    label.textContent = fallback;
    return;
  }
  label.textContent = `${cursor ? 'cursor' : 'icon'} ${resource}`;
  Art(resource, cursor).then((found) => {
    if (found) {
      img.src = found.png;
      img.title = `${found.name} (${resource})`;
      label.textContent = found.name;
    }
  });
}

// The resource a tray or cursor entry puts in effect ("added 230", "icon 236", "shape 186").
function StateResource(text) {
  const m = /^(?:added|icon|shape) (\d{1,6})$/.exec(text);
  return m ? Number(m[1]) : 0;
}

function Banner(gesture, detail) {
  state.view.bannerText = {gesture, detail};
  viewWork.texts = true;
}

// The view is drawn in animation frames: at once when a stroke ended (or nothing is touching),
// at most every kViewEveryMs while a finger or button is down, however many answers came.
const viewWork = {frame: false, timer: null, lastDrawn: -1e9, screen: false, texts: false, marks: []};
const kViewEveryMs = 200;

function ScheduleView(urgent = false) {
  if (viewWork.frame) {
    return;
  }
  const busy = state.touching || state.buttons.left || state.buttons.right;
  const wait = urgent || !busy ? 0 : kViewEveryMs - (performance.now() - viewWork.lastDrawn);
  if (wait > 0) {
    if (viewWork.timer === null) {
      viewWork.timer = setTimeout(() => {
        viewWork.timer = null;
        ScheduleView(true);
      }, wait);
    }
    return;
  }
  if (viewWork.timer !== null) {
    clearTimeout(viewWork.timer);
    viewWork.timer = null;
  }
  viewWork.frame = true;
  requestAnimationFrame(DrawView);
}

function FlushView() {
  if (viewWork.timer !== null) {
    clearTimeout(viewWork.timer);
    viewWork.timer = null;
  }
  DrawView();
}

function DrawView() {
  viewWork.frame = false;
  viewWork.lastDrawn = performance.now();
  const grown = DrawLists();
  const view = state.view;
  if (viewWork.screen) {
    viewWork.screen = false;
    DrawScreen();
  }
  if (viewWork.texts) {
    viewWork.texts = false;
    if (view.bannerText) {
      const {gesture, detail} = view.bannerText;
      const fresh = $('banner-gesture').textContent !== gesture;
      $('banner-gesture').textContent = gesture;
      $('banner-detail').textContent = detail;
      if (fresh && $('banner-flash').animate) {
        // Only the flash's opacity changes: the compositor animates it without the page's thread.
        $('banner-flash').animate([{opacity: 0.85}, {opacity: 0}], {duration: 600, easing: 'ease-out'});
      }
    }
    SetText($('perf'), view.perf);
    SetText($('status'), view.status);
    ShowSettings();
    if (!$('tab-scenario').hidden) {
      ShowScenario();
    }
  }
  // The lists show their newest lines; scrolled after all writes, so the page is laid out once.
  for (const list of grown) {
    if (!list.closest('.tab') || !list.closest('.tab').hidden) {
      list.scrollTop = 1e9;
    }
  }
  // The strokes whose ends this frame shows.
  const at = performance.now();
  for (const stamp of viewWork.marks.splice(0)) {
    state.latencies.push(at - stamp);
  }
}

function SetText(element, text) {
  if (text !== undefined && element.textContent !== text) {
    element.textContent = text;
  }
}

// The scenario tab grows with the session: new lines are added to what it shows.
const scenarioShown = {session: null, lines: 0, base: 0};
function ShowScenario() {
  const session = state.session;
  const pre = $('scenario');
  if (scenarioShown.session === session && scenarioShown.base === session.base.length &&
      scenarioShown.lines <= session.lines.length && pre.firstChild) {
    if (session.lines.length > scenarioShown.lines) {
      pre.appendChild(document.createTextNode(session.textFrom(scenarioShown.lines)));
    }
  } else {
    pre.textContent = session.text();
  }
  Object.assign(scenarioShown, {session, lines: session.lines.length, base: session.base.length});
}

function OnEvent(e, view) {
  const w = EventWords(e.name);
  if (w.kind === 'scroll') {
    // Scroll steps in one direction close together are one scroll (the driver may end and begin
    // again between steps).
    const b = view.banner;
    if (b && b.kind === 'scroll' && b.axis === w.axis && b.direction === w.direction && e.t - b.t < kScrollGapMs) {
      b.count += 1;
      b.steps += w.step;
      b.t = e.t;
      SetLine(b.line, `${w.axis} scroll ${w.direction}: ${b.count} events, ${b.steps} steps`);
    } else {
      const line = AddLine('events', e.t, `${w.axis} scroll ${w.direction}: 1 event, ${w.step} steps`, 'gesture');
      view.banner = {kind: 'scroll', axis: w.axis, direction: w.direction, count: 1, steps: w.step, line, t: e.t};
      view.action = null;
    }
    view.bannerChanged = true;
    return;
  }
  if (w.kind === 'scroll-end') {
    const b = view.banner;
    if (!(b && b.kind === 'scroll' && e.t - b.t < kScrollGapMs)) {
      AddLine('events', e.t, w.words, 'quiet');
    }
    return;
  }
  // A button event right after a gesture is the gesture's own click: the banner keeps the gesture.
  const gestureJustBefore = view.banner && view.banner.kind === 'gesture' && e.t - view.banner.t < kButtonAfterGestureMs;
  if (w.kind === 'gesture' || (w.kind === 'button' && !gestureJustBefore)) {
    AddLine('events', e.t, w.words, 'gesture').title = e.name;
    view.banner = {kind: w.kind, words: w.words, name: e.name, t: e.t};
    view.action = null;
    view.bannerChanged = true;
    return;
  }
  AddLine('events', e.t, w.words, 'quiet').title = e.name;
}

function OnReport(e, view) {
  const empty = e.dx === 0 && e.dy === 0 && e.buttons.length === 0 && e.wheel === undefined;
  if (empty) {
    if (view.emptyRun && view.emptyRun.line === lists.last.get('reports')) {
      view.emptyRun.count += 1;
    } else {
      view.emptyRun = {count: 1, line: AddLine('reports', e.t, '', 'quiet')};
    }
    SetLine(view.emptyRun.line, view.emptyRun.count === 1 ? 'a report with no motion and no button' :
      `${view.emptyRun.count} reports with no motion and no button`);
  } else {
    AddLine('reports', e.t, e.text);
  }
  // The pointer stays inside the screen, its whole arrow visible.
  view.x = Math.min(309, Math.max(1, view.x + e.dx * kGain));
  view.y = Math.min(185, Math.max(1, view.y + e.dy * kGain));
  view.trail.push([Math.round(view.x * 10) / 10, Math.round(view.y * 10) / 10]);
  if (view.trail.length > 400) {
    view.trail.splice(0, view.trail.length - 400);
  }
  for (const b of e.buttons) {
    const [button, how] = b.split('-');
    if (button in view.lamps) {
      view.lamps[button] = how === 'down';
    }
  }
}

// The screen's pointer, its trail and the button lamps. The elements stay; only their attributes
// change.
function DrawScreen() {
  const view = state.view;
  const screen = $('screen');
  if (!screen.firstChild) {
    SvgElement('polyline', {fill: 'none', stroke: '#8ab', 'stroke-width': 1}, screen);
    SvgElement('image', {width: 16, height: 16, visibility: 'hidden'}, screen);
    SvgElement('path', {fill: 'white', stroke: 'black'}, screen);
  }
  const [trail, image, arrow] = screen.children;
  trail.setAttribute('points', view.trail.length > 1 ? view.trail.map((p) => p.join(',')).join(' ') : '');
  const found = view.cursor ? art.get('c' + view.cursor) : null;
  const shape = found && found.done;
  image.setAttribute('visibility', shape ? 'visible' : 'hidden');
  arrow.setAttribute('visibility', shape ? 'hidden' : 'visible');
  if (shape) {
    image.setAttribute('href', shape.png);
    image.setAttribute('x', view.x - 8);
    image.setAttribute('y', view.y - 8);
  } else {
    arrow.setAttribute('d', `M${view.x},${view.y} l0,14 l4,-4 l6,0 z`);
  }
  for (const [button, on] of Object.entries(view.lamps)) {
    $(`lamp-${button}`).classList.toggle('on', on);
  }
}

function Show(answer, sent) {
  const began = performance.now();
  try {
    ShowAnswer(answer, sent);
  } finally {
    const ms = performance.now() - began;
    if (ms > 16 && state.slow.length < 2000) {
      state.slow.push({what: 'show', start: began, ms});
    }
  }
}

function ShowAnswer(answer, sent) {
  if (answer.failed) {
    state.failure = answer.failed;
    Message(`the simulator stopped: ${answer.failed}`);
    return;
  }
  state.failure = '';
  const result = answer.parsed ?? JSON.parse(answer.result);
  if (result.errors.length > 0) {
    // The newest lines do not parse (a value the pad key does not take, a rocker direction this
    // pad has not): they are dropped and the session goes on from the last good state.
    Message(result.errors.join('; '));
    state.session.restore(state.good);
    scenarioShown.session = null;
    state.touching = state.good.fingers > 0;
    DrawFingers();
    return;
  }
  state.good = sent;
  state.answers += 1;
  state.replays += result.replayed ? 1 : 0;
  state.workMs = answer.workMs;
  if (state.work.length < 20000) {
    state.work.push({stroke: state.strokes.length, ms: answer.workMs});
  }
  state.virtualMs = result.virtualMs;
  state.entryTotal = result.entryTotal;
  state.lastResult = result;
  if (state.powerOnEndMs < 0) {
    state.powerOnEndMs = result.virtualMs;
  }
  const mark = state.startMark;
  if (mark && mark.session === state.session) {
    state.startMark = null;
    requestAnimationFrame(() => state.starts.push({ms: performance.now() - mark.stamp, spare: !!mark.spare}));
  }
  if (result.error || result.faults.length > 0) {
    Message([result.error, ...result.faults].filter(Boolean).join('; '));
  }
  if (JSON.stringify(result.geometry) !== JSON.stringify(state.geometry)) {
    state.geometry = result.geometry;
    DrawPad();
  }
  const view = state.view;
  view.bannerChanged = false;
  let moved = false;
  for (const e of result.entries) {
    switch (e.kind) {
    case 'event':
      OnEvent(e, view);
      break;
    case 'action': {
      const words = ActionWords(e.code, e.path, e.h, e.v);
      AddLine('actions', e.t, words, 'gesture').title = `action ${e.code} path="${e.path}" h=${e.h} v=${e.v}`;
      view.action = view.action && view.action.words === words ? {words, count: view.action.count + 1} : {words, count: 1};
      view.bannerChanged = true;
      break;
    }
    case 'input':
    case 'menu':
    case 'shell':
      AddLine('actions', e.t, `${e.kind}: ${e.text}`);
      break;
    case 'tray': {
      AddLine('actions', e.t, `tray icon: ${e.text}`, 'quiet');
      view.tray = e.text;
      ShowPicture($('tray-icon'), $('tray'), StateResource(e.text), false, e.text === 'deleted' ? 'no tray icon' : e.text);
      break;
    }
    case 'cursor':
      view.cursor = StateResource(e.text);
      ShowPicture($('cursor-icon'), $('cursor'), view.cursor, true, 'normal pointer');
      if (view.cursor) {
        const key = 'c' + view.cursor;
        Art(view.cursor, true).then((found) => {
          art.get(key).done = found;
          viewWork.screen = true;
          ScheduleView();
        });
      }
      moved = true;
      break;
    case 'report':
      OnReport(e, view);
      moved = true;
      break;
    case 'registry':
      if (e.op === 'set' && /DeviceType\\Master_\d$/.test(e.key) && typeof e.value === 'string' && e.value.startsWith('dword:')) {
        state.registry.set(e.name, parseInt(e.value.slice(6), 16));
      }
      break;
    default:
      break;
    }
  }
  if (result.skipped > 0) {
    AddLine('reports', result.entries.length ? result.entries[0].t : 0,
      `${result.skipped} earlier entries of this run are not listed`, 'quiet');
  }
  const packetSize = state.model === 0x20 || state.model === 0x21 ? 4 : 6;
  for (const burst of result.wire) {
    AddLine('wire', burst.t, `${burst.dir === 'in' ? 'pad->host' : 'host->pad'}  ${burst.hex}`);
    if (burst.dir === 'in') {
      view.packets += burst.bytes.length / packetSize;
    }
  }
  if (view.bannerChanged && view.banner) {
    const b = view.banner;
    const gesture = b.kind === 'scroll' ? `${b.axis === 'vertical' ? 'Vertical' : 'Horizontal'} scroll ${b.direction}` :
      b.words.charAt(0).toUpperCase() + b.words.slice(1);
    const detail = b.kind === 'scroll' ? `${b.count} scroll event${b.count === 1 ? '' : 's'}, ${b.steps} steps` : b.name;
    const action = view.action ? `; the control center: ${view.action.words}` +
      (view.action.count > 1 ? ` (×${view.action.count})` : '') : '';
    Banner(gesture, detail + action);
  }
  view.perf = `${result.replayed ? 'ran the session anew' : 'went on'}: ${result.steps} step(s) in ` +
    `${answer.workMs.toFixed(1)} ms; ${(result.virtualMs / 1000).toFixed(1)} s of virtual time, ` +
    `${result.entryTotal} timeline entries, ${Math.round(view.packets)} packets`;
  view.status = `${ModelText(state.model)} · ${(result.virtualMs / 1000).toFixed(1)} s virtual`;
  viewWork.texts = true;
  viewWork.screen = viewWork.screen || moved;
  // The strokes this run covers are shown with the next frame.
  const shown = state.marks.filter((m) => m.lines <= sent.lines.length);
  if (shown.length > 0) {
    state.marks = state.marks.filter((m) => m.lines > sent.lines.length);
    viewWork.marks.push(...shown.map((m) => m.stamp));
  }
  ScheduleView(shown.length > 0);
}

// ---- The picture, on demand ---------------------------------------------------------------------

function PictureWanted() {
  return !$('tab-picture').hidden && state.entryTotal !== state.picture.drawnEntries;
}

function SchedulePicture() {
  const p = state.picture;
  if (p.timer !== null || p.busy || !PictureWanted()) {
    return;
  }
  const wait = Math.max(kPicturePauseMs, kPictureEveryMs - (clock.now() - p.drawnAt));
  p.timer = setTimeout(DrawPicture, wait);
}

async function DrawPicture(now = false) {
  const p = state.picture;
  if (!now) {
    p.timer = null;
    if (!PictureWanted()) {
      return;
    }
    // Not while the user is at the pad, nor while a run waits.
    if (state.touching || state.inFlight || state.pending || clock.now() - state.lastInput < kPicturePauseMs) {
      SchedulePicture();
      return;
    }
  }
  p.busy = true;
  const session = state.session;
  const whole = $('picture-whole').checked;
  const start = Math.max(0, state.powerOnEndMs - 50);
  const from = whole || state.loaded ? (state.loaded ? -1 : start) : Math.max(start, state.virtualMs - kPictureSpanMs);
  const entries = state.entryTotal;
  const answer = await sim.call('picture', {from, to: -1});
  p.busy = false;
  p.drawnAt = clock.now();
  if (session !== state.session || answer.failed || !answer.result) {
    SchedulePicture();
    return;
  }
  p.drawnEntries = entries;
  // An image of the picture: the page's own document stays small, and the image is drawn when
  // the page has time. "open full size" shows the picture itself, with its tooltips.
  const place = () => {
    const open = $('picture-open');
    if (open.href) {
      URL.revokeObjectURL(open.href);
    }
    state.pictureText = answer.result;
    open.href = URL.createObjectURL(new Blob([answer.result], {type: 'image/svg+xml'}));
    open.hidden = false;
    const img = Object.assign(document.createElement('img'), {src: open.href, alt: 'the timeline picture',
      decoding: 'async'});
    $('picture').replaceChildren(img);
    $('picture-note').textContent = whole || state.loaded ? 'the whole session' : `the last ${kPictureSpanMs / 1000} s of virtual time`;
  };
  if (now) {
    place();
  } else if (self.requestIdleCallback) {
    requestIdleCallback(place, {timeout: 1000});
  } else {
    setTimeout(place, 0);
  }
  SchedulePicture();
}

function SelectTab(name) {
  for (const button of document.querySelectorAll('#tabs button')) {
    button.setAttribute('aria-selected', String(button.dataset.tab === name));
  }
  for (const panel of document.querySelectorAll('.tab')) {
    panel.hidden = panel.id !== `tab-${name}`;
  }
  if (name === 'scenario') {
    ShowScenario();
  }
  for (const list of document.querySelectorAll(`#tab-${name} .log`)) {
    list.scrollTop = 1e9;
  }
  SchedulePicture();
}

// ---- Saving ---------------------------------------------------------------------------------------

function SaveResult(html, good) {
  const out = $('save-result');
  out.replaceChildren(...html);
  out.className = good ? 'good' : 'bad';
}

// The session with expectations of everything it showed, checked by running the file from
// power-on as "zyrsim check" does.
async function Save(download = true) {
  await Idle();
  const session = state.session;
  const name = `playground_${ModelText(state.model)}.zsc`;
  $('save-result').textContent = 'checking…';
  const summaryAnswer = await sim.call('summary');
  if (summaryAnswer.failed) {
    return {text: session.text(), ok: false, passed: 0, failures: [summaryAnswer.failed]};
  }
  const expectations = Expectations(JSON.parse(summaryAnswer.result));
  const text = session.text(expectations);
  const answer = await sim.call('check', {lines: expectations.join('\n') + '\n'});
  const check = answer.failed ? {ok: false, passed: 0, failures: [answer.failed], errors: []} : JSON.parse(answer.result);
  const problems = [...check.errors, ...check.failures, check.error].filter(Boolean);
  const command = Object.assign(document.createElement('code'), {textContent: `zyrsim check ${name}`});
  if (check.ok) {
    SaveResult([`${download ? 'saved' : 'checked'}: ${check.passed} expectation(s) hold; to run it: `, command], true);
  } else {
    SaveResult([`the saved scenario fails: ${problems.join('; ')}`], false);
  }
  if (download) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
  return {text, ok: check.ok, passed: check.passed, failures: problems};
}

// ---- Start ------------------------------------------------------------------------------------------

async function Main() {
  if (self.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        state.longTasks.push({start: e.startTime, duration: e.duration});
      }
    }).observe({type: 'longtask', buffered: true});
  }
  // Long frames with what ran in them (the browser's own attribution), for the timing script.
  if (self.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('long-animation-frame')) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (e.duration <= 50 || state.longFrames.length >= 2000) {
          continue;
        }
        state.longFrames.push({start: e.startTime, duration: e.duration, blocking: e.blockingDuration,
          render: e.renderStart > 0 ? e.startTime + e.duration - e.renderStart : 0,
          layout: e.styleAndLayoutStart > 0 ? e.startTime + e.duration - e.styleAndLayoutStart : 0,
          scripts: e.scripts.map((s) => ({what: `${s.invokerType} ${s.invoker} ${s.sourceFunctionName || ''}`.trim(),
            ms: s.duration, forcedLayout: s.forcedStyleAndLayoutDuration}))});
      }
    }).observe({type: 'long-animation-frame', buffered: true});
  }
  window.playground = {
    ready: false,
    // Tests move time by hand so that a stroke takes the same virtual time on any machine.
    manualClock(start = 0) {
      clock.manual = true;
      clock.t = start;
      state.sessionStart = start;
    },
    advance(ms) {
      clock.t += ms;
    },
    idle: Idle,
    // Lets the notebook reach the clock, and waits for the view.
    refresh() {
      state.session.advanceTo(VirtualNow());
      RequestRun();
      return Idle();
    },
    save: Save,
    open: (text, name = 'scenario.zsc') => {
      OpenText(text, name);
      return Idle();
    },
    keepNow: KeepNow,
    // Waits until a spare notebook for the model in use has powered on (false after a minute).
    async spareReady() {
      for (let i = 0; i < 600; ++i) {
        const spare = sim.spares.get(state.model);
        if (spare && !(await spare.answer).failed && sim.spares.get(state.model) === spare) {
          return true;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return false;
    },
    stats: () => ({answers: state.answers, replays: state.replays, sparesUsed: state.sparesUsed, workMs: state.workMs, virtualMs: state.virtualMs,
      entryTotal: state.entryTotal}),
    result: () => state.lastResult,
    failure: () => state.failure,
    setModel(model) {
      $('model').value = String(model);
      $('model').dispatchEvent(new Event('change'));
    },
    setting: (name, value) => ChangeSetting(name, value),
    // Where a point of the pad (fractions of its width and height from the top left) is on screen.
    clientPoint(fx, fy) {
      const box = PadBox();
      const rect = $('pad').getBoundingClientRect();
      return {x: rect.left + ((box.x + fx * box.w) * rect.width) / 480, y: rect.top + ((box.y + fy * box.h) * rect.height) / 330};
    },
    fingers: () => state.session.fingers,
    scenarioText: () => state.session.text(),
    pointer: () => ({x: state.view.x, y: state.view.y}),
    measurements: () => ({latencies: [...state.latencies], strokes: [...state.strokes], longTasks: [...state.longTasks],
      longFrames: [...state.longFrames], starts: [...state.starts], spareMs: [...state.spareMs], work: [...state.work], slow: [...state.slow]}),
    selectTab: SelectTab,
    // Draws the picture now (a test does not wait for the pause the page waits for).
    drawPicture: async () => {
      await Idle();
      await DrawPicture(true);
      const img = document.querySelector('#picture img');
      if (img) {
        await img.decode().catch(() => {});
      }
      return state.pictureText;
    },
  };
  if (!(await EnsureIsolation())) {
    $('status').textContent = 'this page needs cross-origin isolation (a service worker or the server\'s headers)';
    return;
  }
  BuildSettings();
  state.view = null;
  ClearView();
  sim.live = new SimWorker();
  state.models = await sim.live.start();
  const select = $('model');
  for (const model of state.models) {
    const option = document.createElement('option');
    option.value = String(model);
    option.textContent = ModelText(model);
    select.appendChild(option);
  }
  select.value = String(state.model);
  select.addEventListener('change', () => {
    state.modelsUsed = [state.model, ...state.modelsUsed.filter((m) => m !== state.model)].slice(0, kSpareModels);
    UseModel(Number(select.value));
    NewSession(); // a stroke under way ends with the old pad
  });
  $('reset').addEventListener('click', () => NewSession());
  $('save').addEventListener('click', () => Save(true));
  $('open-file').addEventListener('change', async () => {
    const file = $('open-file').files[0];
    if (file) {
      OpenText(await file.text(), file.name);
      $('open-file').value = '';
    }
  });
  for (const button of document.querySelectorAll('#tabs button')) {
    button.addEventListener('click', () => SelectTab(button.dataset.tab));
  }
  $('picture-whole').addEventListener('change', () => {
    state.picture.drawnEntries = -1;
    SchedulePicture();
  });
  const pad = $('pad');
  pad.addEventListener('pointerdown', OnPointerDown);
  pad.addEventListener('pointermove', OnPointerMove);
  pad.addEventListener('pointerup', OnPointerUp);
  pad.addEventListener('pointercancel', OnPointerUp);
  for (const which of ['left', 'right']) {
    const button = $(`btn-${which}`);
    button.addEventListener('pointerdown', (event) => PadButton(which, true, event));
    button.addEventListener('pointerup', (event) => PadButton(which, false, event));
    button.addEventListener('pointerleave', (event) => PadButton(which, false, event));
  }
  for (const button of document.querySelectorAll('#rocker button')) {
    button.addEventListener('click', (event) => {
      state.session.rocker(VirtualOf(event), button.dataset.rock);
      Input();
      RequestRun();
    });
  }
  for (const id of ['width', 'pressure']) {
    $(id).addEventListener('input', (event) => {
      $(`${id}-out`).textContent = $(id).value;
      if (state.touching && Contacts(true, VirtualOf(event))) {
        Changed(event);
      }
    });
  }
  $('any-setting').addEventListener('submit', (event) => {
    event.preventDefault();
    const name = $('any-name').value.trim();
    const value = $('any-value').value.trim();
    if (name && value) {
      ChangeSetting(name, value, event);
    }
  });
  addEventListener('pagehide', KeepNow);
  setInterval(Tick, kTickMs);
  DrawPad();
  const kept = KeptSession();
  if (kept) {
    UseModel(kept.model);
    StartSession(kept, true);
    Message(`your last session is back (${kept.base.length + kept.lines.length} lines); Reset starts over`, true);
  } else {
    NewSession();
  }
  await Idle();
  window.playground.ready = true;
  PrepareSpares();
}

Main().catch((error) => {
  $('status').textContent = `the simulator did not start: ${error.message}`;
  console.error(error);
});
