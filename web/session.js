// A playground session as the lines of a scenario file: what the user did on the pad drawing, in
// virtual milliseconds since the end of power-on. The simulator runs the whole text again for every
// look, so the text is the one record of the session; saving it adds the expectations.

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

export class Session {
  constructor(model) {
    this.model = model;
    this.lines = [];
    this.last = 0; // virtual time of the last line, ms after power-on
    this.fingers = 0;
  }

  header() {
    return ['# A session of the ZYR playground', `pad ${ModelText(this.model)}`, 'control-center on', 'power-on'];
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

  // The scenario up to `now`: the lines, then the time since the last one.
  text(now, extra = []) {
    const tail = Math.min(kMaxGapMs, Math.max(0, Math.round(now - this.last)));
    const lines = [...this.header(), ...this.lines];
    if (tail >= 1) {
      lines.push(`wait ${tail}ms`);
    }
    return [...lines, ...extra].join('\n') + '\n';
  }
}

// Expectations that pin down what a run showed: every named event with its exact count, the
// reports with each button change, and the number of reports. Read over the whole run, so they
// go at the end of the file.
export function Expectations(timeline) {
  const events = new Map();
  const buttons = new Map();
  let reports = 0;
  for (const entry of timeline) {
    if (entry.kind === 'event') {
      events.set(entry.name, (events.get(entry.name) || 0) + 1);
    } else if (entry.kind === 'report') {
      reports += 1;
      if (entry.buttons.length > 0) {
        const key = entry.buttons.join(',');
        buttons.set(key, (buttons.get(key) || 0) + 1);
      }
    }
  }
  const lines = ['# What happened, as the playground showed it'];
  if (events.size === 0) {
    lines.push('expect no event');
  }
  for (const [name, count] of events) {
    lines.push(`expect event ${name} count=${count}`);
  }
  for (const [key, count] of buttons) {
    lines.push(`expect report buttons=${key} count=${count}`);
  }
  lines.push(reports === 0 ? 'expect no report' : `expect report count=${reports}`);
  return lines;
}
