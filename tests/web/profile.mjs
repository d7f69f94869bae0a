// Where the page's main thread spends its time on the title screen: a
// sampling profile from Chromium's DevTools protocol, self time by
// function. Build the page with -DSTACKLE_WEB_PROFILING=ON for the names
// of the game's functions.
// Usage: node profile.mjs SITE_DIR [SECONDS]
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, serveSite } from './browser.mjs';

const siteDir = process.argv[2];
const seconds = Number(process.argv[3] || 8);
if (!siteDir) {
  console.error('usage: node profile.mjs SITE_DIR [SECONDS]');
  process.exit(2);
}
const { server, origin } = await serveSite(siteDir);
const { browser, work } = await launchChromium('profile');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 800 });
  await page.goto(`${origin}/?seed=1`);
  await sleep(4000);
  const cdp = await page.createCDPSession();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await sleep(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');

  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const byNode = new Map();
  profile.samples.forEach((id, i) => byNode.set(id, (byNode.get(id) || 0) + (profile.timeDeltas[i] || 0)));
  const byName = new Map();
  let total = 0;
  for (const [id, time] of byNode) {
    const frame = nodes.get(id).callFrame;
    const name = frame.functionName || `(${frame.url.split('/').pop()})`;
    byName.set(name, (byName.get(name) || 0) + time);
    total += time;
  }
  for (const [name, time] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, 30))
    console.log(`${((100 * time) / total).toFixed(1).padStart(5)}% ${name}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
