// The web version in Debian's headless Chromium, driven through the DevTools
// protocol (puppeteer-core; no browser is downloaded):
//   1. the title screen appears on the canvas;
//   2. a head-to-head game played by key events in the page ends in the
//      same state as the native headless program given the same seed and
//      keys (the replay the page recorded), with the same port trace;
//   3. the settings and the chart survive quitting and a page reload;
//   4. they are kept when the tab is hidden;
//   5. a replay loaded into the page plays as in the native program;
//   6. MIDI music plays on the page's own synthesizer (FluidSynth);
//   7. game controllers (the browser's, stood in for by the test) drive
//      the menus, the first controller only;
//   8. F12 downloads the picture as a 4:3 PNG; options in the address
//      apply, and wrong ones are reported and left out.
// Usage: node test.mjs SITE_DIR NATIVE_STACKLE SHIPPED_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, serveSite } from './browser.mjs';

const [siteDir, nativeStackle, shippedDir] = process.argv.slice(2);
if (!siteDir || !nativeStackle || !shippedDir) {
  console.error('usage: node test.mjs SITE_DIR NATIVE_STACKLE SHIPPED_DIR');
  process.exit(2);
}

// A plain static server, as any would do: no special headers.
const { server, origin } = await serveSite(siteDir);
const { browser, work } = await launchChromium('test');

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${!ok && detail ? '\n     ' + detail : ''}`);
  if (!ok) ++failures;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openGame(query = '', before = null) {
  const page = await browser.newPage();
  if (before) await page.evaluateOnNewDocument(before);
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

  // 6. MIDI music on the page's synthesizer: the settings with music
  // device 2 (MIDI), written into the browser's storage with no game open.
  await page.close();
  const shipped = fs.readFileSync(path.join(shippedDir, 'stackle.set'), 'latin1').split('\n');
  shipped[9] = '2\r';
  page = await browser.newPage();
  await page.goto(`${origin}/audio-worklet.js`);
  await page.evaluate(async (bytes) => {
    await new Promise((resolve) => {
      const open = indexedDB.open('stackle', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('gamedir');
      open.onsuccess = () => {
        const tx = open.result.transaction('gamedir', 'readwrite');
        tx.objectStore('gamedir').put({ version: 1, savedAt: Date.now(), files: { 'stackle.set': new Uint8Array(bytes) } }, 'files');
        tx.oncomplete = resolve;
      };
    });
  }, [...Buffer.from(shipped.join('\n'), 'latin1')]);
  await page.close();
  // The synthesizer's note-ons and loudest sample, and the loudest sample
  // the page's audio output was given.
  page = await openGame('?seed=1', () => {
    window.heard = { noteOns: 0, synthPeak: 0, outputPeak: 0 };
    const watch = setInterval(() => {
      const page = window.stackle && window.stackle.stacklePage;
      const fluid = page && page.fluid;
      if (!fluid) return;
      clearInterval(watch);
      // The game reaches FluidSynth through page.fluid at every call (and
      // FluidSynth's module puts its own functions back after a first
      // call), so the watch stands in for page.fluid.
      const watched = {
        _fluid_synth_noteon: (...a) => {
          if (a[3] > 0) ++window.heard.noteOns;
          return fluid._fluid_synth_noteon(...a);
        },
        _fluid_synth_write_float: (synth, frames, left, ...rest) => {
          const result = fluid._fluid_synth_write_float(synth, frames, left, ...rest);
          for (const v of fluid.HEAPF32.subarray(left >> 2, (left >> 2) + frames))
            window.heard.synthPeak = Math.max(window.heard.synthPeak, Math.abs(v));
          return result;
        },
      };
      const proxy = new Proxy(fluid, { get: (target, name) => watched[name] || target[name] });
      Object.defineProperty(page, 'fluid', { get: () => proxy });
      const push = page.audioPush;
      page.audioPush = (stereo) => {
        for (const v of stereo) window.heard.outputPeak = Math.max(window.heard.outputPeak, Math.abs(v));
        return push(stereo);
      };
    }, 1);
  });
  const midi = await waitForState(page, (s) => s.currentScreen === 'title', 'the title');
  await sleep(500);
  await key(page, 'Enter');
  await waitForState(page, (s) => s.currentScreen === 'chart', 'the chart with its MIDI music');
  await page.evaluate(() => { window.heard.outputPeak = 0; });  // the chart has music only
  await page.waitForFunction(() => window.heard.noteOns > 10 && window.heard.outputPeak > 1000, { timeout: 20000 }).catch(() => {});
  const heard = await page.evaluate(() => window.heard);
  check(midi.settings.musicDevice === 2 && heard.noteOns > 10 && heard.synthPeak > 0.01 && heard.outputPeak > 1000,
    'MIDI music plays on the page\'s synthesizer', `${JSON.stringify(heard)}; music device ${midi.settings.musicDevice}`);
  await page.close();

  // 7. Two controllers, as the browser reports them in its standard layout.
  const pads = () => {
    const pad = (index) => ({
      index, id: `Test pad ${index}`, connected: true, mapping: 'standard', timestamp: 0,
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
      axes: [0, 0, 0, 0],
    });
    window.testPads = [pad(0), pad(1)];
    navigator.getGamepads = () => window.testPads;
    window.padButton = (index, button, down) => {
      window.testPads[index].buttons[button] = { pressed: down, touched: down, value: down ? 1 : 0 };
    };
  };
  page = await openGame('?seed=1', pads);
  await waitForState(page, (s) => s.currentScreen === 'title', 'the title with controllers');
  const padPress = async (index, button) => {
    await page.evaluate((i, b) => window.padButton(i, b, true), index, button);
    await sleep(100);
    await page.evaluate((i, b) => window.padButton(i, b, false), index, button);
    await sleep(300);
  };
  await sleep(500);
  await padPress(1, 9);  // Start on the second: the first drives the menus
  await sleep(500);
  const stillTitle = (await state(page)).currentScreen === 'title';
  await padPress(0, 9);  // Start on the first: Enter
  const padChart = await waitForState(page, (s) => s.currentScreen === 'chart', 'the chart by Start', 10000).catch(() => null);
  check(stillTitle && !!padChart, 'the first controller drives the menus: its Start button is Enter, the second\'s nothing');
  await padPress(1, 1);  // B on the second, which works on the chart: Esc
  const backToTitle = await waitForState(page, (s) => s.currentScreen === 'title', 'the title by B', 10000).catch(() => null);
  check(!!backToTitle, 'on the chart the second controller works too (B is Esc)');

  // 8. F12: the picture as a PNG download, 640 x 480 for the 640 x 350 title.
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.keyboard.press('F12');
  let shot = null;
  for (let i = 0; i < 50 && !shot; ++i) {
    await sleep(100);
    shot = fs.readdirSync(downloads).find((f) => /^stackle-\d{8}-\d{6}\.png$/.test(f)) || null;
  }
  const png = shot ? fs.readFileSync(path.join(downloads, shot)) : Buffer.alloc(0);
  const size = png.length > 24 && png.toString('latin1', 1, 4) === 'PNG' ? [png.readUInt32BE(16), png.readUInt32BE(20)] : [];
  const shotSaid = await page.evaluate(() => document.getElementById('status').textContent);
  check(size[0] === 640 && size[1] === 480, 'F12 downloads the picture as a 640 x 480 PNG', `${shot} ${size}; status "${shotSaid}"`);
  await page.close();

  page = await openGame('?seed=1&adapter=cga&speech-volume=0');
  await waitForState(page, (s) => s.currentScreen === 'title', 'the title on CGA');
  await page.waitForFunction(() => JSON.parse(window.stackle.UTF8ToString(window.stackle._stackle_counts())).presented > 5);
  const cga = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  await page.close();
  page = await openGame('?seed=1&music-volume=900');
  await waitForState(page, (s) => s.currentScreen === 'title', 'the title with a wrong option');
  const said = await page.evaluate(() => document.getElementById('status').textContent);
  check(cga[1] !== 350 && /Options in the address ignored: .*music-volume/.test(said),
    'options in the address apply; a wrong one is reported and left out', `CGA picture ${cga}; status "${said}"`);
  await page.close();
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
