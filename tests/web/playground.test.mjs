// The browser playground in headless Chromium: served by a plain static server (no isolation
// headers, as "python3 -m http.server" serves it), driven with synthesized pointer events on a
// clock the test moves, so every stroke takes the same virtual time on any machine.
//
//   node playground.test.mjs --web-dir build/web --zyrsim PATH/zyrsim --out DIR [--chromium PATH]
//
// Checks: a two-finger upward stroke shows scroll events and the wheel steps in words, a tap its
// left-down and left-up; the tray icon shows as its picture; the saved scenario passes "zyrsim
// check", and opened again gives the same timeline; the session survives a reload; pad, screen and
// picture fit a 1440x900 window together; 200 strokes later the notebook still runs on (no run
// from power-on) and the view names the last stroke; the screenshot (kept in DIR) is not blank;
// bad input (touches beside the pad, five fingers, the model switched mid-stroke, settings at their
// extremes and beyond) leaves the page answering.
import {chromium} from 'playwright-core';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

function Args() {
  const args = {chromium: '/usr/bin/chromium'};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) {
    args[argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
  }
  for (const needed of ['webDir', 'zyrsim', 'out']) {
    if (!args[needed]) {
      throw new Error(`missing --${needed}`);
    }
  }
  return args;
}

let failures = 0;
function Check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) {
    failures += 1;
  }
}

const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.svg': 'image/svg+xml'};

function Serve(folder) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Distinct colours of an 8-bit RGB or RGBA PNG, and the share of the commonest.
function PngColours(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('ascii', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6)) {
        throw new Error('the screenshot is not an 8-bit RGB(A) PNG');
      }
      colourType = body[9];
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = colourType === 6 ? 4 : 3;
  const stride = width * bpp;
  const previous = Buffer.alloc(stride);
  const line = Buffer.alloc(stride);
  const counts = new Map();
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const source = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      let value = source[i];
      if (filter === 1) {
        value += a;
      } else if (filter === 2) {
        value += b;
      } else if (filter === 3) {
        value += (a + b) >> 1;
      } else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = value & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      const key = line.readUIntBE(x * bpp, 3);
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    line.copy(previous);
  }
  const commonest = Math.max(...counts.values());
  return {width, height, colours: counts.size, commonestShare: commonest / (width * height)};
}

// A whole stroke in one go: down at the first point, a move to each further one, up at the last;
// `ms` between events on the test's clock. Two or three fingers with Shift or Alt.
async function Stroke(page, points, options = {}) {
  await page.evaluate(([points, options]) => {
    const pad = document.getElementById('pad');
    const send = (type, [fx, fy]) => {
      const p = window.playground.clientPoint(fx, fy);
      pad.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true, clientX: p.x, clientY: p.y,
        pointerId: 1, pointerType: 'mouse', isPrimary: true, shiftKey: !!options.shift, altKey: !!options.alt,
        buttons: type === 'pointerup' ? 0 : 1}));
      window.playground.advance(options.ms ?? 15);
    };
    send('pointerdown', points[0]);
    for (const point of points.slice(1)) {
      send('pointermove', point);
    }
    send('pointerup', points[points.length - 1]);
    window.playground.advance(options.after ?? 300);
  }, [points, options]);
}

// Pointer events as a person's hand makes them, at fractions of the pad (0,0 top left).
async function Pointer(page, type, fx, fy, options = {}) {
  await page.evaluate(([type, fx, fy, options]) => {
    const p = window.playground.clientPoint(fx, fy);
    const pad = document.getElementById('pad');
    pad.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true, clientX: p.x, clientY: p.y,
      pointerId: options.id ?? 1, pointerType: options.pointerType ?? 'mouse', isPrimary: (options.id ?? 1) === 1,
      shiftKey: !!options.shift, altKey: !!options.alt, buttons: type === 'pointerup' ? 0 : 1}));
    if (options.advance) {
      window.playground.advance(options.advance);
    }
  }, [type, fx, fy, options]);
}

async function Advance(page, ms) {
  await page.evaluate((ms) => window.playground.advance(ms), ms);
}

// Runs the session as it stands and waits for the answer.
async function Refresh(page) {
  await page.evaluate(() => window.playground.refresh());
  return page.evaluate(() => ({...window.playground.result(), failure: window.playground.failure()}));
}

function Answering(result, what) {
  Check(result.failure === '' && result.faults.length === 0 && result.error === '',
    `${what}: the page answers, no kernel misuse${result.failure ? ' (' + result.failure + ')' : ''}`);
}

async function Main() {
  const args = Args();
  fs.mkdirSync(args.out, {recursive: true});
  const server = await Serve(args.webDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: args.chromium,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(url);
    await page.waitForFunction(() => window.playground && window.playground.ready, null, {timeout: 180000});
    Check(await page.evaluate(() => self.crossOriginIsolated), 'the page is cross-origin isolated through its service worker');
    Check((await page.evaluate(() => document.querySelectorAll('#model option').length)) >= 20,
      'the model picker lists every model code');
    Check(await page.evaluate(() => !!document.querySelector('link[rel=icon]') &&
      document.querySelector('link[rel=icon]').href.startsWith('data:image/svg+xml')), 'the page has a favicon');
    // Before any touch the lists say what will appear in them.
    const emptyEvents = await page.evaluate(() => getComputedStyle(document.getElementById('events'), '::before').content);
    Check(/Gestures appear here/.test(emptyEvents), `an empty gesture list says what will appear (${emptyEvents})`);
    Check((await page.textContent('#banner-gesture')).includes('Touch the pad'), 'the banner invites a touch');
    await page.evaluate(() => window.playground.manualClock(0));

    // A two-finger upward stroke: Shift fans the dragged pointer into two fingers.
    await Advance(page, 200);
    await Pointer(page, 'pointerdown', 0.45, 0.8, {shift: true, advance: 15});
    for (let i = 1; i <= 24; ++i) {
      await Pointer(page, 'pointermove', 0.45, 0.8 - i * 0.025, {shift: true, advance: 15});
    }
    await Advance(page, 300);
    await Pointer(page, 'pointerup', 0.45, 0.2, {advance: 500});
    let result = await Refresh(page);
    Answering(result, 'two-finger stroke');
    Check(/^Vertical scroll up/.test(await page.textContent('#banner-gesture')),
      `the banner names the scroll (${await page.textContent('#banner-gesture')})`);
    const actionsText = await page.textContent('#actions');
    Check(/vertical scroll up, \d+ steps?/.test(actionsText) && !/\b4097\b/.test(actionsText),
      'the control center\'s scroll actions are named in words, not by their code');
    Check((await page.textContent('#banner-detail')).includes('the control center: vertical scroll up'),
      'the banner says what the control center did');
    Check(actionsText.includes('wheel'), 'the control center turned the scroll into wheel input');
    // A tap: one finger down for 40 ms.
    await Pointer(page, 'pointerdown', 0.5, 0.5, {advance: 40});
    await Pointer(page, 'pointerup', 0.5, 0.5, {advance: 500});
    result = await Refresh(page);
    if (process.env.ZYR_WEB_DEBUG) {
      console.log(await page.evaluate(() => window.playground.scenarioText()));
      console.log('message:', await page.textContent('#message'));
    }
    Answering(result, 'stroke and tap');
    const eventText = await page.textContent('#events');
    const reportText = await page.textContent('#reports');
    Check(/vertical scroll up: \d+ events?/.test(eventText), 'the gesture list shows the two-finger stroke\'s scroll');
    Check(/one-finger tap/.test(eventText) && /^One-finger tap/.test(await page.textContent('#banner-gesture')),
      'the tap is named in the list and the banner');
    Check(/buttons=L-down/.test(reportText) && /buttons=L-up/.test(reportText),
      'the reports show the tap\'s left-down and left-up');
    const traySrc = await page.getAttribute('#tray-icon', 'src');
    Check(!!traySrc && traySrc.startsWith('data:image/png;base64,') && !/^\d+$/.test(await page.textContent('#tray')),
      `the tray icon shows as its picture with its name (${await page.textContent('#tray')})`);
    // A finger resting still: its empty reports are one line, not hundreds.
    await Pointer(page, 'pointerdown', 0.3, 0.3, {advance: 600});
    await Refresh(page);
    await Pointer(page, 'pointerup', 0.3, 0.3, {advance: 400});
    await Refresh(page);
    const quiet = await page.evaluate(() => [...document.querySelectorAll('#reports li')]
      .map((li) => li.textContent).filter((t) => /reports with no motion and no button/.test(t)));
    const counted = quiet.map((t) => Number(/(\d+) reports with no motion/.exec(t)[1]));
    Check(quiet.length > 0 && Math.max(...counted) >= 10, `runs of empty reports are collapsed (${counted.join(', ')})`);
    const pointer = await page.evaluate(() => window.playground.pointer());
    Check(pointer.x >= 0 && pointer.x <= 310 && pointer.y >= 0 && pointer.y <= 186, 'the pointer stays inside the screen');

    const picture = await page.evaluate(() => window.playground.drawPicture());
    const drawn = await page.evaluate(() => {
      const img = document.querySelector('#picture img');
      return img ? {width: img.naturalWidth, open: !document.getElementById('picture-open').hidden} : null;
    });
    Check(!!drawn && drawn.width > 500 && drawn.open && picture.startsWith('<svg'),
      `the timeline picture is drawn, with a link to it at full size (${JSON.stringify(drawn)})`);
    Check(/<title>[^<]+<\/title>[^<]*\.\.\.<\/text>/.test(picture) || !/\.\.\.<\/text>/.test(picture),
      'shortened texts in the picture carry their whole text');
    Check(/SwipePage|V_Scroll_Up/.test(picture) && /One_Tap/.test(picture), 'the picture names the scroll and the tap');
    // Pad, screen and picture in view together, the save result beside the Save button.
    const saved = await page.evaluate(() => window.playground.save(false));
    Check(saved.ok && saved.passed > 0, `the saved scenario holds in the page (${saved.passed} expectations)`);
    const boxes = await page.evaluate(() => Object.fromEntries(['pad', 'screen', 'picture', 'save', 'save-result', 'banner']
      .map((id) => [id, document.getElementById(id).getBoundingClientRect().toJSON()])));
    const inView = (b) => b.left >= 0 && b.top >= 0 && b.right <= 1440 && b.top + 100 <= 900 && b.width > 0;
    Check(inView(boxes.pad) && inView(boxes.screen) && inView(boxes.picture) && inView(boxes.banner),
      `pad, screen, banner and picture are in a 1440x900 view together (${JSON.stringify(boxes.picture)})`);
    Check(Math.abs(boxes['save-result'].left - boxes.save.right) < 24 && Math.abs(boxes['save-result'].top - boxes.save.top) < 20,
      'the save result stands next to the Save button');
    Check((await page.textContent('#save-result')).includes('zyrsim check playground_0x70.zsc'),
      'the save result gives the zyrsim command');
    const file = path.join(args.out, 'playground_session.zsc');
    fs.writeFileSync(file, saved.text);
    const check = spawnSync(args.zyrsim, ['check', file], {encoding: 'utf8'});
    process.stdout.write(check.stdout + check.stderr);
    Check(check.status === 0, 'zyrsim check passes the saved scenario');
    Check(/expect event ZYRScroll_V_Scroll_Up_\d+ count=\d+/.test(saved.text) && /buttons=L-down/.test(saved.text),
      'the saved expectations name the scroll events and the tap');

    await page.screenshot({path: path.join(args.out, 'playground_view.png')}); // the first screenful
    const shot = path.join(args.out, 'playground.png');
    await page.screenshot({path: shot, fullPage: true});
    const colours = PngColours(shot);
    console.log(`screenshot ${shot}: ${colours.width}x${colours.height}, ${colours.colours} colours, ` +
      `commonest ${(colours.commonestShare * 100).toFixed(1)}%`);
    Check(colours.colours >= 64 && colours.commonestShare < 0.95, 'the screenshot is not blank');

    // The saved file opened again: the same timeline, so the same expectations.
    const expectationsOf = (text) => text.split('\n').filter((line) => line.startsWith('expect ')).join('\n');
    await page.evaluate((text) => window.playground.open(text, 'playground_0x70.zsc'), saved.text);
    Answering(await page.evaluate(() => ({...window.playground.result(), failure: window.playground.failure()})),
      'an opened scenario');
    if (process.env.ZYR_WEB_DEBUG) {
      console.log('after open:', await page.textContent('#events'), JSON.stringify(await page.evaluate(() => {
        const r = window.playground.result();
        return {skipped: r.skipped, entries: r.entries.length, events: r.entries.filter((e) => e.kind === 'event').length,
          replayed: r.replayed};
      })));
    }
    Check(/vertical scroll up: \d+ events?/.test(await page.textContent('#events')), 'the opened scenario shows its scroll');
    const reopened = await page.evaluate(() => window.playground.save(false));
    Check(reopened.ok && expectationsOf(reopened.text) === expectationsOf(saved.text),
      'the opened scenario gives the same timeline (the same expectations)');

    // The session survives a reload.
    await page.evaluate(() => window.playground.keepNow());
    const before = await page.evaluate(() => window.playground.scenarioText());
    await page.reload();
    await page.waitForFunction(() => window.playground && window.playground.ready, null, {timeout: 180000});
    Check((await page.evaluate(() => window.playground.scenarioText())) === before, 'a reload keeps the session');
    Check((await page.textContent('#message')).includes('your last session is back'), 'the page says the session is back');
    Check(/vertical scroll up/.test(await page.textContent('#events')), 'the kept session is shown again');
    await page.click('#reset');
    await page.evaluate(() => window.playground.idle());
    await page.evaluate(() => window.playground.manualClock(0));

    // 200 strokes: two-finger scrolls up and down, one-finger moves and taps in turn, the last a
    // scroll down. The notebook runs on; nothing runs from power-on again.
    const replaysBefore = (await page.evaluate(() => window.playground.stats())).replays;
    for (let i = 0; i < 200; ++i) {
      const kind = i === 199 ? 1 : i % 4;
      const x = 0.3 + 0.1 * ((i >> 2) % 4);
      const line = (x0, y0, x1, y1, n) => Array.from({length: n + 1}, (_, k) => [x0 + ((x1 - x0) * k) / n, y0 + ((y1 - y0) * k) / n]);
      if (kind === 0) {
        await Stroke(page, line(x, 0.8, x, 0.25, 20), {shift: true});
      } else if (kind === 1) {
        await Stroke(page, line(x, 0.2, x, 0.75, 20), {shift: true});
      } else if (kind === 2) {
        await Stroke(page, line(0.2, 0.5, 0.7, 0.45, 15));
      } else {
        await Stroke(page, [[0.5, 0.5], [0.5, 0.5]], {ms: 20, after: 400});
      }
      if (i % 20 === 19) {
        await page.evaluate(() => window.playground.idle());
      }
    }
    result = await Refresh(page);
    Answering(result, '200 strokes');
    const stats = await page.evaluate(() => window.playground.stats());
    Check(stats.replays === replaysBefore, `200 strokes ran on the live notebook (${stats.answers} runs, ` +
      `${stats.replays - replaysBefore} from power-on)`);
    const banner = await page.textContent('#banner-gesture');
    const lastEvent = await page.evaluate(() => [...document.querySelectorAll('#events li.gesture')].pop().textContent);
    Check(/^Vertical scroll down/.test(banner) && /vertical scroll down/.test(lastEvent),
      `the view names the 200th stroke (banner "${banner}", last line "${lastEvent.trim()}")`);
    const tail = await page.evaluate(() => window.playground.scenarioText().trim().split('\n').slice(-3).join(' | '));
    Check(/lift/.test(tail), `the last stroke is in the session (${tail})`);
    const scrollsDown = (await page.textContent('#events')).match(/vertical scroll down: \d+ events?/g) || [];
    Check(scrollsDown.length >= 2, 'the list shows the last strokes one by one');
    await page.screenshot({path: path.join(args.out, 'playground_200.png')});

    // Reset takes over a notebook that powered on in the background; the new session goes on there.
    Check(await page.evaluate(() => window.playground.spareReady()), 'a notebook for a new session powers on in the background');
    const sparesBefore = (await page.evaluate(() => window.playground.stats())).sparesUsed;
    await page.click('#reset');
    await page.evaluate(() => window.playground.idle());
    Check((await page.evaluate(() => window.playground.stats())).sparesUsed === sparesBefore + 1,
      'Reset takes over the notebook powered on beforehand');
    Check((await page.textContent('#banner-gesture')).includes('Touch the pad') &&
      !/vertical scroll/.test(await page.textContent('#events')), 'after Reset the view starts anew');
    await Stroke(page, [[0.5, 0.5], [0.5, 0.5]], {ms: 20, after: 400});
    result = await Refresh(page);
    Answering(result, 'a tap after Reset');
    Check(/^One-finger tap/.test(await page.textContent('#banner-gesture')) && result.geometry !== null &&
      result.geometry.model === 0x70 && /^touch /m.test(await page.evaluate(() => window.playground.scenarioText())),
      'the notebook taken over runs the session\'s next tap');

    // Bad input. A touch beside the pad is none; a drag that leaves the pad lifts.
    let lines = await page.evaluate(() => window.playground.scenarioText());
    await Pointer(page, 'pointerdown', 1.3, 0.5, {advance: 20});
    await Pointer(page, 'pointerup', 1.3, 0.5, {advance: 20});
    Check((await page.evaluate(() => window.playground.scenarioText())).split('touch').length === lines.split('touch').length,
      'a touch beside the pad puts no finger down');
    await Pointer(page, 'pointerdown', 0.5, 0.5, {advance: 20});
    await Pointer(page, 'pointermove', 0.9, 0.5, {advance: 20});
    await Pointer(page, 'pointermove', 1.4, 0.5, {advance: 20});
    Check((await page.evaluate(() => window.playground.fingers())) === 0, 'a finger dragged off the pad lifts');
    await Pointer(page, 'pointermove', 1.6, -0.5, {advance: 20});
    await Pointer(page, 'pointerup', 1.6, -0.5, {advance: 20});
    Answering(await Refresh(page), 'touches outside the pad');

    // Five fingers on a touch screen: the pad reports three.
    for (let id = 11; id <= 15; ++id) {
      await Pointer(page, 'pointerdown', 0.2 + (id - 11) * 0.12, 0.5, {id, pointerType: 'touch', advance: 5});
    }
    Check((await page.evaluate(() => window.playground.fingers())) === 3, 'five touching fingers make three on the pad');
    Check((await page.textContent('#message')).includes('at most three'), 'the page says it left fingers out');
    for (let id = 11; id <= 15; ++id) {
      await Pointer(page, 'pointermove', 0.2 + (id - 11) * 0.12, 0.4, {id, pointerType: 'touch', advance: 15});
    }
    for (let id = 11; id <= 15; ++id) {
      await Pointer(page, 'pointerup', 0.2 + (id - 11) * 0.12, 0.4, {id, pointerType: 'touch', advance: 5});
    }
    Answering(await Refresh(page), 'many fingers');

    // The model switched in the middle of a stroke: the stroke ends with the old pad.
    await Pointer(page, 'pointerdown', 0.3, 0.5, {advance: 15});
    await Pointer(page, 'pointermove', 0.4, 0.5, {advance: 15});
    await page.evaluate(() => window.playground.setModel(0x20));
    await Pointer(page, 'pointermove', 0.5, 0.5, {advance: 15});
    await Pointer(page, 'pointerup', 0.5, 0.5, {advance: 200});
    let after = await Refresh(page);
    Answering(after, 'model switched mid-stroke');
    Check(after.geometry !== null && after.geometry.model === 0x20, 'the new session runs the newly picked model');
    Check(!(await page.evaluate(() => window.playground.scenarioText())).includes('move'),
      'the old stroke does not go on on the new pad');

    // Settings at their extremes, and a value the pad key does not take.
    await page.evaluate(() => window.playground.setModel(0x70));
    for (const [name, value] of [['STV_Slider', '4294967295'], ['Palm_Slider', '0'], ['EGS_V_Area', '4294967295'],
      ['SC_STV', '0'], ['Tap_Enable', '0']]) {
      await page.evaluate(([n, v]) => window.playground.setting(n, v), [name, value]);
      await Advance(page, 10);
    }
    await Pointer(page, 'pointerdown', 0.5, 0.5, {advance: 15});
    for (let i = 1; i <= 10; ++i) {
      await Pointer(page, 'pointermove', 0.5 + i * 0.04, 0.5, {advance: 15});
    }
    await Pointer(page, 'pointerup', 0.9, 0.5, {advance: 300});
    after = await Refresh(page);
    Answering(after, 'settings at their extremes');
    await page.evaluate(() => window.playground.setting('Tap_Enable', '-1'));
    after = await Refresh(page);
    Check((await page.textContent('#message')).includes('Tap_Enable'), 'a value out of range is refused with a message');
    Check(!(await page.evaluate(() => window.playground.scenarioText())).includes('Tap_Enable -1'),
      'the refused value leaves the session');
    Answering(after, 'after a refused value');
    Check(errors.length === 0, `no script error in the page${errors.length ? ': ' + errors.join('; ') : ''}`);
  } finally {
    await browser.close();
    server.close();
  }
  if (failures > 0) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('all checks passed');
}

Main().catch((error) => {
  console.error(error);
  process.exit(1);
});
