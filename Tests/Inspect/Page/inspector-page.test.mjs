// The inspector page in a real browser: its instance list, tree, detail panel and slider against the trace it was made from.
//
// Run by run-browser-test.sh, which makes the pages and the JSON export from traces and passes:
//   KXBT_PAGE, KXBT_EXPORT              the page of a small trace and that trace's `export --json`
//   KXBT_BIG_PAGE, KXBT_BIG_EXPORT      the same of a trace whose tree has a few hundred nodes
//   KXBT_LONG_PAGE, KXBT_LONG_EXPORT    the same of a trace with more snapshots than the strip has pixels
//   KXBT_WORLD_PAGE, KXBT_WORLD_EXPORT  the same of a world run
//   KXBT_CHROMIUM                       the browser to drive
//   KXBT_PICTURES                       the folder for the pictures of the page
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const settings = Object.fromEntries(['KXBT_PAGE', 'KXBT_EXPORT', 'KXBT_BIG_PAGE', 'KXBT_BIG_EXPORT', 'KXBT_LONG_PAGE', 'KXBT_LONG_EXPORT', 'KXBT_WORLD_PAGE', 'KXBT_WORLD_EXPORT',
  'KXBT_CHROMIUM', 'KXBT_PICTURES'].map((name) => {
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

/** Opens a page of its own at the given width, failing on any script error. */
async function openPage(path, width = 1440, height = 820) {
  const opened = await context.newPage();
  await opened.setViewportSize({ width, height });
  const errors = [];
  opened.on('pageerror', (error) => errors.push(error));
  await opened.goto(pathToFileURL(path).href);
  await opened.waitForSelector('#tree .node');
  assert.deepEqual(errors, []);
  return opened;
}

/** The boxes of the tree as the screen has them, with the tree view's own rectangle. */
async function boxesOnScreen(shown) {
  return shown.evaluate(() => ({
    view: document.getElementById('tree').getBoundingClientRect().toJSON(),
    boxes: [...document.querySelectorAll('#tree .node')].map((node) => ({
      index: Number(node.getAttribute('data-index')), ...node.querySelector('rect.box').getBoundingClientRect().toJSON() })),
  }));
}

function inside(box, view) {
  const slack = 0.5;
  return box.left >= view.left - slack && box.top >= view.top - slack && box.right <= view.right + slack && box.bottom <= view.bottom + slack;
}

after(async () => {
  await context?.close();
  rmSync(profile, { recursive: true, force: true });
});

/** Moves the slider as a user drags it. */
async function moveSliderOn(shown, position) {
  await shown.$eval('#slider', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }, position);
}

async function moveSlider(position) {
  await moveSliderOn(page, position);
}

async function shownPhases() {
  return page.$$eval('#tree .node', (nodes) => nodes.map((node) => node.getAttribute('data-phase')));
}

test('the instance list holds the trace\'s instances and the filter narrows it', async () => {
  const listed = await page.$$eval('#instances li', (items) => items.map((item) => ({
    id: item.getAttribute('data-instance'), owner: item.querySelector('.owner').textContent })));
  // The sample's owners differ only in their last name, which is what the list shows of them.
  assert.deepEqual(listed, trace.map((instance) => ({ id: instance.id, owner: instance.snapshots[0].OwnerName.split(/[/.:]/).pop() })));
  await page.fill('#filter', 'GUARD_1');
  const visible = await page.$$eval('#instances li', (items) => items.filter((item) => !item.hidden).map((item) => item.getAttribute('data-instance')));
  assert.deepEqual(visible, trace.filter((instance) => instance.snapshots[0].OwnerName.toLowerCase().includes('guard_1')).map((instance) => instance.id));
  await page.fill('#filter', '');
  assert.equal(await page.$$eval('#instances li:not([hidden])', (items) => items.length), trace.length);
});

test('the tree shows every node record with its label and class, colored as the last snapshot says', async () => {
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

test('a node is titled by its label, or without one by the last step of its path less a child\'s position', async () => {
  const cases = [
    [{ Label: 'Chase.Fast', Path: 'Mind/0:Fight/0:Chase.Fast' }, 'Chase.Fast'],
    [{ Label: 'None', Path: 'Mind/1:None' }, 'None'],
    [{ Label: 'none', Path: 'Mind/1:Strike/Body' }, 'Body'],
    [{ Label: '', Path: 'Globals/0' }, '0'],
    [{ Label: '', Path: 'Mind/2:Look:Around' }, 'Look:Around'],
    [{ Label: '', Path: 'Mind' }, 'Mind'],
    [{ Label: '', Path: '', Index: 7 }, '#7'],
  ];
  const titles = await page.evaluate((nodes) => nodes.map((node) => nodeTitle(node)), cases.map(([node]) => node));
  assert.deepEqual(titles, cases.map(([, title]) => title));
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
  // A result is shown once the node is complete; before, it is only the default.
  assert.deepEqual(await page.$$eval('#detail dd[data-field="Result"]', (cells) => cells.map((cell) => cell.textContent)),
    node.Phase === 'Complete' ? [node.Result] : []);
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
});

test('the page asks for nothing outside itself', () => {
  assert.deepEqual(requests, []);
});

test('a tree of a few hundred nodes is laid out without overlapping boxes', async () => {
  const big = await openPage(settings.KXBT_BIG_PAGE);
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

test('a tree of a few hundred nodes opens readable, fitted to the width with its root in view; Fit brings that back, and shows a tree small enough whole', async () => {
  const big = await openPage(settings.KXBT_BIG_PAGE);
  const tools = await big.$eval('#tree-tools', (bar) => bar.getBoundingClientRect().bottom);
  const check = async (when) => {
    const { view, boxes } = await boxesOnScreen(big);
    assert.ok(boxes.length >= 300, `${boxes.length} nodes drawn`);
    const root = boxes.find((box) => box.index === 0);
    assert.ok(root && inside(root, view), `the root is in view ${when}`);
    assert.ok(root.top >= tools, `the root is clear of the buttons ${when}`);
    const sideways = boxes.filter((box) => box.left < view.left - 0.5 || box.right > view.right + 0.5);
    assert.deepEqual(sideways.map((box) => box.index), [], `boxes beyond the view's sides ${when}`);
    const scale = await big.$eval('#tree .node[data-index="0"] rect.box', (rect) => rect.getBoundingClientRect().width / rect.width.baseVal.value);
    assert.ok(scale >= 0.6, `drawn at ${scale.toFixed(2)} of their size ${when}`);
  };
  await check('on open');
  await big.screenshot({ path: join(settings.KXBT_PICTURES, 'inspector-300-nodes.png') });
  for (let step = 0; step < 6; step += 1) await big.click('#zoom-in');
  const { view, boxes } = await boxesOnScreen(big);
  assert.ok(boxes.some((box) => !inside(box, view)), 'zooming in pushes boxes out of the view');
  await big.click('#fit');
  await check('after Fit');
  // With its big fan collapsed the tree fits whole at a readable scale, and Fit shows all of it.
  const nodes = readTrace(settings.KXBT_BIG_EXPORT)[0].snapshots[0].Nodes;
  const fan = nodes.reduce((best, node) => (nodes.filter((child) => child.Parent === node.Index).length > nodes.filter((child) => child.Parent === best.Index).length ? node : best));
  await big.evaluate((index) => document.querySelector(`#tree .node[data-index="${index}"] .toggle`).dispatchEvent(new MouseEvent('click', { bubbles: true })), fan.Index);
  await big.click('#fit');
  const fitted = await boxesOnScreen(big);
  assert.ok(fitted.boxes.length < 100, `${fitted.boxes.length} nodes drawn with ${fan.Path} collapsed`);
  assert.deepEqual(fitted.boxes.filter((box) => !inside(box, fitted.view) || box.top < tools).map((box) => box.index), [], 'boxes outside the view or under the buttons');
  await big.close();
});

test('the result strip gives each snapshot a cell while they fit, and shares cells when they do not', async () => {
  const big = await openPage(settings.KXBT_LONG_PAGE);
  const snapshots = readTrace(settings.KXBT_LONG_EXPORT)[0].snapshots;
  const cells = await big.$$eval('#strip .cell', (groups) => groups.map((group) => [Number(group.getAttribute('data-first')), Number(group.getAttribute('data-last'))]));
  const width = await big.$eval('#strip', (strip) => strip.clientWidth);
  assert.ok(snapshots.length > width, `${snapshots.length} snapshots on ${width} px`);
  assert.ok(cells.length <= width, `${cells.length} cells`);
  // The cells cover every snapshot once, in order.
  assert.equal(cells[0][0], 0);
  assert.equal(cells[cells.length - 1][1], snapshots.length - 1);
  cells.forEach(([first, last], index) => {
    assert.ok(first <= last);
    if (index > 0) assert.equal(first, cells[index - 1][1] + 1);
  });
  const middle = cells[Math.floor(cells.length / 2)];
  await big.click(`#strip .cell[data-first="${middle[0]}"]`);
  assert.equal(await big.$eval('#slider', (slider) => Number(slider.value)), middle[0]);
  await big.close();
});

test('collapsing a subtree hides it until it is expanded, also while stepping, and keeps the selection in view', async () => {
  const big = await openPage(settings.KXBT_BIG_PAGE);
  const drawn = async () => big.$$eval('#tree .node', (nodes) => nodes.map((node) => Number(node.getAttribute('data-index'))));
  const all = await drawn();
  const snapshots = readTrace(settings.KXBT_BIG_EXPORT)[0].snapshots;
  const nodes = snapshots[0].Nodes;
  const below = (index) => nodes.filter((node) => node.Parent === index).flatMap((node) => [node.Index, ...below(node.Index)]);
  // The node with the most descendants, below the root.
  const chosen = nodes.slice(1).reduce((best, node) => (below(node.Index).length > below(best.Index).length ? node : best));
  const hidden = below(chosen.Index);
  assert.ok(hidden.length > 10, `${chosen.Path} has ${hidden.length} descendants`);
  // Select a descendant, then collapse: the selection passes to the collapsed node, which stays in view.
  await big.evaluate((index) => document.querySelector(`#tree .node[data-index="${index}"]`).dispatchEvent(new MouseEvent('click', { bubbles: true })), hidden[hidden.length - 1]);
  await big.click('#zoom-in');
  await big.click('#zoom-in');
  await big.evaluate((index) => document.querySelector(`#tree .node[data-index="${index}"] .toggle`).dispatchEvent(new MouseEvent('click', { bubbles: true })), chosen.Index);
  const collapsed = new Set(hidden);
  assert.deepEqual(await drawn(), all.filter((index) => !collapsed.has(index)));
  assert.equal(await big.getAttribute(`#tree .node[data-index="${chosen.Index}"]`, 'data-collapsed'), 'true');
  assert.equal(await big.textContent(`#tree .node[data-index="${chosen.Index}"] .hidden-count`), `+${hidden.length}`);
  assert.equal(await big.textContent('#detail h2'), chosen.Path);
  const { view, boxes } = await boxesOnScreen(big);
  assert.ok(inside(boxes.find((box) => box.index === chosen.Index), view), 'the selected node is in view');
  // Stepping keeps the collapse.
  await big.click('#first');
  await big.click('#next');
  assert.deepEqual(await drawn(), all.filter((index) => !collapsed.has(index)));
  await big.click(`#tree .node[data-index="${chosen.Index}"] .toggle`);
  assert.deepEqual(await drawn(), all);
  await big.close();
});

/** A snapshot's members as the export has them: the page's own additions taken away, and no packet info. */
function exportMembers(value) {
  const pageOnly = new Set(['ShortClass', 'ShownResult', 'ShownExit', 'ShownResource', 'ShownReason', 'bTimer', 'Packet']);
  if (Array.isArray(value)) return value.map(exportMembers);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).filter(([key]) => !pageOnly.has(key)).map(([key, item]) => [key, exportMembers(item)]));
}

test('the snapshots the page rebuilds from its deltas are exactly those of the export', async () => {
  for (const [pagePath, exportPath] of [[settings.KXBT_PAGE, settings.KXBT_EXPORT], [settings.KXBT_BIG_PAGE, settings.KXBT_BIG_EXPORT],
    [settings.KXBT_LONG_PAGE, settings.KXBT_LONG_EXPORT], [settings.KXBT_WORLD_PAGE, settings.KXBT_WORLD_EXPORT]]) {
    const shown = await openPage(pagePath);
    const rebuilt = await shown.evaluate(() => window.kxbtInspector.instances.map((instance) => ({
      id: instance.Instance,
      snapshots: instance.Snapshots.map((snapshot) => ({ ...snapshot, Nodes: snapshot.Nodes.map((state, index) => ({ ...instance.Nodes[index], ...state })) })),
    })));
    const exported = readTrace(exportPath);
    assert.ok(rebuilt.length > 0);
    for (const instance of rebuilt) {
      const expected = exported.find((entry) => entry.id === instance.id);
      assert.ok(expected, `instance ${instance.id} is in the export`);
      assert.equal(instance.snapshots.length, expected.snapshots.length, pagePath);
      instance.snapshots.forEach((snapshot, index) => {
        const [got, wanted] = [exportMembers(snapshot), exportMembers(expected.snapshots[index])];
        // The members come in the same order, so equal texts are equal snapshots; the slower deep
        // comparison only names what differs.
        if (JSON.stringify(got) !== JSON.stringify(wanted)) assert.deepEqual(got, wanted, `${pagePath}: snapshot ${index} of ${instance.id}`);
      });
    }
    await shown.close();
  }
});

test('a node that has not run has no result outline, a complete one shows its result, and the active path stands out', async () => {
  const world = await openPage(settings.KXBT_WORLD_PAGE, 1400, 860);
  const trace = readTrace(settings.KXBT_WORLD_EXPORT);
  // The world's owners differ only in the guard's name, which is what the list shows.
  assert.deepEqual(await world.$$eval('#instances .owner', (names) => names.map((name) => name.textContent)),
    (await world.evaluate(() => window.kxbtInspector.instances.map((instance) => instance.OwnerName))).map((name) => name.match(/Guard_\d+$/)[0]));
  const snapshots = trace[0].snapshots;
  // A snapshot with nodes of every look: not run, running and complete.
  const index = snapshots.findIndex((snapshot) => ['Inactive', 'Running', 'Complete'].every((phase) => snapshot.Nodes.some((node) => node.Phase === phase)));
  assert.ok(index >= 0, 'the world has a snapshot with inactive, running and complete nodes');
  await moveSliderOn(world, index);
  const looks = await world.$$eval('#tree .node', (nodes) => nodes.map((node) => ({
    index: Number(node.getAttribute('data-index')), outline: node.getAttribute('data-outline'), stroke: getComputedStyle(node.querySelector('rect.box')).stroke })));
  const expected = (node) => (node.Phase === 'Inactive' ? 'none' : node.Phase === 'Complete' ? node.Result : 'active');
  assert.deepEqual(looks.map((look) => look.outline), snapshots[index].Nodes.map(expected));
  const strokeOf = (outline) => new Set(looks.filter((look) => look.outline === outline).map((look) => look.stroke));
  const notRun = strokeOf('none');
  assert.equal(notRun.size, 1, 'every node that has not run looks alike');
  for (const outline of ['active', 'Success', 'Failure', 'Running']) {
    for (const stroke of strokeOf(outline)) assert.ok(!notRun.has(stroke), `${outline} differs from not run`);
  }
  // The links into running nodes are the active path.
  const activeLinks = await world.$$eval('#tree .link.active', (links) => links.map((link) => Number(link.getAttribute('data-child'))));
  assert.deepEqual(activeLinks, snapshots[index].Nodes.filter((node) => node.Parent >= 0 && ['Running', 'Stopping'].includes(node.Phase)).map((node) => node.Index));
  // At 1,400 px the whole tree is in view, none of it under the detail panel.
  const { view, boxes } = await boxesOnScreen(world);
  assert.deepEqual(boxes.filter((box) => !inside(box, view)).map((box) => box.index), []);
  const running = snapshots[index].Nodes.filter((node) => node.Phase === 'Running').pop();
  await world.click(`#tree .node[data-index="${running.Index}"]`);
  await world.screenshot({ path: join(settings.KXBT_PICTURES, 'inspector.png') });
  // Table cells break lines between words only.
  const broken = await world.$$eval('#detail th, #detail td', (cells) => cells.filter((cell) => {
    const words = cell.textContent.split(/\s+/).filter(Boolean);
    const range = document.createRange();
    range.selectNodeContents(cell);
    return words.length <= 1 && cell.textContent && range.getClientRects().length > 1;
  }).map((cell) => cell.textContent));
  assert.deepEqual(broken, []);
  await world.close();
});
