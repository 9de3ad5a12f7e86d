// A playground session as the lines of a scenario file: what the user did on the pad drawing, in
// virtual milliseconds since the session began. The simulator keeps the notebook running and runs
// only the lines added since its last look, so the lines are written once and never changed: a
// line at the end is the only kind of change (anything else makes the simulator run it all anew).

// Idle stretches longer than this are shortened: nothing waits on the pad that long, and the
// session stays quick to run again.
export const kMaxGapMs = 2000;
// The longest single move; a slower drag is cut into several.
export const kMaxMoveMs = 2000;

// Largest coordinate the pad's packets carry: 12 bits for one and three fingers, 9 bits (a quarter
// of the pad's units) for two.
export function PacketPoint(point, fingers) {
  const scale = fingers === 2 ? 4 : 1;
  const limit = fingers === 2 ? 511 : 4095;
  const clamp = (v) => Math.min(limit, Math.max(0, Math.round(v / scale)));
  return `${clamp(point.x)},${clamp(point.y)}`;
}

export function ModelText(model) {
  return '0x' + model.toString(16).toUpperCase().padStart(2, '0');
}

export function DefaultHeader(model) {
  return ['# A session of the ZYR playground', `pad ${ModelText(model)}`, 'control-center on', 'power-on'];
}

// The comment a saved file puts before its expectations.
const kExpectationsComment = '# What happened, as the playground showed it';

export class Session {
  // `header`: the lines the session starts with (a loaded file's own), or the playground's own.
  constructor(model, header = null) {
    this.model = model;
    this.base = header ? [...header] : DefaultHeader(model);
    this.lines = [];
    this.last = 0; // virtual time of the last line, ms after the session began
    this.fingers = 0;
  }

  header() {
    return this.base;
  }

  // Lets the virtual clock reach `now` (idle gaps shortened) before the next line.
  advanceTo(now) {
    const gap = Math.min(kMaxGapMs, Math.round(now - this.last));
    if (gap >= 1) {
      this.lines.push(`wait ${gap}ms`);
    }
    this.last = Math.max(this.last, now);
  }

  touch(now, points, width, pressure) {
    this.advanceTo(now);
    const fingers = Math.min(3, points.length);
    const where = points.slice(0, fingers).map((p) => PacketPoint(p, fingers)).join(' ');
    this.lines.push(`touch ${where} width=${width} pressure=${pressure}`);
    this.fingers = fingers;
  }

  // A straight move to `points` taking the time since the last line; false when no time has
  // passed (the caller tries again at the next pointer event).
  move(now, points) {
    if (this.fingers === 0 || points.length !== this.fingers) {
      return false;
    }
    const span = Math.round(now - this.last);
    if (span < 1) {
      return false;
    }
    if (span > kMaxMoveMs) {
      this.advanceTo(now - kMaxMoveMs);
    }
    const duration = Math.min(span, kMaxMoveMs);
    const where = points.map((p) => PacketPoint(p, this.fingers)).join(' ');
    this.lines.push(`move ${where} over ${duration}ms`);
    this.last = Math.max(this.last, now);
    return true;
  }

  lift(now) {
    if (this.fingers === 0) {
      return;
    }
    this.advanceTo(now);
    this.lines.push('lift');
    this.fingers = 0;
  }

  button(now, which, down) {
    this.advanceTo(now);
    this.lines.push(`button ${which} ${down ? 'down' : 'up'}`);
  }

  rocker(now, direction) {
    this.advanceTo(now);
    this.lines.push(`rocker ${direction}`);
  }

  setting(now, name, value) {
    this.advanceTo(now);
    this.lines.push(`setting ${name} ${value}`);
  }

  // The scenario as it stands, with `extra` lines after it.
  text(extra = []) {
    return [...this.base, ...this.lines, ...extra].join('\n') + '\n';
  }

  // The lines from line `from` of the session's own on (the header not counted), as text.
  textFrom(from) {
    return this.lines.length > from ? this.lines.slice(from).join('\n') + '\n' : '';
  }

  snapshot() {
    return {lines: [...this.lines], last: this.last, fingers: this.fingers};
  }

  restore(snapshot) {
    this.lines = [...snapshot.lines];
    this.last = snapshot.last;
    this.fingers = snapshot.fingers;
  }

  // What the page keeps across a reload.
  toJSON() {
    return {model: this.model, base: this.base, lines: this.lines};
  }

  // A kept session: it goes on after its lines, with no finger on the pad.
  static fromJSON(kept) {
    if (!kept || typeof kept.model !== 'number' || !Array.isArray(kept.base) || !Array.isArray(kept.lines) ||
        !kept.base.concat(kept.lines).every((line) => typeof line === 'string')) {
      return null;
    }
    const session = new Session(kept.model, kept.base);
    session.lines = [...kept.lines];
    return session;
  }

  // A scenario file: its lines but the expectations become the session's start; it goes on after
  // them. The model is the file's "pad" line (null for a plain mouse or none).
  static fromText(text, fallbackModel) {
    const lines = text.replace(/\r\n?/g, '\n').split('\n');
    while (lines.length > 0 && lines[lines.length - 1].trim() === '') {
      lines.pop();
    }
    let model = null;
    let expectations = 0;
    const kept = [];
    for (const line of lines) {
      const words = line.replace(/#.*/, '').trim().split(/\s+/);
      if (words[0] === 'expect') {
        expectations += 1;
        continue;
      }
      if (line.trim() === kExpectationsComment) {
        continue;
      }
      if (words[0] === 'pad' && /^0x[0-9a-f]+$/i.test(words[1] || '')) {
        model = parseInt(words[1], 16);
      }
      kept.push(line);
    }
    const session = new Session(model ?? fallbackModel, kept);
    return {session, model, expectations};
  }
}

// Expectations that pin down what a run showed, from the simulator's summary of the whole run:
// every named event with its exact count, the reports with each button change, and the number of
// reports. Read over the whole run, so they go at the end of the file.
export function Expectations(summary) {
  const lines = [kExpectationsComment];
  if (summary.events.length === 0) {
    lines.push('expect no event');
  }
  for (const [name, count] of summary.events) {
    lines.push(`expect event ${name} count=${count}`);
  }
  for (const [key, count] of summary.buttons) {
    lines.push(`expect report buttons=${key} count=${count}`);
  }
  lines.push(summary.reports === 0 ? 'expect no report' : `expect report count=${summary.reports}`);
  return lines;
}
