// The playground page: the pad drawing takes fingers from the pointer, every change becomes a line
// of the session's scenario, and the simulator's worker runs the session with the real driver,
// command library and control center. What the page shows comes from that run's timeline.
import {Expectations, ModelText, Session} from './session.js';

const $ = (id) => document.getElementById(id);
const kSvgNs = 'http://www.w3.org/2000/svg';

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
};

// ---- The simulator's worker ---------------------------------------------------------------------

const sim = {
  worker: null,
  nextId: 1,
  waiting: new Map(),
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
  },
  run(text, picture, from) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.worker.postMessage({id, text, picture, from});
    });
  },
};

// ---- State ----------------------------------------------------------------------------------------

const state = {
  model: 0x70,
  models: [],
  session: null,
  sessionStart: 0,
  good: null, // the session's lines as of the last run that parsed
  geometry: null,
  powerOnEndMs: -1,
  contacts: new Map(), // pointerId -> {x, y, inside} in pad units
  mouseId: null, // the pointer that drags a one, two or three finger group
  spread: 1,
  touching: false,
  buttons: {left: false, right: false},
  result: null,
  runMs: 0,
  inFlight: false,
  pending: false,
  idleWaiters: [],
  live: null,
  registry: new Map(),
  failure: '',
};

function VirtualNow() {
  return clock.now() - state.sessionStart;
}

function Snapshot() {
  const s = state.session;
  return {lines: [...s.lines], last: s.last, fingers: s.fingers};
}

function Message(text, good = false) {
  $('message').textContent = text;
  $('message').classList.toggle('good', good);
}

// Runs the session as it stands. One run at a time: changes made meanwhile wait for one more run,
// so the page keeps up however long a run takes.
function RequestRun() {
  if (state.inFlight) {
    state.pending = true;
    return;
  }
  state.inFlight = true;
  state.pending = false;
  const session = state.session;
  const text = session.text(VirtualNow());
  const from = state.powerOnEndMs >= 0 ? Math.max(0, state.powerOnEndMs - 50) : -1;
  sim.run(text, true, from).then((answer) => {
    state.inFlight = false;
    if (session === state.session) {
      Show(answer, text);
    }
    if (state.pending) {
      RequestRun();
    } else {
      const waiters = state.idleWaiters;
      state.idleWaiters = [];
      waiters.forEach((resolve) => resolve());
    }
  });
}

function Idle() {
  if (!state.inFlight && !state.pending) {
    return Promise.resolve();
  }
  return new Promise((resolve) => state.idleWaiters.push(resolve));
}

function NewSession() {
  state.session = new Session(state.model);
  state.sessionStart = clock.now();
  state.good = Snapshot();
  state.powerOnEndMs = -1;
  state.contacts.clear();
  state.mouseId = null;
  state.touching = false;
  state.buttons = {left: false, right: false};
  DrawFingers();
  for (const b of document.querySelectorAll('.pad-button')) {
    b.classList.remove('down');
  }
  Message('');
  RequestRun();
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
  SvgElement('rect', {x: box.x, y: box.y, width: box.w, height: box.h, fill: '#f4f4f4', stroke: '#444'}, svg);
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

function DrawFingers() {
  const group = $('fingers');
  if (!group) {
    return;
  }
  group.replaceChildren();
  if (!state.touching) {
    return;
  }
  const box = PadBox();
  for (const p of CurrentPoints()) {
    SvgElement('circle', {cx: box.x + (p.x / box.maxX) * box.w, cy: box.y + box.h - (p.y / box.maxY) * box.h, r: 11,
      fill: '#1f77b4', opacity: 0.7}, group);
  }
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

// After any change of contacts: the session gets a touch (the finger set changed), a move (same
// fingers elsewhere) or a lift.
function Contacts(changedSet) {
  const points = CurrentPoints();
  const now = VirtualNow();
  const session = state.session;
  if (points.length === 0) {
    if (state.touching) {
      session.lift(now);
      state.touching = false;
    }
  } else if (!state.touching || changedSet || points.length !== session.fingers) {
    session.touch(now, points, Width(), Pressure());
    state.touching = true;
  } else if (!session.move(now, points)) {
    DrawFingers();
    return; // no time has passed since the last line; the next event moves on
  }
  DrawFingers();
  RequestRun();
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
  Contacts(true);
}

function OnPointerMove(event) {
  const c = state.contacts.get(event.pointerId);
  if (!c) {
    return;
  }
  const point = PadPoint(event);
  const setChanged = point.inside !== c.inside;
  state.contacts.set(event.pointerId, point);
  Contacts(setChanged);
}

function OnPointerUp(event) {
  if (!state.contacts.has(event.pointerId)) {
    return;
  }
  state.contacts.delete(event.pointerId);
  if (state.mouseId === event.pointerId) {
    state.mouseId = null;
  }
  Contacts(true);
}

// ---- Buttons, rocker, sliders, settings ---------------------------------------------------------

function PadButton(which, down) {
  if (state.buttons[which] === down) {
    return;
  }
  state.buttons[which] = down;
  $(`btn-${which}`).classList.toggle('down', down);
  state.session.button(VirtualNow(), which, down);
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
    input.addEventListener('change', () => {
      const value = kind === 'check' ? (input.checked ? 1 : 0) : Number(input.value);
      ChangeSetting(name, String(value));
    });
    row.insertCell().appendChild(input);
    row.insertCell().textContent = name;
  }
}

function ChangeSetting(name, value) {
  state.session.setting(VirtualNow(), name, value);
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
      input.checked = value !== 0;
    } else {
      input.value = String(value);
    }
  }
}

// ---- What a run showed --------------------------------------------------------------------------

function LogList(id, items) {
  const list = $(id);
  list.replaceChildren();
  for (const text of items) {
    const li = document.createElement('li');
    li.textContent = text;
    list.appendChild(li);
  }
  list.scrollTop = list.scrollHeight;
}

const Ms = (t) => `${t.toFixed(1).padStart(9)} ms`;

function Show(answer, text) {
  if (answer.failed) {
    state.failure = answer.failed;
    Message(`the simulator stopped: ${answer.failed}`);
    return;
  }
  state.failure = '';
  const result = JSON.parse(answer.result);
  if (result.errors.length > 0) {
    // The newest lines do not parse (a value the pad key does not take, a rocker direction this
    // pad has not): they are dropped and the session goes on from the last good state.
    Message(result.errors.join('; '));
    Object.assign(state.session, {lines: [...state.good.lines], last: state.good.last, fingers: state.good.fingers});
    state.touching = state.good.fingers > 0;
    DrawFingers();
    return;
  }
  state.good = Snapshot();
  state.result = result;
  state.runMs = answer.runMs;
  if (state.powerOnEndMs < 0) {
    state.powerOnEndMs = result.virtualMs;
  }
  if (result.error || result.faults.length > 0) {
    Message([result.error, ...result.faults].filter(Boolean).join('; '));
  }
  const before = JSON.stringify(state.geometry);
  state.geometry = result.geometry;
  if (JSON.stringify(state.geometry) !== before) {
    DrawPad();
  }
  const timeline = result.timeline;
  const events = [];
  const actions = [];
  const reports = [];
  const wire = [];
  const lamps = {L: false, M: false, R: false};
  let tray = '–';
  let x = 160;
  let y = 100;
  const path = [[x, y]];
  let auxIn = 0;
  state.registry.clear();
  for (const e of timeline) {
    switch (e.kind) {
    case 'event':
      events.push(`${Ms(e.t)}  ${e.name}`);
      break;
    case 'action':
    case 'input':
    case 'cursor':
    case 'menu':
    case 'shell':
      actions.push(`${Ms(e.t)}  ${e.kind.padEnd(6)} ${e.text}`);
      break;
    case 'tray':
      tray = e.text;
      actions.push(`${Ms(e.t)}  tray   ${e.text}`);
      break;
    case 'report':
      reports.push(`${Ms(e.t)}  ${e.text}`);
      x = Math.min(318, Math.max(2, x + e.dx / 4));
      y = Math.min(198, Math.max(2, y + e.dy / 4));
      path.push([x, y]);
      for (const b of e.buttons) {
        const [button, how] = b.split('-');
        if (button in lamps) {
          lamps[button] = how === 'down';
        }
      }
      break;
    case 'aux':
      wire.push(`${Ms(e.t)}  ${e.dir === 'in' ? 'pad->host' : 'host->pad'}  ${e.hex}`);
      if (e.dir === 'in') {
        auxIn += e.bytes.length;
      }
      break;
    case 'registry':
      if (e.op === 'set' && /DeviceType\\Master_\d$/.test(e.key) && e.value.startsWith('dword:')) {
        state.registry.set(e.name, parseInt(e.value.slice(6), 16));
      }
      break;
    default:
      break;
    }
  }
  LogList('events', events.slice(-80));
  LogList('actions', actions.slice(-60));
  LogList('reports', reports.slice(-60));
  LogList('wire', wire.slice(-60));
  for (const [button, on] of Object.entries(lamps)) {
    $(`lamp-${button}`).classList.toggle('on', on);
  }
  $('tray').textContent = `tray: ${tray}`;
  const screen = $('screen');
  screen.replaceChildren();
  SvgElement('polyline', {points: path.slice(-500).map((p) => p.join(',')).join(' '), fill: 'none', stroke: '#8ab',
    'stroke-width': 1}, screen);
  SvgElement('path', {d: `M${x},${y} l0,14 l4,-4 l6,0 z`, fill: 'white', stroke: 'black'}, screen);
  const packetSize = state.model === 0x20 || state.model === 0x21 ? 4 : 6;
  const packets = Math.max(1, Math.floor(auxIn / packetSize));
  const perPacketUs = (answer.runMs * 1000) / packets;
  state.stats = {runMs: answer.runMs, virtualMs: result.virtualMs, packets, perPacketUs,
    packetsPerSecond: 1e6 / perPacketUs};
  $('perf').textContent = `last run: ${answer.runMs.toFixed(0)} ms for ${(result.virtualMs / 1000).toFixed(1)} s ` +
    `of virtual time and ${packets} packets: ${perPacketUs.toFixed(0)} µs a packet ` +
    `(${Math.round(1e6 / perPacketUs)} packets/s)`;
  $('status').textContent = `${timeline.length} timeline entries`;
  ShowSettings();
  if (answer.picture) {
    const doc = new DOMParser().parseFromString(answer.picture, 'image/svg+xml');
    const picture = $('picture');
    picture.replaceChildren(document.importNode(doc.documentElement, true));
  }
  $('scenario').textContent = text;
}

// ---- Saving ---------------------------------------------------------------------------------------

// The session with expectations of what its run showed, checked by running it once more.
async function Save(download = true) {
  await Idle();
  const now = VirtualNow();
  const session = state.session;
  const plain = session.text(now);
  const first = await sim.run(plain, false, -1);
  if (first.failed) {
    return {text: plain, ok: false, passed: 0, failures: [first.failed]};
  }
  const shown = JSON.parse(first.result);
  const text = session.text(now, Expectations(shown.timeline));
  const second = await sim.run(text, false, -1);
  if (second.failed) {
    return {text, ok: false, passed: 0, failures: [second.failed]};
  }
  const check = JSON.parse(second.result);
  Message(check.ok ? `saved: ${check.passed} expectation(s) hold` : `the saved scenario fails: ${check.failures.join('; ')}`,
    check.ok);
  if (download) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    link.download = `playground_${ModelText(state.model)}.zsc`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
  return {text, ok: check.ok, passed: check.passed, failures: check.failures};
}

// ---- Start ------------------------------------------------------------------------------------------

async function Main() {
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
    refresh() {
      RequestRun();
      return Idle();
    },
    save: Save,
    stats: () => state.stats,
    result: () => state.result,
    failure: () => state.failure,
    setModel(model) {
      $('model').value = String(model);
      $('model').dispatchEvent(new Event('change'));
    },
    setting: ChangeSetting,
    // Where a point of the pad (fractions of its width and height from the top left) is on screen.
    clientPoint(fx, fy) {
      const box = PadBox();
      const rect = $('pad').getBoundingClientRect();
      return {x: rect.left + ((box.x + fx * box.w) * rect.width) / 480, y: rect.top + ((box.y + fy * box.h) * rect.height) / 330};
    },
    fingers: () => state.session.fingers,
    scenarioText: () => state.session.text(VirtualNow()),
  };
  if (!(await EnsureIsolation())) {
    $('status').textContent = 'this page needs cross-origin isolation (a service worker or the server\'s headers)';
    return;
  }
  BuildSettings();
  state.models = await sim.start();
  const select = $('model');
  for (const model of state.models) {
    const option = document.createElement('option');
    option.value = String(model);
    option.textContent = ModelText(model);
    select.appendChild(option);
  }
  select.value = String(state.model);
  select.addEventListener('change', () => {
    state.model = Number(select.value);
    state.geometry = null;
    DrawPad();
    NewSession(); // a stroke under way ends with the old pad
  });
  $('reset').addEventListener('click', () => NewSession());
  $('save').addEventListener('click', () => Save(true));
  const pad = $('pad');
  pad.addEventListener('pointerdown', OnPointerDown);
  pad.addEventListener('pointermove', OnPointerMove);
  pad.addEventListener('pointerup', OnPointerUp);
  pad.addEventListener('pointercancel', OnPointerUp);
  for (const which of ['left', 'right']) {
    const button = $(`btn-${which}`);
    button.addEventListener('pointerdown', () => PadButton(which, true));
    button.addEventListener('pointerup', () => PadButton(which, false));
    button.addEventListener('pointerleave', () => PadButton(which, false));
  }
  for (const button of document.querySelectorAll('#rocker button')) {
    button.addEventListener('click', () => {
      state.session.rocker(VirtualNow(), button.dataset.rock);
      RequestRun();
    });
  }
  for (const id of ['width', 'pressure']) {
    $(id).addEventListener('input', () => {
      $(`${id}-out`).textContent = $(id).value;
      if (state.touching) {
        Contacts(true);
      }
    });
  }
  $('any-setting').addEventListener('submit', (event) => {
    event.preventDefault();
    const name = $('any-name').value.trim();
    const value = $('any-value').value.trim();
    if (name && value) {
      ChangeSetting(name, value);
    }
  });
  // A resting finger keeps the pad reporting: the view follows the clock while one touches.
  state.live = setInterval(() => {
    if (!clock.manual && (state.touching || state.buttons.left || state.buttons.right)) {
      RequestRun();
    }
  }, 250);
  DrawPad();
  NewSession();
  await Idle();
  window.playground.ready = true;
}

Main().catch((error) => {
  $('status').textContent = `the simulator did not start: ${error.message}`;
  console.error(error);
});
