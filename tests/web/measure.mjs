// Measures the web version in Debian's headless Chromium: on the title
// screen and in a practice game between two computer players (FM music and
// speech, the shipped defaults), over SECONDS each: the adapter's retraces
// a second (70 in real time), the program's pictures a second (retraces at
// which its picture had changed), the pictures taken for the canvas and
// drawn on it a second, virtual time against
// the page's clock, audio gaps, and the processor time of all of
// Chromium's processes. The page asks for an animation frame only when it
// has a picture to draw, so the canvas updates are its animation frames;
// the script asks for none of its own, which would keep Chromium drawing
// frames the page does not need.
// Usage: node measure.mjs SITE_DIR SHIPPED_DIR [SECONDS] [--uncapped]
// Headless Chromium runs animation frames at 60 a second, as most screens
// refresh; with --uncapped it runs them as fast as it can, which shows
// whether the page could draw all 70 of the program's pictures a second on
// a screen that refreshes at 70 Hz or more.
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, serveSite } from './browser.mjs';

const siteDir = process.argv[2];
const shippedDir = process.argv[3];
const uncapped = process.argv.includes('--uncapped');
const seconds = Number(process.argv.slice(4).find((a) => !a.startsWith('--')) || 15);
const { server, origin } = await serveSite(siteDir);
const { browser, work } = await launchChromium('measure', uncapped ? ['--disable-frame-rate-limit', '--disable-gpu-vsync'] : []);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100;  // clock ticks a second (USER_HZ)

// Processor time (s) of the browser and every process under it, in all
// and by process type (renderer, gpu-process, utility: audio, browser).
function cpuSeconds() {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  const time = new Map();
  for (const pid of all) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, fields[1]);
      time.set(pid, (Number(fields[11]) + Number(fields[12])) / ticks);
    } catch (e) { /* gone */ }
  }
  const root = String(browser.process().pid);
  const byType = { total: 0 };
  for (const pid of time.keys()) {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parent.get(p)) {
      if (p === root) {
        let type = 'browser';
        try {
          const m = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
          if (m) type = m[1];
        } catch (e) { /* gone */ }
        byType[type] = (byType[type] || 0) + time.get(pid);
        byType.total += time.get(pid);
        break;
      }
    }
  }
  return byType;
}

async function sample(page) {
  return page.evaluate(() => {
    const m = window.stackle;
    const c = JSON.parse(m.UTF8ToString(m._stackle_counts()));
    c.gaps = m.stacklePage.audioGaps();
    c.wall = performance.now();
    return c;
  });
}

async function measure(page, what) {
  await sleep(2000);
  const a = await sample(page);
  const cpuA = cpuSeconds();
  await sleep(seconds * 1000);
  const b = await sample(page);
  const cpuB = cpuSeconds();
  const wall = (b.wall - a.wall) / 1000;
  const per = (k) => ((b[k] - a[k]) / wall).toFixed(1);
  const cpu = (k) => (100 * ((cpuB[k] || 0) - (cpuA[k] || 0)) / wall).toFixed(1);
  const types = Object.keys(cpuB).filter((k) => k !== 'total').map((k) => `${k} ${cpu(k)}%`).join(', ');
  const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`${what}: ${per('retraces')} retraces/s, ${per('produced')} program pictures/s, ` +
    `${per('pictures')} taken for the canvas/s, ${per('presented')} canvas updates/s, ` +
    `virtual time ${((b.virtualMs - a.virtualMs) / 1000 / wall).toFixed(3)} x the page clock, ` +
    `${b.gaps - a.gaps} audio gaps (render quanta without sound), ${((b.silenceFrames - a.silenceFrames) / 48).toFixed(0)} ms of silence put in, ` +
    `Chromium CPU ${cpu('total')}% of one core (${types}) over ${wall.toFixed(1)} s, load average ${load}`);
}

async function open(query = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(`${origin}/${query}`);
  await page.waitForFunction(() => window.stackle && window.stackle._stackle_virtual_ms() >= 0, { timeout: 30000 });
  await page.waitForFunction(() => JSON.parse(window.stackle.UTF8ToString(window.stackle._stackle_state())).currentScreen === 'title', { timeout: 60000 });
  return page;
}

try {
  let page = await open('?seed=1');
  await measure(page, 'title');
  // A practice game between two computer players: the shipped settings
  // with play mode 1 and both sides the computer's.
  const shipped = fs.readFileSync(path.join(shippedDir, 'stackle.set'), 'latin1');
  const lines = shipped.split('\n');
  lines[4] = '1\r';
  lines[6] = '3\r';
  const settings = Buffer.from(lines.join('\n'), 'latin1');
  // Written with no game open, which would keep its own files on closing.
  await page.close();
  page = await browser.newPage();
  await page.goto(`${origin}/audio-worklet.js`);
  await page.evaluate(async (bytes) => {
    await new Promise((resolve) => {
      const open = indexedDB.open('stackle', 1);
      open.onsuccess = () => {
        const tx = open.result.transaction('gamedir', 'readwrite');
        tx.objectStore('gamedir').put({ version: 1, savedAt: Date.now(), files: { 'stackle.set': new Uint8Array(bytes) } }, 'files');
        tx.oncomplete = resolve;
      };
    });
  }, [...settings]);
  await page.close();
  page = await open('?seed=1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => JSON.parse(window.stackle.UTF8ToString(window.stackle._stackle_state())).currentScreen === 'game', { timeout: 30000 });
  await measure(page, 'practice game, two computer players, FM music and speech');
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
