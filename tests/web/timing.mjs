// How quickly the playground shows a stroke, as a person's strokes come one after another: real
// pointer input from the browser (not the test's hand-moved clock), 200 strokes, and for each the
// time from its end (the pointer-up event's own time stamp) to the next frame after the view took
// in the run that includes it; then Reset and a change of model, each from the click to the view
// showing the new session. Prints the figures; it asserts nothing and is no test.
//
//   node timing.mjs --web-dir build/web [--chromium PATH] [--strokes 200] [--out DIR] [--trace FILE]
//
// --trace records the browser's own trace of the strokes into FILE and prints, for the page's tasks
// over 50 ms, how much of their time the page's thread spent running: a long task that ran for a
// few milliseconds waited for a processor (a loaded machine), one that ran long did too much.
import {chromium} from 'playwright-core';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

function Args() {
  const args = {chromium: '/usr/bin/chromium', strokes: '200'};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) {
    args[argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
  }
  if (!args.webDir) {
    throw new Error('missing --web-dir');
  }
  return args;
}

const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};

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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function Median(values) {
  if (values.length === 0) {
    return NaN;
  }
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The page's tasks over 50 ms in a trace: {wall, cpu} in ms (the renderer's main thread).
function LongTasksOfTrace(buffer) {
  const trace = JSON.parse(buffer.toString('utf8'));
  const events = trace.traceEvents || trace;
  const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  return events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && e.dur > 50000 && mains.has(`${e.pid}:${e.tid}`))
    .map((e) => ({wall: e.dur / 1000, cpu: (e.tdur || 0) / 1000}));
}

// Median and largest time of starts, apart for those a spare notebook served.
function StartFigures(what, starts) {
  const part = (spare) => {
    const ms = starts.filter((s) => s.spare === spare).map((s) => s.ms);
    return ms.length === 0 ? '' : `${spare ? 'on a spare' : 'powered on anew'} median ${Median(ms).toFixed(0)} ms ` +
      `(max ${Math.max(...ms).toFixed(0)}, ${ms.length}x)`;
  };
  return `${what} ${[part(true), part(false)].filter(Boolean).join(', ')}`;
}

async function Main() {
  const args = Args();
  const count = Number(args.strokes);
  const server = await Serve(args.webDir);
  const browser = await chromium.launch({
    executablePath: args.chromium,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({viewport: {width: 1440, height: 900}});
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.playground && window.playground.ready, null, {timeout: 180000});
    // Points of the pad on screen, worked out once (asking the page during a stroke would make it
    // lay itself out in the middle of what is measured).
    const [p0, p1] = await page.evaluate(() => [window.playground.clientPoint(0, 0), window.playground.clientPoint(1, 1)]);
    const at = (fx, fy) => ({x: p0.x + fx * (p1.x - p0.x), y: p0.y + fy * (p1.y - p0.y)});
    if (args.trace) {
      await browser.startTracing(page, {path: args.trace, categories: ['devtools.timeline',
        'disabled-by-default-devtools.timeline']});
    }
    const started = Date.now();
    for (let i = 0; i < count; ++i) {
      // Two-finger scrolls up and down, one-finger moves and taps, in turn.
      const kind = i % 4;
      const x = 0.3 + 0.1 * ((i >> 2) % 4);
      if (kind === 0 || kind === 1) {
        await page.keyboard.down('Shift');
      }
      const from = kind === 0 ? at(x, 0.8) : kind === 1 ? at(x, 0.2) : kind === 2 ? at(0.2, 0.5) :
        at(0.5, 0.5);
      const to = kind === 0 ? at(x, 0.25) : kind === 1 ? at(x, 0.75) : kind === 2 ? at(0.7, 0.45) : from;
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      const moves = kind === 3 ? 0 : 15;
      for (let k = 1; k <= moves; ++k) {
        await page.mouse.move(from.x + ((to.x - from.x) * k) / moves, from.y + ((to.y - from.y) * k) / moves);
        await sleep(16);
      }
      if (kind === 3) {
        await sleep(40);
      }
      await page.mouse.up();
      if (kind === 0 || kind === 1) {
        await page.keyboard.up('Shift');
      }
      await sleep(250);
    }
    await sleep(1500);
    const traced = args.trace ? LongTasksOfTrace(await browser.stopTracing()) : null;
    const m = await page.evaluate(() => window.playground.measurements());
    const stats = await page.evaluate(() => window.playground.stats());
    const elapsed = (Date.now() - started) / 1000;
    if (args.out) {
      fs.mkdirSync(args.out, {recursive: true});
      await page.screenshot({path: path.join(args.out, 'timing_view.png')});
    }
    // Starting over: Reset (the same model) and another model, each from the click to the view
    // showing the new session, after the page had time to power a spare notebook on (it does so
    // once the input pauses).
    const starts = {};
    const model = await page.evaluate(() => Number(document.querySelector('#model').value));
    const other = await page.evaluate((model) => [...document.querySelectorAll('#model option')].map((o) => Number(o.value))
      .find((value) => value !== model), model);
    for (const [what, act] of [['reset', () => page.click('#reset')],
      ['model', (i) => page.selectOption('#model', String(i % 2 ? model : other))]]) {
      starts[what] = [];
      for (let i = 0; i < 6; ++i) {
        await page.evaluate(() => window.playground.spareReady());
        await sleep(what === 'model' ? 4000 : 500); // a model change: the spare of the model used before, too
        const before = (await page.evaluate(() => window.playground.measurements().starts)).length;
        await act(i);
        await page.waitForFunction((n) => window.playground.measurements().starts.length > n, before, {timeout: 60000});
        starts[what].push((await page.evaluate(() => window.playground.measurements().starts)).at(-1));
      }
    }
    const m2 = await page.evaluate(() => window.playground.measurements());
    const lat = m.latencies;
    const early = lat.slice(0, 5);
    const late = lat.slice(Math.max(0, count - 11), count);
    const overlapping = m.longTasks.filter((t) => m.strokes.some((s) => t.start < s.end && t.start + t.duration > s.start));
    const longest = overlapping.reduce((a, t) => Math.max(a, t.duration), 0);
    // The same for the first five strokes and the last ten apart.
    const during = (from, to) => m.longTasks.filter((t) => m.strokes.slice(from, to)
      .some((s) => t.start < s.end && t.start + t.duration > s.start)).length;
    // What ran in the long frames during strokes, by the browser's attribution.
    const frames = m.longFrames.filter((f) => m.strokes.some((s) => f.start < s.end && f.start + f.duration > s.start));
    const blame = new Map();
    for (const f of frames) {
      for (const script of f.scripts) {
        blame.set(script.what, (blame.get(script.what) || 0) + script.ms);
      }
      blame.set('(style, layout and paint)', (blame.get('(style, layout and paint)') || 0) + f.render);
    }
    const blamed = [...blame.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6)
      .map(([what, ms]) => `${what}: ${ms.toFixed(0)} ms`).join('; ');
    const work = (from, to) => Median(m.work.filter((w) => w.stroke >= from && w.stroke <= to).map((w) => w.ms));
    const lines = [
      `strokes drawn: ${count} in ${elapsed.toFixed(0)} s; shown: ${lat.length}; runs: ${stats.answers}, ` +
        `of which ran anew: ${stats.replays}`,
      `stroke end -> shown, strokes 1-5: median ${Median(early).toFixed(1)} ms (max ${Math.max(...early).toFixed(1)})`,
      `stroke end -> shown, strokes ${count - 10}-${count}: median ${Median(late).toFixed(1)} ms ` +
        `(max ${Math.max(...late).toFixed(1)})`,
      `ratio late/early: ${(Median(late) / Median(early)).toFixed(2)}; all strokes: median ${Median(lat).toFixed(1)} ms, ` +
        `max ${Math.max(...lat).toFixed(1)} ms`,
      `worker time per change: strokes 1-5 median ${work(0, 5).toFixed(1)} ms, strokes ${count - 10}-${count} ` +
        `median ${work(count - 10, count).toFixed(1)} ms`,
      `main-thread tasks over 50 ms during strokes: ${overlapping.length} (longest ${longest.toFixed(0)} ms); ` +
        `strokes 1-5: ${during(0, 5)}, strokes ${count - 10}-${count}: ${during(count - 11, count)}; ` +
        `over the whole run: ${m.longTasks.length}`,
      `frames over 50 ms during strokes: ${frames.length}` + (frames.length ? ` (${blamed})` : ''),
      `starting over, click to shown: ${StartFigures('Reset', starts.reset)}; ${StartFigures('another model', starts.model)}`,
      `a spare notebook powers on in: median ${Median(m2.spareMs).toFixed(0)} ms (${m2.spareMs.length} prepared)`,
      `virtual time ${(stats.virtualMs / 1000).toFixed(1)} s, ${stats.entryTotal} timeline entries`,
      `the page's own handling of answers over 16 ms: ${m.slow.length} (longest ` +
        `${m.slow.reduce((a, t) => Math.max(a, t.ms), 0).toFixed(0)} ms)`,
    ];
    if (traced && traced.length === 0) {
      lines.push('traced: no page task over 50 ms');
    } else if (traced) {
      lines.push(`traced: ${traced.length} page tasks over 50 ms; their time median ` +
        `${Median(traced.map((t) => t.wall)).toFixed(0)} ms, of which running median ` +
        `${Median(traced.map((t) => t.cpu)).toFixed(0)} ms (max ${Math.max(0, ...traced.map((t) => t.cpu)).toFixed(0)} ms)`);
    }
    console.log(lines.join('\n'));
    if (args.out) {
      fs.writeFileSync(path.join(args.out, 'timing.txt'), lines.join('\n') + '\n');
    }
  } finally {
    await browser.close();
    server.close();
  }
}

Main().catch((error) => {
  console.error(error);
  process.exit(1);
});
