// The inspector page: instance list, tree picture with zoom, pan and collapse, tick slider, result strip and node detail.
// Every text from the trace reaches the page through textContent or attribute values, never as markup.
// What to show of a node (its short class name, its result, exit reason and resource, which values
// are timers, a record's reason) comes with the data from kxbt-inspect, which shows the same on the terminal.
(function () {
  'use strict';

  const phases = ['Inactive', 'Running', 'Stopping', 'Complete'];
  const results = ['Success', 'Failure'];
  const activePhases = new Set(['Running', 'Stopping']);
  /** Narrowest cell of the result strip; more snapshots than that are drawn as buckets. */
  const stripCell = 2;
  const view = { instance: -1, snapshot: 0, node: 0 };
  /** Every instance the page knows, in order of first appearance. */
  const instances = [];
  const byId = new Map();
  /** Made when the page starts, on the picture's svg. */
  let zoom = null;

  function currentInstance() {
    return instances[view.instance];
  }

  function currentSnapshot() {
    return currentInstance().Snapshots[view.snapshot];
  }

  /** The root's result in a snapshot, or 'none' when it carries no node data. */
  function rootResult(snapshot) {
    return snapshot.Nodes.length > 0 ? snapshot.Nodes[0].Result : 'none';
  }

  // ---- data ----------------------------------------------------------------------------------

  /** Applies a delta of kxbt-inspect's page data (InspectJson::Delta) to the value it was made against. */
  function applyDelta(before, delta) {
    if (Array.isArray(before)) {
      const list = before.slice(delta.D || 0);
      for (const [index, change] of delta.S || []) list[index] = applyDelta(list[index], change);
      if ('L' in delta) list.length = delta.L;
      for (const added of delta.A || []) list.push(list.length > 0 ? applyDelta(list[list.length - 1], added) : added);
      return list;
    }
    if (before === null || typeof before !== 'object' || delta === null || typeof delta !== 'object') return delta;
    const after = { ...before };
    for (const [key, change] of Object.entries(delta)) after[key] = key in before ? applyDelta(before[key], change) : change;
    return after;
  }

  function instanceEntry(id) {
    let instance = byId.get(id);
    if (!instance) {
      instance = { Instance: id, OwnerName: '', WorldName: '', ComponentName: '', DefinitionVersion: '', Nodes: [], Snapshots: [],
        collapsed: new Set(), layout: null };
      byId.set(id, instance);
      instances.push(instance);
    }
    return instance;
  }

  /**
   * The page's one way in for snapshots: adds one to its instance (made when new), whose names
   * follow the latest snapshot. Its nodes carry at least their state; the description of the
   * nodes (what never changes) is taken from the first snapshot whose nodes carry it, unless the
   * instance already has it.
   */
  function addSnapshot(snapshot) {
    const instance = instanceEntry(snapshot.Instance);
    const isNew = instance.Snapshots.length === 0;
    for (const name of ['OwnerName', 'WorldName', 'ComponentName', 'DefinitionVersion']) instance[name] = snapshot[name];
    if (instance.Nodes.length < snapshot.Nodes.length && 'Path' in snapshot.Nodes[0]) {
      instance.Nodes = snapshot.Nodes.map((node, index) => instance.Nodes[index] || node);
      instance.layout = null;
    }
    instance.Snapshots.push(snapshot);
    if (isNew) buildInstanceList();
  }

  /** Feeds the page data that kxbt-inspect embedded: per instance its node descriptions, then each snapshot as a delta. */
  function addEmbedded(data) {
    for (const embedded of data.Instances) {
      instanceEntry(embedded.Instance).Nodes = embedded.Nodes;
      let snapshot = null;
      for (const delta of embedded.Snapshots) {
        snapshot = snapshot === null ? delta : applyDelta(snapshot, delta);
        addSnapshot(snapshot);
      }
    }
  }

  // ---- instance list -------------------------------------------------------------------------

  /**
   * The part of each name that tells the instances apart: what is left once the leading and
   * trailing pieces (between '/', '.' and ':') that all names share are taken away; a name alone,
   * or one like all others, shows its last piece.
   */
  function distinguishingNames(names) {
    const pieces = names.map((name) => name.match(/[^/.:]+|[/.:]/g) || []);
    const shortest = Math.min(...pieces.map((list) => list.length));
    let front = 0;
    while (front < shortest && pieces.every((list) => list[front] === pieces[0][front])) front += 1;
    let back = 0;
    while (back < shortest - front && pieces.every((list) => list[list.length - 1 - back] === pieces[0][pieces[0].length - 1 - back])) back += 1;
    return pieces.map((list, index) => {
      const middle = list.slice(front, list.length - back).join('').replace(/^[/.:]+|[/.:]+$/g, '');
      if (middle) return middle;
      const words = list.filter((piece) => !/^[/.:]$/.test(piece));
      return words.length ? words[words.length - 1] : names[index];
    });
  }

  function buildInstanceList() {
    const list = document.getElementById('instances');
    const shown = distinguishingNames(instances.map((instance) => instance.OwnerName || ''));
    list.replaceChildren();
    instances.forEach((instance, index) => {
      const item = element('li', { 'data-instance': instance.Instance });
      item.classList.toggle('selected', index === view.instance);
      const button = element('button', { type: 'button', title: `${instance.OwnerName}\n${instance.ComponentName}` });
      button.append(element('span', { class: 'owner' }, instance.OwnerName ? shown[index] : '(no owner)'),
        element('span', { class: 'id' }, instance.Instance));
      button.addEventListener('click', () => selectInstance(index));
      item.append(button);
      list.append(item);
    });
    filterInstances();
  }

  function filterInstances() {
    const wanted = document.getElementById('filter').value.trim();
    document.querySelectorAll('#instances li').forEach((item, index) => {
      item.hidden = wanted !== '' && !instanceMatches(instances[index], wanted);
    });
  }

  // ---- tree picture --------------------------------------------------------------------------

  /** The instance's shown nodes placed left to right, less the descendants of its collapsed nodes; kept until the nodes or the collapsed set change. */
  function layOut(instance) {
    if (!instance.layout) instance.layout = placeTree(instance.Nodes, box, instance.collapsed);
    return instance.layout;
  }

  function treeSvg() {
    return document.getElementById('tree');
  }

  function currentTransform() {
    return d3.zoomTransform(treeSvg());
  }

  /** The height of the buttons over the top of the picture, which no box should hide under. */
  function toolsHeight() {
    const tools = document.getElementById('tree-tools');
    return tools.offsetTop + tools.offsetHeight;
  }

  /** Fits the shown tree to the view under its buttons. */
  function fitToView() {
    fitTree(treeSvg(), zoom, layOut(currentInstance()), box, toolsHeight());
  }

  /** Moves the picture as little as needed for the node's box to be inside the view. */
  function keepInView(index) {
    keepBoxInView(treeSvg(), zoom, layOut(currentInstance()).position.get(index), box, toolsHeight());
  }

  function toggleCollapsed(index) {
    const instance = currentInstance();
    const before = layOut(instance).position.get(index);
    if (instance.collapsed.has(index)) instance.collapsed.delete(index);
    else instance.collapsed.add(index);
    instance.layout = null;
    const layout = layOut(instance);
    // The toggled node stays where it was on the screen.
    const after = layout.position.get(index);
    const transform = currentTransform();
    d3.select(treeSvg()).call(zoom.transform, d3.zoomIdentity
      .translate(transform.x + (before.x - after.x) * transform.k, transform.y + (before.y - after.y) * transform.k).scale(transform.k));
    // A selected node that the collapse hid hands the selection to the collapsed one.
    if (!layout.position.has(view.node)) view.node = index;
    drawTree();
    showDetail();
    keepInView(view.node);
  }

  function drawTree() {
    const instance = currentInstance();
    const layout = layOut(instance);
    const viewport = document.getElementById('viewport');
    viewport.replaceChildren();
    const links = svgElement('g', { class: 'links' });
    const nodesGroup = svgElement('g', { class: 'nodes' });
    viewport.append(links, nodesGroup);
    instance.Nodes.forEach((description) => {
      const at = layout.position.get(description.Index);
      if (!at) return;
      const parentAt = layout.position.get(description.Parent);
      if (parentAt) links.append(linkElement(parentAt, at, box, { 'data-child': description.Index }));
      const group = svgElement('g', { class: 'node', 'data-index': description.Index, transform: `translate(${at.x},${at.y})`, tabindex: 0 });
      group.append(svgElement('title', {}, description.Path));
      group.append(svgElement('rect', { class: 'box', width: box.width, height: box.height, rx: 5 }));
      group.append(svgElement('text', { class: 'label', x: 8, y: 15 }, fitText(nodeTitle(description), box.label)));
      group.append(svgElement('text', { class: 'kind', x: 8, y: 30 }, fitText(description.ShortClass || '', box.kind)));
      group.addEventListener('click', () => selectNode(description.Index));
      if (layout.children[description.Index].length > 0) {
        const collapsed = layout.hidden.has(description.Index);
        group.setAttribute('data-collapsed', collapsed ? 'true' : 'false');
        const toggle = svgElement('g', { class: 'toggle', transform: `translate(${box.width},${box.height / 2})`, role: 'button',
          'aria-label': collapsed ? 'Expand' : 'Collapse' });
        toggle.append(svgElement('title', {}, collapsed ? `Expand (${layout.hidden.get(description.Index)} nodes hidden)` : 'Collapse'),
          svgElement('circle', { r: 8 }), svgElement('text', { x: 0, y: 4 }, collapsed ? '+' : '\u2212'));
        toggle.addEventListener('click', (event) => {
          event.stopPropagation();
          toggleCollapsed(description.Index);
        });
        group.append(toggle);
        if (collapsed) group.append(svgElement('text', { class: 'hidden-count', x: box.width + 12, y: box.height / 2 + 4 }, `+${layout.hidden.get(description.Index)}`));
      }
      nodesGroup.append(group);
    });
    paintTree();
  }

  /** How a node's box is outlined: by its result once complete, as the active path while running or stopping, else not at all. */
  function outlineOf(state) {
    if (!state) return 'none';
    if (activePhases.has(state.Phase)) return 'active';
    return state.ShownResult || 'none';
  }

  /** Colors the boxes for the current snapshot: fill by phase, outline by result or the active path, a mark when protected. */
  function paintTree() {
    const snapshot = currentSnapshot();
    document.querySelectorAll('#tree .node').forEach((group) => {
      const index = Number(group.getAttribute('data-index'));
      const state = snapshot.Nodes[index];
      const phase = state ? state.Phase : 'unknown';
      group.setAttribute('data-phase', phase);
      group.setAttribute('data-result', state ? state.Result : 'none');
      group.setAttribute('data-outline', outlineOf(state));
      group.setAttribute('data-protected', state && state.bProtected ? 'true' : 'false');
      group.classList.toggle('selected', index === view.node);
      group.querySelectorAll('.protected-mark, .badge').forEach((mark) => mark.remove());
      if (state && state.bProtected) {
        group.append(svgElement('rect', { class: 'protected-mark', x: box.width - 30, y: 4, width: 16, height: 14, rx: 3 }));
        group.append(svgElement('text', { class: 'badge', x: box.width - 25.5, y: 15 }, 'P'));
      }
    });
    document.querySelectorAll('#tree .link').forEach((link) => {
      const state = snapshot.Nodes[Number(link.getAttribute('data-child'))];
      link.classList.toggle('active', Boolean(state && activePhases.has(state.Phase)));
    });
  }

  // ---- ticks ---------------------------------------------------------------------------------

  /** Snapshots per strip cell: one each while they fit, else as many as share a cell of the narrowest width. */
  function stripBuckets(count, width) {
    const cells = Math.max(1, Math.floor(width / stripCell));
    if (count <= cells) return Array.from({ length: count }, (_, index) => [index, index]);
    return Array.from({ length: cells }, (_, cell) => [Math.floor((cell * count) / cells), Math.floor(((cell + 1) * count) / cells) - 1]);
  }

  function buildStrip() {
    const strip = document.getElementById('strip');
    strip.replaceChildren();
    const snapshots = currentInstance().Snapshots;
    const width = strip.clientWidth || 600;
    const buckets = stripBuckets(snapshots.length, width);
    const cell = width / buckets.length;
    buckets.forEach(([first, last], position) => {
      const counts = new Map();
      for (let index = first; index <= last; index += 1) {
        const result = rootResult(snapshots[index]);
        counts.set(result, (counts.get(result) || 0) + 1);
      }
      const group = svgElement('g', { class: 'cell', 'data-first': first, 'data-last': last });
      if (first === last) group.setAttribute('data-snapshot', first);
      group.setAttribute('data-result', [...counts.keys()].join(' '));
      // Stacked by share, failures on top: a single failing tick among many still shows.
      let y = 1;
      for (const result of ['Failure', 'Success', 'Running', 'none']) {
        const share = (counts.get(result) || 0) / (last - first + 1);
        if (share === 0) continue;
        const height = Math.max(16 * share, 2);
        group.append(svgElement('rect', { x: position * cell, y, width: Math.max(cell - (cell > 3 ? 1 : 0), 1), height, fill: `var(--result-${cssName(result)})` }));
        y += height;
      }
      const tally = [...counts.entries()].map(([result, count]) => `${count} ${result === 'none' ? 'not captured' : result}`).join(', ');
      group.append(svgElement('title', {}, first === last
        ? `tick ${snapshots[first].TickNumber} at ${seconds(snapshots[first].GameTime)}: root ${rootResult(snapshots[first]) === 'none' ? 'not captured' : rootResult(snapshots[first])}`
        : `ticks ${snapshots[first].TickNumber} to ${snapshots[last].TickNumber}: root ${tally}`));
      group.addEventListener('click', () => selectSnapshot(first));
      strip.append(group);
    });
    strip.append(svgElement('rect', { class: 'marker', y: 0, width: Math.max(cell, 2), height: 18 }));
  }

  function buildLegend() {
    const legend = document.getElementById('legend');
    phases.forEach((phase) => legend.append(element('span', { style: `--swatch: var(--phase-${cssName(phase)})` }, phase)));
    legend.append(element('span', { style: '--swatch-border: var(--active)' }, 'active path'));
    results.forEach((result) => legend.append(element('span', { style: `--swatch-border: var(--result-${cssName(result)})` }, 'result ' + result)));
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
    let marked = null;
    document.querySelectorAll('#strip .cell').forEach((cell) => {
      const inside = Number(cell.getAttribute('data-first')) <= view.snapshot && view.snapshot <= Number(cell.getAttribute('data-last'));
      cell.classList.toggle('current', inside);
      if (inside) marked = cell;
    });
    const marker = document.querySelector('#strip .marker');
    if (marker && marked) marker.setAttribute('x', marked.querySelector('rect').getAttribute('x'));
  }

  // ---- detail --------------------------------------------------------------------------------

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
      if (state.ShownResult) fact('Result', state.ShownResult);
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
      detail.append(element('h3', {}, title), tableBox(made));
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
    // Last: the header's lines decide how much room the tree has.
    fitToView();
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
    keepInView(index);
  }

  function start() {
    zoom = treeView(treeSvg(), fitToView);
    document.getElementById('expand-all').addEventListener('click', () => {
      currentInstance().collapsed.clear();
      currentInstance().layout = null;
      drawTree();
      keepInView(view.node);
    });
    document.getElementById('filter').addEventListener('input', filterInstances);
    buildLegend();
    const data = JSON.parse(document.getElementById('kxbt-data').textContent);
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
    addEmbedded(data);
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
      if (view.instance < 0) return;
      buildStrip();
      showHeader();
      keepInView(view.node);
    });
    if (instances.length > 0) selectInstance(0);
  }

  // For scripts and tests: the instances as the page holds them, and its one way in for snapshots.
  window.kxbtInspector = { instances, addSnapshot, fitToView };
  start();
})();
