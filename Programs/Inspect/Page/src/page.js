// The inspector page: instance list, tree picture, tick slider, result strip and node detail.
// Every text from the trace reaches the page through textContent or attribute values, never as markup.
// What to show of a node (its short class name, its exit reason and resource, which values are
// timers, a record's reason) comes with the data from kxbt-inspect, which shows the same on the terminal.
(function () {
  'use strict';

  const data = JSON.parse(document.getElementById('kxbt-data').textContent);
  const svgNs = 'http://www.w3.org/2000/svg';
  const box = { width: 210, height: 38, column: 260, row: 48, margin: 16 };
  const phases = ['Inactive', 'Running', 'Stopping', 'Complete'];
  const results = ['Running', 'Success', 'Failure'];
  const view = { instance: -1, snapshot: 0, node: 0 };

  function element(tag, attributes, text) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
    if (text !== undefined) made.textContent = String(text);
    return made;
  }

  function svgElement(tag, attributes, text) {
    const made = document.createElementNS(svgNs, tag);
    for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, String(value));
    if (text !== undefined) made.textContent = String(text);
    return made;
  }

  function cssName(text) {
    return String(text).toLowerCase().replace(/[^a-z]/g, '') || 'none';
  }

  function nodeTitle(description) {
    if (description.Label) return description.Label;
    const cut = description.Path.lastIndexOf('/');
    return cut >= 0 ? description.Path.slice(cut + 1) : description.Path || '#' + description.Index;
  }

  function seconds(value) {
    return value === null || value === undefined ? '-' : value.toFixed(3) + ' s';
  }

  function fitText(text, limit) {
    return text.length > limit ? text.slice(0, limit - 1) + '\u2026' : text;
  }

  function currentInstance() {
    return data.Instances[view.instance];
  }

  function currentSnapshot() {
    return currentInstance().Snapshots[view.snapshot];
  }

  /** The root's result in a snapshot, or null when it carries no node data. */
  function rootResult(snapshot) {
    return snapshot.Nodes.length > 0 ? snapshot.Nodes[0].Result : null;
  }

  // ---- instance list -------------------------------------------------------------------------

  function buildInstanceList() {
    const list = document.getElementById('instances');
    data.Instances.forEach((instance, index) => {
      const item = element('li', { 'data-instance': instance.Instance });
      const button = element('button', { type: 'button', title: instance.ComponentName });
      button.append(element('span', { class: 'owner' }, instance.OwnerName || '(no owner)'), element('span', { class: 'id' }, instance.Instance));
      button.addEventListener('click', () => selectInstance(index));
      item.append(button);
      list.append(item);
    });
    const filter = document.getElementById('filter');
    filter.addEventListener('input', () => {
      // The same match as the command line's --instance: owner, component or id, ignoring case.
      const wanted = filter.value.trim().toLowerCase();
      list.querySelectorAll('li').forEach((item, index) => {
        const instance = data.Instances[index];
        const text = [instance.OwnerName, instance.ComponentName, instance.Instance].join('\n').toLowerCase();
        item.hidden = wanted !== '' && !text.includes(wanted);
      });
    });
    const note = document.getElementById('note');
    if (data.Note) {
      note.textContent = data.Note;
      note.hidden = false;
    }
    const problems = document.getElementById('problems');
    if (data.Problems) {
      problems.textContent = 'While reading ' + data.Source + ': ' + data.Problems + '.';
      problems.hidden = false;
    }
  }

  // ---- tree picture --------------------------------------------------------------------------

  /** Lays the instance's nodes out left to right with d3-hierarchy's tidy tree, once per instance. */
  function layOut(instance) {
    if (instance.layout) return instance.layout;
    const nodes = instance.Nodes;
    const children = nodes.map(() => []);
    const roots = [];
    nodes.forEach((node) => (node.Parent >= 0 && node.Parent < nodes.length ? children[node.Parent].push(node.Index) : roots.push(node.Index)));
    // Global tasks are roots of their own: a hidden top joins them with the main root.
    const toTree = (index) => ({ index, children: children[index].map(toTree) });
    const top = { index: -1, children: roots.map(toTree) };
    const hierarchy = d3.hierarchy(top);
    d3.tree().nodeSize([box.row, box.column]).separation((a, b) => (a.parent === b.parent ? 1 : 1.25))(hierarchy);
    const placed = hierarchy.descendants().filter((entry) => entry.data.index >= 0);
    let minimum = Infinity;
    let maximum = -Infinity;
    let deepest = 0;
    placed.forEach((entry) => {
      minimum = Math.min(minimum, entry.x);
      maximum = Math.max(maximum, entry.x);
      deepest = Math.max(deepest, entry.depth);
    });
    const position = new Map();
    placed.forEach((entry) => position.set(entry.data.index, { x: (entry.depth - 1) * box.column + box.margin, y: entry.x - minimum + box.margin }));
    instance.layout = {
      position,
      width: (deepest - 1) * box.column + box.width + 2 * box.margin,
      height: (placed.length ? maximum - minimum : 0) + box.height + 2 * box.margin,
    };
    return instance.layout;
  }

  function drawTree() {
    const instance = currentInstance();
    const layout = layOut(instance);
    const svg = document.getElementById('tree');
    svg.replaceChildren();
    svg.setAttribute('width', layout.width);
    svg.setAttribute('height', layout.height);
    const links = svgElement('g', { class: 'links' });
    const nodesGroup = svgElement('g', { class: 'nodes' });
    svg.append(links, nodesGroup);
    instance.Nodes.forEach((description) => {
      const at = layout.position.get(description.Index);
      const parentAt = layout.position.get(description.Parent);
      if (at && parentAt) {
        const fromX = parentAt.x + box.width;
        const fromY = parentAt.y + box.height / 2;
        const toY = at.y + box.height / 2;
        const middle = (fromX + at.x) / 2;
        links.append(svgElement('path', { class: 'link', d: `M${fromX},${fromY}C${middle},${fromY} ${middle},${toY} ${at.x},${toY}` }));
      }
      const group = svgElement('g', { class: 'node', 'data-index': description.Index, transform: `translate(${at.x},${at.y})`, tabindex: 0 });
      group.append(svgElement('title', {}, description.Path));
      group.append(svgElement('rect', { class: 'box', width: box.width, height: box.height, rx: 5 }));
      group.append(svgElement('text', { class: 'label', x: 8, y: 15 }, fitText(nodeTitle(description), 28)));
      group.append(svgElement('text', { class: 'kind', x: 8, y: 30 }, fitText(description.ShortClass, 34)));
      group.addEventListener('click', () => selectNode(description.Index));
      nodesGroup.append(group);
    });
    paintTree();
  }

  /** Colours the boxes for the current snapshot: fill by phase, outline by last result, a mark when protected. */
  function paintTree() {
    const snapshot = currentSnapshot();
    document.querySelectorAll('#tree .node').forEach((group) => {
      const index = Number(group.getAttribute('data-index'));
      const state = snapshot.Nodes[index];
      const phase = state ? state.Phase : 'unknown';
      const result = state ? state.Result : 'none';
      group.setAttribute('data-phase', phase);
      group.setAttribute('data-result', result);
      group.setAttribute('data-protected', state && state.bProtected ? 'true' : 'false');
      group.classList.toggle('selected', index === view.node);
      const rect = group.querySelector('rect.box');
      rect.setAttribute('fill', `var(--phase-${cssName(phase)})`);
      rect.setAttribute('stroke', `var(--result-${cssName(result)})`);
      rect.setAttribute('stroke-dasharray', phase === 'Stopping' ? '6 3' : 'none');
      group.querySelectorAll('.protected-mark, .badge').forEach((mark) => mark.remove());
      if (state && state.bProtected) {
        group.append(svgElement('rect', { class: 'protected-mark', x: box.width - 20, y: 4, width: 16, height: 14, rx: 3 }));
        group.append(svgElement('text', { class: 'badge', x: box.width - 15.5, y: 15 }, 'P'));
      }
    });
  }

  // ---- ticks ---------------------------------------------------------------------------------

  function buildStrip() {
    const strip = document.getElementById('strip');
    strip.replaceChildren();
    const snapshots = currentInstance().Snapshots;
    const width = strip.clientWidth || 600;
    const cell = width / Math.max(snapshots.length, 1);
    snapshots.forEach((snapshot, index) => {
      const result = rootResult(snapshot);
      const rect = svgElement('rect', {
        class: 'cell', x: index * cell, y: 1, width: Math.max(cell - (cell > 3 ? 1 : 0), 1), height: 16,
        fill: `var(--result-${cssName(result === null ? 'none' : result)})`, 'data-snapshot': index, 'data-result': result === null ? 'none' : result,
      });
      rect.append(svgElement('title', {}, `tick ${snapshot.TickNumber} at ${seconds(snapshot.GameTime)}: root ${result === null ? 'not captured' : result}`));
      rect.addEventListener('click', () => selectSnapshot(index));
      strip.append(rect);
    });
  }

  function buildLegend() {
    const legend = document.getElementById('legend');
    phases.forEach((phase) => {
      const swatch = element('span', { style: `--swatch: var(--phase-${cssName(phase)})` }, phase);
      legend.append(swatch);
    });
    results.forEach((result) => {
      const swatch = element('span', { style: `--swatch-border: var(--result-${cssName(result)})` }, 'result ' + result);
      legend.append(swatch);
    });
    legend.append(element('span', { style: '--swatch: #5f3dc4' }, 'P protected'));
    legend.append(element('span', {}, 'strip: root result per snapshot'));
  }

  function showHeader() {
    const instance = currentInstance();
    const snapshot = currentSnapshot();
    document.getElementById('title').textContent = instance.OwnerName || instance.Instance;
    const meta = document.getElementById('meta');
    meta.replaceChildren();
    const line = (text, className) => meta.append(element('div', className ? { class: className } : {}, text));
    line(`instance ${instance.Instance}  definition ${instance.DefinitionVersion}`);
    line(`component ${instance.ComponentName}  world ${instance.WorldName}`);
    line(`tick ${snapshot.TickNumber}  time ${seconds(snapshot.GameTime)}  revision ${snapshot.Revision}  state ${snapshot.State}  ` +
      `nodes ${snapshot.Nodes.length} of ${snapshot.TotalNodes}  dropped nodes ${snapshot.DroppedNodes}, events ${snapshot.DroppedEvents}, values ${snapshot.DroppedValues}`);
    if (snapshot.Error) line('error: ' + snapshot.Error, 'error');
    const snapshots = instance.Snapshots;
    document.getElementById('position').textContent = `${view.snapshot + 1} / ${snapshots.length}  tick ${snapshot.TickNumber}  ${seconds(snapshot.GameTime)}`;
    const slider = document.getElementById('slider');
    slider.max = String(snapshots.length - 1);
    slider.value = String(view.snapshot);
    document.querySelectorAll('#strip .cell').forEach((cell, index) => cell.classList.toggle('current', index === view.snapshot));
  }

  // ---- detail --------------------------------------------------------------------------------

  function table(columns, rows, highlight) {
    if (rows.length === 0) return element('p', { class: 'empty' }, 'none');
    const made = element('table');
    const head = element('tr');
    columns.forEach((column) => head.append(element('th', {}, column)));
    made.append(head);
    rows.forEach((row, index) => {
      const line = element('tr', highlight && highlight[index] ? { class: 'this-tick' } : {});
      row.forEach((cell) => line.append(element('td', {}, cell)));
      made.append(line);
    });
    return made;
  }

  function showDetail() {
    const detail = document.getElementById('detail');
    detail.replaceChildren();
    const instance = currentInstance();
    const description = instance.Nodes[view.node];
    if (!description) {
      detail.append(element('p', { class: 'empty' }, 'No node records in this trace.'));
      return;
    }
    const snapshot = currentSnapshot();
    const state = snapshot.Nodes[view.node];
    detail.append(element('h2', { 'data-field': 'Path' }, description.Path));
    const facts = element('dl');
    const fact = (name, value) => facts.append(element('dt', {}, name), element('dd', { 'data-field': name }, value));
    fact('Label', description.Label);
    fact('Class', description.ClassPath);
    if (description.SourceFile) fact('Source', `${description.SourceFile}:${description.SourceLine}`);
    if (state) {
      fact('Phase', state.Phase);
      fact('Result', state.Result);
      if (state.ShownExit) fact('Exit', state.ShownExit);
      fact('Activation', state.Activation);
      fact('Protected', state.bProtected ? 'yes' + (description.ProtectionReason ? ': ' + description.ProtectionReason : '') : 'no');
      if (state.bAwaitingAcknowledgement) fact('Awaiting', 'acknowledgement of its cancellation');
      if (state.CancellationAge) fact('Stopping for', seconds(state.CancellationAge));
      if (state.ShownResource) fact('Resource', state.ShownResource);
      fact('Work', (state.WorkMilliseconds || 0).toFixed(3) + ' ms');
    } else {
      fact('State', 'not captured in this snapshot (node data omitted)');
    }
    detail.append(facts);
    if (description.Bindings) {
      detail.append(element('h3', {}, 'Bindings'), element('pre', { 'data-list': 'Bindings' }, description.Bindings));
    }
    if (!state) return;
    const thisTick = (event) => event.TickNumber === snapshot.TickNumber;
    const section = (title, name, made) => {
      made.setAttribute('data-list', name);
      detail.append(element('h3', {}, title), made);
    };
    section('Decisions', 'Decisions', table(['Kind', 'Result', 'Detail', 'Tick'],
      state.Decisions.map((event) => [event.Kind, event.Result, event.Detail, event.TickNumber]), state.Decisions.map(thisTick)));
    section('Observations', 'Observations', table(['Kind', 'Result', 'Reason', 'Detail', 'Tick'],
      state.Observations.map((event) => [event.Kind, event.Result, event.ShownReason, event.Detail, event.TickNumber]),
      state.Observations.map(thisTick)));
    const values = state.Values.filter((value) => !value.bTimer);
    const timers = state.Values.filter((value) => value.bTimer);
    section('Values', 'Values', table(['Name', 'Value', 'Tick'], values.map((value) => [value.Name, value.Value, value.SampleTick])));
    section('Timers', 'Timers', table(['Name', 'Duration', 'Deadline', 'Tick'],
      timers.map((value) => [value.Name, seconds(value.Duration), seconds(value.Deadline), value.SampleTick])));
  }

  // ---- selection -----------------------------------------------------------------------------

  function selectInstance(index) {
    view.instance = index;
    view.snapshot = currentInstance().Snapshots.length - 1;
    view.node = 0;
    document.querySelectorAll('#instances li').forEach((item, position) => item.classList.toggle('selected', position === index));
    buildStrip();
    drawTree();
    showHeader();
    showDetail();
  }

  function selectSnapshot(index) {
    const count = currentInstance().Snapshots.length;
    view.snapshot = Math.min(Math.max(index, 0), count - 1);
    paintTree();
    showHeader();
    showDetail();
  }

  function selectNode(index) {
    view.node = index;
    paintTree();
    showDetail();
  }

  function start() {
    buildInstanceList();
    buildLegend();
    document.getElementById('slider').addEventListener('input', (event) => selectSnapshot(Number(event.target.value)));
    document.getElementById('first').addEventListener('click', () => selectSnapshot(0));
    document.getElementById('prev').addEventListener('click', () => selectSnapshot(view.snapshot - 1));
    document.getElementById('next').addEventListener('click', () => selectSnapshot(view.snapshot + 1));
    document.getElementById('last').addEventListener('click', () => selectSnapshot(Infinity));
    document.addEventListener('keydown', (event) => {
      if (event.target && event.target.id === 'filter') return;
      const moves = { ArrowLeft: view.snapshot - 1, ArrowRight: view.snapshot + 1, Home: 0, End: Infinity };
      if (event.key in moves && event.target !== document.getElementById('slider')) {
        event.preventDefault();
        selectSnapshot(moves[event.key]);
      }
    });
    window.addEventListener('resize', () => {
      buildStrip();
      showHeader();
    });
    if (data.Instances.length > 0) selectInstance(0);
  }

  start();
})();
