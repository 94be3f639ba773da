// The live page in a real browser against a running world: the instance list, live phases against
// the JSON stream, pause and scrub, reconnection after a reload, zoom and Fit, the detail tables,
// an instance named in the address, and no request to another host.
//
// Run by run-live-browser-test.sh, which starts `KXWorld --serve 127.0.0.1:0` and passes:
//   KXBT_LIVE_URL    the address the world printed
//   KXBT_CHROMIUM    the browser to drive
//   KXBT_PICTURES    where to write live-view.png (the world's tree at 1,400 px), if set
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const url = process.env.KXBT_LIVE_URL;
assert.ok(url, 'KXBT_LIVE_URL is not set');
assert.ok(process.env.KXBT_CHROMIUM, 'KXBT_CHROMIUM is not set');
const origin = new URL(url).origin;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(check, what, limit = 15000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Follows the stream of one instance as the page does, keeping every snapshot by revision. */
function follow(instance) {
  const snapshots = new Map();
  let pending = '';
  const request = http.get(`${origin}/api/stream?instance=${encodeURIComponent(instance)}`, (response) => {
    response.setEncoding('utf8');
    response.on('data', (text) => {
      pending += text;
      for (let end = pending.indexOf('\n\n'); end >= 0; end = pending.indexOf('\n\n')) {
        const block = pending.slice(0, end);
        pending = pending.slice(end + 2);
        const name = /^event: (.*)$/m.exec(block);
        const data = /^data: (.*)$/m.exec(block);
        if (name && name[1] === 'snapshot' && data) {
          const snapshot = JSON.parse(data[1]);
          if (snapshot.Instance === instance) snapshots.set(snapshot.Revision, snapshot);
        }
      }
    });
  });
  request.on('error', () => {});
  return { snapshots, close: () => request.destroy() };
}

let context;
let page;
let stream;
const foreign = [];
const errors = [];
const profile = mkdtempSync(join(tmpdir(), 'kxbt-chromium-'));

before(async () => {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KXBT_CHROMIUM,
    headless: true,
    viewport: { width: 1400, height: 820 },
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  await context.route('**/*', (route) => {
    const requested = route.request().url();
    if (new URL(requested).origin === origin) return route.continue();
    foreign.push(requested);
    return route.abort();
  });
  page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url);
});

after(async () => {
  stream?.close();
  await context?.close();
  rmSync(profile, { recursive: true, force: true });
});

/** What the page shows, read at one moment: the snapshot's revision and every node's phase. */
function shown() {
  return page.evaluate(() => ({
    revision: Number(document.getElementById('position').getAttribute('data-revision')),
    phases: [...document.querySelectorAll('#tree .node')].map((node) => node.getAttribute('data-phase')),
    instance: document.querySelector('#instances li.selected')?.getAttribute('data-instance'),
  }));
}

/** Where the tree's boxes are on the screen, and the picture's own box. */
function boxesOnScreen() {
  return page.evaluate(() => ({
    view: document.getElementById('tree').getBoundingClientRect().toJSON(),
    boxes: [...document.querySelectorAll('#tree .node')].map((node) => ({
      index: Number(node.getAttribute('data-index')), ...node.querySelector('rect.box').getBoundingClientRect().toJSON() })),
  }));
}

function inside(box, view) {
  const slack = 0.5;
  return box.left >= view.left - slack && box.top >= view.top - slack && box.right <= view.right + slack && box.bottom <= view.bottom + slack;
}

/** The zoom's transform of the picture. */
function zoomed() {
  return page.getAttribute('#viewport', 'transform');
}

/** The phases of the snapshot of that revision in the test's own stream, once it has arrived. */
async function streamed(revision) {
  const snapshot = await waitFor(() => stream.snapshots.get(revision), `revision ${revision} in the stream`, 5000);
  return snapshot.Nodes.map((node) => node.Phase);
}

test('the instance list fills with the brains the server has seen', async () => {
  const listed = async () => page.$$eval('#instances li', (items) => items.map((item) => item.getAttribute('data-instance')));
  await waitFor(async () => (await listed()).length >= 20, 'twenty guards in the list');
  const served = await (await fetch(`${origin}/api/instances`)).json();
  const ids = await listed();
  for (const instance of served.slice(0, 20)) assert.ok(ids.includes(instance.Instance), `${instance.OwnerName} is listed`);
  const owners = await page.$$eval('#instances li .owner', (names) => names.map((name) => name.textContent));
  assert.ok(owners.includes('Guard_0'), 'the list names guards by the part of their path that tells them apart');
});

test('the selected brain is followed live, and its phases are those of the stream', async () => {
  await page.waitForSelector('#tree .node');
  const first = await shown();
  assert.ok(first.instance, 'the first instance is selected');
  stream = follow(first.instance);
  await waitFor(() => stream.snapshots.size > 0, 'the test\'s own stream');
  const seen = new Set();
  let checked = 0;
  const end = Date.now() + 8000;
  while (Date.now() < end && (seen.size < 2 || checked < 10)) {
    const now = await shown();
    if (stream.snapshots.has(now.revision) || now.revision > Math.min(...stream.snapshots.keys())) {
      assert.deepEqual(now.phases, await streamed(now.revision), `revision ${now.revision}`);
      seen.add(JSON.stringify(now.phases));
      checked += 1;
    }
    await sleep(150);
  }
  assert.ok(checked >= 10, 'the page moved on with the world');
  assert.ok(seen.size >= 2, 'the phases changed over time');
  assert.match(await page.textContent('#status'), /following live/);
  assert.deepEqual(errors, []);
});

test('pausing holds the snapshot, and the slider and steps scrub back through those kept', async () => {
  await page.click('#follow');
  assert.equal(await page.textContent('#follow'), 'Follow live');
  const held = await shown();
  const kept = Number(await page.$eval('#slider', (slider) => slider.max));
  await sleep(1000);
  assert.equal((await shown()).revision, held.revision, 'a paused page stays on its snapshot');
  assert.ok(Number(await page.$eval('#slider', (slider) => slider.max)) > kept, 'snapshots keep arriving while paused');

  await page.click('#prev');
  await page.click('#prev');
  const back = await shown();
  assert.ok(back.revision < held.revision, 'Prev steps back');
  assert.deepEqual(back.phases, await streamed(back.revision));
  await page.$eval('#slider', (slider) => {
    slider.value = '0';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const oldest = await shown();
  assert.ok(oldest.revision <= back.revision);
  assert.equal(await page.$eval('#position', (position) => position.textContent.split(' ')[0]), '1');

  await page.click('#follow');
  await waitFor(async () => (await shown()).revision > held.revision, 'the page to follow live again');
});

test('a reload reconnects to the stream and keeps the selected brain', async () => {
  const before = await shown();
  await page.reload();
  await page.waitForSelector('#tree .node');
  await waitFor(async () => (await shown()).revision > before.revision, 'new snapshots after the reload');
  const after = await shown();
  assert.equal(after.instance, before.instance);
  assert.deepEqual(after.phases, await streamed(after.revision));
  assert.match(await page.textContent('#status'), /dropped before decoding: \d+ chunks/);
});

test('the followed row in the list shows the tick on screen, live and paused', async () => {
  const both = () => page.evaluate(() => [document.querySelector('#instances li.selected')?.getAttribute('data-tick'),
    document.getElementById('position').getAttribute('data-tick')]);
  for (let sample = 0; sample < 10; sample += 1) {
    const [row, shownTick] = await both();
    assert.ok(shownTick, 'a snapshot is shown');
    assert.equal(row, shownTick, 'the followed row and the shown snapshot read at one moment');
    await sleep(120);
  }
  await page.click('#follow');
  await page.click('#prev');
  const [row, shownTick] = await both();
  assert.equal(row, shownTick, 'paused and stepped back');
  assert.match(await page.textContent('#instances li.selected .facts'), new RegExp(`tick ${shownTick}$`));
  await page.click('#follow');
});

test('the tree opens fitted, keeps a zoom the user made as snapshots arrive, moves to a selected node, and Fit brings the fit back', async () => {
  await page.reload();
  await page.waitForSelector('#tree .node');
  await waitFor(async () => (await shown()).revision > 0, 'a snapshot');
  const tools = await page.$eval('#tree-tools', (bar) => bar.getBoundingClientRect().bottom);
  // As on the recorded page: the root in view and clear of the buttons, no box beyond the view's sides, and readable.
  const check = async (when) => {
    const { view, boxes } = await boxesOnScreen();
    assert.ok(boxes.length > 1, `${boxes.length} nodes drawn`);
    const root = boxes.find((box) => box.index === 0);
    assert.ok(root && inside(root, view), `the root is in view ${when}`);
    assert.ok(root.top >= tools, `the root is clear of the buttons ${when}`);
    const sideways = boxes.filter((box) => box.left < view.left - 0.5 || box.right > view.right + 0.5);
    assert.deepEqual(sideways.map((box) => box.index), [], `boxes beyond the view's sides ${when}`);
    const scale = await page.$eval('#tree .node[data-index="0"] rect.box', (rect) => rect.getBoundingClientRect().width / rect.width.baseVal.value);
    assert.ok(scale >= 0.6, `drawn at ${scale.toFixed(2)} of their size ${when}`);
    return boxes;
  };
  await check('on the first snapshot');

  for (let step = 0; step < 6; step += 1) await page.click('#zoom-in');
  const { view, boxes } = await boxesOnScreen();
  assert.ok(boxes.some((box) => !inside(box, view)), 'zooming in pushes boxes out of the view');
  const chosen = await zoomed();
  const from = (await shown()).revision;
  await waitFor(async () => (await shown()).revision >= from + 5, 'five more snapshots');
  assert.equal(await zoomed(), chosen, 'new snapshots keep the zoom');

  const hidden = boxes.filter((box) => !inside(box, view)).pop();
  await page.evaluate((index) => document.querySelector(`#tree .node[data-index="${index}"]`).dispatchEvent(new MouseEvent('click', { bubbles: true })), hidden.index);
  const moved = await boxesOnScreen();
  const selected = moved.boxes.find((box) => box.index === hidden.index);
  assert.ok(inside(selected, moved.view) && selected.top >= tools, `the selected node ${hidden.index} is brought into view`);

  await page.click('#fit');
  await check('after Fit');
  assert.deepEqual(errors, []);
});

test('detail tables break lines between words only', async () => {
  // The node with the most rows in the shown snapshot.
  const revision = (await shown()).revision;
  const nodes = (await waitFor(() => stream.snapshots.get(revision), `revision ${revision} in the stream`, 5000)).Nodes;
  const busiest = nodes.reduce((best, node) => (node.Observations.length + node.Values.length > best.Observations.length + best.Values.length ? node : best));
  assert.ok(busiest.Observations.length + busiest.Values.length > 0, 'a node has rows to show');
  await page.click(`#tree .node[data-index="${busiest.Index}"]`);
  await page.waitForSelector('#detail table');
  if (process.env.KXBT_PICTURES) await page.screenshot({ path: join(process.env.KXBT_PICTURES, 'live-view.png') });
  const broken = await page.$$eval('#detail th, #detail td', (cells) => cells.filter((cell) => {
    const words = cell.textContent.split(/\s+/).filter(Boolean);
    const range = document.createRange();
    range.selectNodeContents(cell);
    return words.length <= 1 && cell.textContent && range.getClientRects().length > 1;
  }).map((cell) => cell.textContent));
  assert.deepEqual(broken, []);
  const panel = await page.$eval('#detail', (detail) => detail.getBoundingClientRect().right);
  const tables = await page.$$eval('#detail .table-box', (scrollers) => scrollers.map((scroller) => scroller.getBoundingClientRect().right));
  assert.ok(tables.length > 0 && tables.every((right) => right <= panel + 0.5), 'a wide table scrolls inside the panel');
});

test('an address naming an instance by a part of its owner or its id follows it, and one naming none says so', async () => {
  const served = await (await fetch(`${origin}/api/instances`)).json();
  const guard = (name) => served.find((instance) => instance.OwnerName.split(/[/.:]/).pop() === name);
  for (const [selector, expected] of [
    ['Guard_3', guard('Guard_3')],
    // Also the owners of Guard_10 to Guard_19 contain it: the one it names exactly is followed.
    ['guard_1', guard('Guard_1')],
    [guard('Guard_5').Instance.toLowerCase(), guard('Guard_5')],
  ]) {
    const opened = await context.newPage();
    opened.on('pageerror', (error) => errors.push(error));
    await opened.goto(`${url}#instance=${encodeURIComponent(selector)}`);
    await opened.waitForSelector('#tree .node');
    assert.equal(await opened.getAttribute('#instances li.selected', 'data-instance'), expected.Instance, selector);
    assert.equal(await opened.textContent('#title'), expected.OwnerName.split(/[/.:]/).pop(), selector);
    assert.ok(Number(await opened.getAttribute('#position', 'data-revision')) > 0, `${selector}: snapshots arrive`);
    assert.equal(new URL(opened.url()).hash, `#instance=${encodeURIComponent(selector)}`, 'the address stays as it was written');
    if (selector === 'guard_1') assert.match(await opened.textContent('#meta'), /#instance=guard_1 matches 11 instances; this page follows Guard_1/);
    await opened.close();
  }
  const opened = await context.newPage();
  await opened.goto(`${url}#instance=NoSuchBrain`);
  await opened.waitForSelector('#title[data-unmatched="true"]');
  assert.equal(await opened.textContent('#title'), 'No instance matches "NoSuchBrain"');
  await waitFor(async () => (await opened.$$('#instances li')).length >= 20, 'the list to fill for a choice');
  assert.equal(await opened.$$eval('#tree .node, #instances li.selected', (found) => found.length), 0, 'nothing is followed');
  await opened.click('#instances li:nth-child(2) button');
  await opened.waitForSelector('#tree .node');
  assert.equal(await opened.getAttribute('#title', 'data-unmatched'), null);
  await opened.close();
  assert.deepEqual(errors, []);
});

test('the page requests nothing from any other host', async () => {
  assert.deepEqual(foreign, []);
  assert.deepEqual(errors, []);
});
