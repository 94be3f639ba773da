// The inspector page in a real browser: its instance list, tree, detail panel and slider against the trace it was made from.
//
// Run by run-browser-test.sh, which makes the pages and the JSON export from traces and passes:
//   KXBT_PAGE, KXBT_EXPORT    the page of a small trace and that trace's `export --json`
//   KXBT_BIG_PAGE             the page of a trace whose tree has a few hundred nodes
//   KXBT_CHROMIUM             the browser to drive
//   KXBT_SCREENSHOT           where to save a picture of the page
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const settings = Object.fromEntries(['KXBT_PAGE', 'KXBT_EXPORT', 'KXBT_BIG_PAGE', 'KXBT_CHROMIUM', 'KXBT_SCREENSHOT'].map((name) => {
  assert.ok(process.env[name], `${name} is not set`);
  return [name, process.env[name]];
}));

/** The exported snapshots grouped by instance, in order of first appearance, as the page lists them. */
function readTrace(path) {
  const instances = new Map();
  for (const line of readFileSync(path, 'utf8').split('\n').filter(Boolean)) {
    const snapshot = JSON.parse(line);
    if (!instances.has(snapshot.Instance)) instances.set(snapshot.Instance, []);
    instances.get(snapshot.Instance).push(snapshot);
  }
  return [...instances.entries()].map(([id, snapshots]) => ({ id, snapshots }));
}

const trace = readTrace(settings.KXBT_EXPORT);
let context;
let page;
const requests = [];
const profile = mkdtempSync(join(tmpdir(), 'kxbt-chromium-'));

before(async () => {
  // Playwright adds --no-sandbox itself; the rest keeps a closed network quiet.
  context = await chromium.launchPersistentContext(profile, {
    executablePath: settings.KXBT_CHROMIUM,
    headless: true,
    viewport: { width: 1440, height: 820 },
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    requests.push(url);
    return route.abort();
  });
  page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(pathToFileURL(settings.KXBT_PAGE).href);
  await page.waitForSelector('#tree .node');
  assert.deepEqual(errors, []);
});

after(async () => {
  await context?.close();
  rmSync(profile, { recursive: true, force: true });
});

/** Moves the slider as a user drags it. */
async function moveSlider(position) {
  await page.$eval('#slider', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, position);
}

async function shownPhases() {
  return page.$$eval('#tree .node', (nodes) => nodes.map((node) => node.getAttribute('data-phase')));
}

test('the instance list holds the trace\'s instances and the filter narrows it', async () => {
  const listed = await page.$$eval('#instances li', (items) => items.map((item) => ({
    id: item.getAttribute('data-instance'), owner: item.querySelector('.owner').textContent })));
  assert.deepEqual(listed, trace.map((instance) => ({ id: instance.id, owner: instance.snapshots[0].OwnerName })));
  await page.fill('#filter', 'GUARD_1');
  const visible = await page.$$eval('#instances li', (items) => items.filter((item) => !item.hidden).map((item) => item.getAttribute('data-instance')));
  assert.deepEqual(visible, trace.filter((instance) => instance.snapshots[0].OwnerName.toLowerCase().includes('guard_1')).map((instance) => instance.id));
  await page.fill('#filter', '');
  assert.equal(await page.$$eval('#instances li:not([hidden])', (items) => items.length), trace.length);
});

test('the tree shows every node record with its label and class, coloured as the last snapshot says', async () => {
  const snapshots = trace[0].snapshots;
  const last = snapshots[snapshots.length - 1];
  const drawn = await page.$$eval('#tree .node', (nodes) => nodes.map((node) => ({
    label: node.querySelector('text.label').textContent, kind: node.querySelector('text.kind').textContent })));
  assert.equal(drawn.length, last.Nodes.length);
  assert.deepEqual(drawn.map((node) => node.label), last.Nodes.map((node) => node.Label));
  assert.deepEqual(drawn.map((node) => node.kind), last.Nodes.map((node) => node.ClassPath.slice(node.ClassPath.lastIndexOf('.') + 1)));
  assert.deepEqual(await shownPhases(), last.Nodes.map((node) => node.Phase));
  assert.equal(await page.$$eval('#tree .link', (links) => links.length), last.Nodes.filter((node) => node.Parent >= 0).length);
  assert.equal(await page.$$eval('#strip .cell', (cells) => cells.length), snapshots.length);
  assert.deepEqual(await page.$$eval('#strip .cell', (cells) => cells.map((cell) => cell.getAttribute('data-result'))),
    snapshots.map((snapshot) => (snapshot.Nodes.length ? snapshot.Nodes[0].Result : 'none')));
});

test('the slider, the step buttons and the arrow keys move through the snapshots', async () => {
  const snapshots = trace[0].snapshots;
  const phasesAt = (index) => snapshots[index].Nodes.map((node) => node.Phase);
  // Pick two neighbouring snapshots whose phases differ, so a move that changes nothing fails.
  const change = snapshots.findIndex((snapshot, index) => index > 0 && JSON.stringify(phasesAt(index)) !== JSON.stringify(phasesAt(index - 1)));
  assert.ok(change > 0, 'the trace has a tick where phases change');
  await moveSlider(change - 1);
  assert.deepEqual(await shownPhases(), phasesAt(change - 1));
  await page.click('#next');
  assert.deepEqual(await shownPhases(), phasesAt(change));
  await page.click('#prev');
  assert.deepEqual(await shownPhases(), phasesAt(change - 1));
  await page.click('#tree-box');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await shownPhases(), phasesAt(change));
  assert.equal(await page.$eval('#slider', (slider) => Number(slider.value)), change);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await shownPhases(), phasesAt(change - 1));
  for (const index of [0, Math.floor(snapshots.length / 2), snapshots.length - 1]) {
    await moveSlider(index);
    assert.deepEqual(await shownPhases(), phasesAt(index), `snapshot ${index}`);
    assert.match(await page.textContent('#position'), new RegExp(`tick ${snapshots[index].TickNumber} `));
  }
  await page.click(`#strip .cell[data-snapshot="${change}"]`);
  assert.deepEqual(await shownPhases(), phasesAt(change));
});

test('the detail panel shows the clicked node as the trace has it at that tick', async () => {
  const snapshots = trace[0].snapshots;
  // The snapshot in which the most values were recorded on one node, and that node.
  let best = { snapshot: 0, node: 0, values: -1 };
  snapshots.forEach((snapshot, index) => snapshot.Nodes.forEach((node) => {
    if (node.Values.length + node.Decisions.length > best.values) best = { snapshot: index, node: node.Index, values: node.Values.length + node.Decisions.length };
  }));
  await moveSlider(best.snapshot);
  await page.click(`#tree .node[data-index="${best.node}"]`);
  const node = snapshots[best.snapshot].Nodes[best.node];
  assert.equal(await page.textContent('#detail h2'), node.Path);
  assert.equal(await page.textContent('#detail dd[data-field="Phase"]'), node.Phase);
  assert.equal(await page.textContent('#detail dd[data-field="Result"]'), node.Result);
  assert.equal(await page.textContent('#detail dd[data-field="Activation"]'), String(node.Activation));
  const rows = async (list) => page.$$eval(`#detail [data-list="${list}"] tr`, (lines) => lines.slice(1).map((line) => [...line.cells].map((cell) => cell.textContent)));
  assert.deepEqual(await rows('Decisions'), node.Decisions.map((event) => [event.Kind, event.Result, event.Detail, String(event.TickNumber)]));
  assert.deepEqual((await rows('Observations')).map((row) => [row[0], row[4]]), node.Observations.map((event) => [event.Kind, String(event.TickNumber)]));
  const values = node.Values.filter((value) => value.Deadline === -1);
  const timers = node.Values.filter((value) => value.Deadline !== -1);
  assert.deepEqual(await rows('Values'), values.map((value) => [value.Name, value.Value, String(value.SampleTick)]));
  assert.deepEqual((await rows('Timers')).map((row) => row[0]), timers.map((value) => value.Name));
  assert.ok(node.Values.length + node.Decisions.length > 0, 'the chosen node has something to show');
  // A node's exit reason is shown once it is complete, and only then.
  const shownExit = async () => page.$$eval('#detail dd[data-field="Exit"]', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(await shownExit(), node.Phase === 'Complete' ? [node.ExitReason] : []);
  const complete = snapshots.flatMap((snapshot, index) => snapshot.Nodes.filter((entry) => entry.Phase === 'Complete').map((entry) => [index, entry]))[0];
  assert.ok(complete, 'the trace has a complete node');
  await moveSlider(complete[0]);
  await page.click(`#tree .node[data-index="${complete[1].Index}"]`);
  assert.deepEqual(await shownExit(), [complete[1].ExitReason]);
  // A protected node is marked in the picture.
  const protectedIndex = snapshots.flatMap((snapshot, index) => snapshot.Nodes.filter((entry) => entry.bProtected).map((entry) => [index, entry.Index]))[0];
  assert.ok(protectedIndex, 'the trace has a protected node');
  await moveSlider(protectedIndex[0]);
  assert.equal(await page.getAttribute(`#tree .node[data-index="${protectedIndex[1]}"]`, 'data-protected'), 'true');
  assert.equal(await page.$$eval(`#tree .node[data-index="${protectedIndex[1]}"] .protected-mark`, (marks) => marks.length), 1);
  await page.click(`#tree .node[data-index="${protectedIndex[1]}"]`);
  assert.match(await page.textContent('#detail dd[data-field="Protected"]'), /^yes/);
  await page.screenshot({ path: settings.KXBT_SCREENSHOT });
});

test('the page asks for nothing outside itself', () => {
  assert.deepEqual(requests, []);
});

test('a tree of a few hundred nodes is laid out without overlapping boxes', async () => {
  const big = await context.newPage();
  await big.goto(pathToFileURL(settings.KXBT_BIG_PAGE).href);
  await big.waitForSelector('#tree .node');
  const boxes = await big.$$eval('#tree .node rect.box', (rects) => rects.map((rect) => {
    const box = rect.getBBox();
    const matrix = rect.parentNode.transform.baseVal.consolidate().matrix;
    return { x: box.x + matrix.e, y: box.y + matrix.f, width: box.width, height: box.height };
  }));
  assert.ok(boxes.length >= 300, `${boxes.length} nodes drawn`);
  const sorted = boxes.slice().sort((a, b) => a.x - b.x || a.y - b.y);
  for (let i = 0; i < sorted.length; i += 1) {
    for (let j = i + 1; j < sorted.length && sorted[j].x < sorted[i].x + sorted[i].width; j += 1) {
      const a = sorted[i];
      const b = sorted[j];
      const overlaps = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      assert.ok(!overlaps, `boxes at ${a.x},${a.y} and ${b.x},${b.y} overlap`);
    }
  }
  await big.close();
});
