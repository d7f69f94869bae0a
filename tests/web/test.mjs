// The web version in Debian's headless Chromium, driven through the DevTools
// protocol (puppeteer-core; no browser is downloaded):
//   1. the title screen appears on the canvas;
//   2. a head-to-head game played by key events in the page ends in the
//      same state as the native headless program given the same seed and
//      keys (the replay the page recorded), with the same port trace;
//   3. the settings and the chart survive quitting and a page reload;
//   4. they are kept when the tab is hidden;
//   5. a replay loaded into the page plays as in the native program.
// Usage: node test.mjs SITE_DIR NATIVE_STACKLE SHIPPED_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [siteDir, nativeStackle, shippedDir] = process.argv.slice(2);
if (!siteDir || !nativeStackle || !shippedDir) {
  console.error('usage: node test.mjs SITE_DIR NATIVE_STACKLE SHIPPED_DIR');
  process.exit(2);
}

// A plain static server, as any would do: no special headers.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(siteDir, name === '/' ? 'index.html' : path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  fs.readFile(file, (err, data) => {
    if (err) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(data);
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'stackle-web-test-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
  ],
});

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${!ok && detail ? '\n     ' + detail : ''}`);
  if (!ok) ++failures;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openGame(query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(`${origin}/${query}`);
  await page.waitForFunction(() => window.stackle && window.stackle._stackle_virtual_ms() >= 0, { timeout: 30000 });
  return page;
}

const state = (page) => page.evaluate(() => JSON.parse(window.stackle.UTF8ToString(window.stackle._stackle_state())));

async function waitForState(page, test, what, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const s = await state(page);
    if (test(s)) return s;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; screen ${s.currentScreen}`);
    await sleep(100);
  }
}

async function key(page, name, hold = 60) {
  await page.keyboard.down(name);
  await sleep(hold);
  await page.keyboard.up(name);
  await sleep(150);
}

// The settings and the chart as the state report gives them (without the
// chart screen's cursors, which are not kept).
const kept = (s) => JSON.stringify({ settings: s.settings, names: s.chart.playerNames, defeats: s.chart.defeats });

try {
  // 1. The title screen, drawn on the canvas.
  let page = await openGame('?seed=4242&trace=1');
  await waitForState(page, (s) => s.currentScreen === 'title', 'the title screen');
  await page.waitForFunction(() => JSON.parse(window.stackle.UTF8ToString(window.stackle._stackle_counts())).presented > 5);
  const picture = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] | data[i + 1] | data[i + 2]) ++lit;
    return { width: c.width, height: c.height, lit };
  });
  check(picture.width === 640 && picture.height === 350 && picture.lit > 10000, 'the title screen appears',
    JSON.stringify(picture));

  // 2. A head-to-head game: the chart, both players (empty passwords), then
  // both dropping fast until a side has lost.
  await sleep(1000);
  await key(page, 'Enter');
  await waitForState(page, (s) => s.currentScreen === 'chart', 'the chart');
  await key(page, '6');
  await key(page, 'Enter');
  await sleep(300);
  await key(page, 'Enter');
  await sleep(300);
  await key(page, 'Enter');
  await waitForState(page, (s) => s.currentScreen === 'game', 'the game');
  const end = Date.now() + 60000;
  for (;;) {
    const s = await state(page);
    if (s.game.SideState.lost.some((l) => l)) break;
    if (Date.now() > end) throw new Error('the game did not end');
    await key(page, 'Space', 30);
    await key(page, 'Numpad0', 30);
  }
  const at = Math.ceil(await page.evaluate(() => window.stackle._stackle_virtual_ms())) + 500;
  await page.evaluate((ms) => window.stackle._stackle_capture_at(ms), at);
  await page.waitForFunction(() => window.stackle._stackle_capture_done() === 1, { timeout: 20000 });
  const pageRun = await page.evaluate(() => {
    const m = window.stackle;
    m._stackle_capture_trace();
    return {
      state: m.UTF8ToString(m._stackle_capture_state()),
      replay: m.UTF8ToString(m._stackle_capture_replay()),
      trace: new TextDecoder().decode(m.FS.readFile('/trace.txt')),
    };
  });
  const gameDir = path.join(work, 'native');
  fs.mkdirSync(gameDir);
  for (const f of fs.readdirSync(shippedDir)) fs.copyFileSync(path.join(shippedDir, f), path.join(gameDir, f));
  fs.writeFileSync(path.join(work, 'page.rec'), pageRun.replay);
  const native = spawnSync(nativeStackle, [
    '--headless', '--game-dir', gameDir, '--replay', path.join(work, 'page.rec'),
    '--state', `${at}:${path.join(work, 'native.json')}`, '--trace', path.join(work, 'native.trace'),
  ], { encoding: 'utf8' });
  check(native.status === 0 && fs.existsSync(path.join(work, 'native.json')),
    'the native program plays the page\'s replay', `capture at ${at} ms; ${native.stdout}${native.stderr}`);
  fs.writeFileSync(path.join(work, 'page.json'), pageRun.state);
  fs.writeFileSync(path.join(work, 'page.trace'), pageRun.trace);
  const nativeJson = path.join(work, 'native.json');
  const nativeState = fs.existsSync(nativeJson) ? fs.readFileSync(nativeJson, 'utf8').trim() : '';
  check(JSON.parse(pageRun.state).game.SideState.lost.some((l) => l), 'the head-to-head game in the page has ended');
  check(nativeState === pageRun.state, 'the game ends in the same state as in the native program',
    `page ${pageRun.state.slice(0, 300)}\n     native ${nativeState.slice(0, 300)}`);
  const nativeTrace = fs.readFileSync(path.join(work, 'native.trace'), 'utf8');
  check(nativeTrace === pageRun.trace && nativeTrace.length > 0, 'the native replay writes the same port trace',
    `page ${pageRun.trace.length} bytes, native ${nativeTrace.length} bytes`);

  // 3. Back to the title and quit: the files are kept; a reload finds them.
  await key(page, 'Escape');
  await sleep(500);
  const title = await waitForState(page, (s) => s.currentScreen === 'title' || s.currentScreen === 'chart', 'the title', 20000)
    .then(async (s) => {
      if (s.currentScreen === 'chart') {
        await key(page, 'Escape');
        return waitForState(page, (t) => t.currentScreen === 'title', 'the title', 20000);
      }
      return s;
    });
  const beforeQuit = kept(title);
  await key(page, 'Escape');
  await page.waitForFunction(() => /Saved/.test(document.getElementById('status').textContent), { timeout: 20000 });
  await page.close();
  page = await openGame('?seed=1');
  const reloaded = await waitForState(page, (s) => s.currentScreen === 'title', 'the title after reload');
  check(kept(reloaded) === beforeQuit, 'the settings and the chart survive quitting and a reload',
    `before ${beforeQuit.slice(0, 200)}\n     after  ${kept(reloaded).slice(0, 200)}`);
  const played = JSON.parse(beforeQuit);
  check(JSON.stringify(played.defeats) !== JSON.stringify(played.defeats.map((r) => r.map(() => 0))),
    'the chart kept holds the game just played');

  // 5. The page plays its own replay (loaded as from a file) as the native
  // program does.
  const earlier = at - 2000;
  const nativeEarlier = spawnSync(nativeStackle, [
    '--headless', '--game-dir', gameDir, '--replay', path.join(work, 'page.rec'),
    '--state', `${earlier}:${path.join(work, 'native-earlier.json')}`,
  ], { encoding: 'utf8' });
  await page.evaluate((text) => sessionStorage.setItem('stackle-replay', text), pageRun.replay);
  await page.reload();
  await page.waitForFunction(() => window.stackle && window.stackle._stackle_virtual_ms() >= 0, { timeout: 30000 });
  await page.evaluate((ms) => window.stackle._stackle_capture_at(ms), earlier);
  await page.waitForFunction(() => window.stackle._stackle_capture_done() === 1, { timeout: 60000 });
  const replayed = await page.evaluate(() => window.stackle.UTF8ToString(window.stackle._stackle_capture_state()));
  await page.waitForFunction(() => /replay has ended/.test(document.getElementById('status').textContent), { timeout: 20000 });
  check(nativeEarlier.status === 0 && replayed === fs.readFileSync(path.join(work, 'native-earlier.json'), 'utf8').trim(),
    'a replay loaded into the page plays as in the native program', replayed.slice(0, 200));
  await page.close();

  // 4. Change an option and hide the tab: the change is kept.
  page = await openGame('?seed=1');
  const beforeChange = kept(await waitForState(page, (s) => s.currentScreen === 'title', 'the title'));
  await key(page, ' ');
  await waitForState(page, (s) => s.currentScreen === 'options', 'the options');
  await key(page, 'ArrowRight');
  const changed = kept(await state(page));
  const other = await browser.newPage();
  await other.bringToFront();
  await sleep(1000);
  const hidden = await page.evaluate(() => document.visibilityState);
  await page.close();
  await other.close();
  page = await openGame('?seed=1');
  const afterHide = await waitForState(page, (s) => s.currentScreen === 'title', 'the title after hiding');
  check(hidden === 'hidden' && changed !== beforeChange && kept(afterHide) === changed, 'a setting changed before the tab was hidden is kept',
    `visibility ${hidden}; ${changed.slice(0, 200)} / ${kept(afterHide).slice(0, 200)}`);
} catch (e) {
  check(false, 'the run went through', e.stack);
} finally {
  await browser.close();
  server.close();
  if (failures) console.log(`the run's files are kept in ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all web checks passed');
process.exit(failures ? 1 : 0);
