// The live page: follows one brain of a running world through the live view's stream, and keeps
// its latest snapshots so that it can pause and step back through them.
// Every text from the stream reaches the page through textContent or attribute values, never as markup.
(function () {
  'use strict';

  const box = { width: 210, height: 38, column: 260, row: 48, margin: 16 };
  /** Snapshots kept of the followed brain: about a minute and a half at 20 decisions per second. */
  const keep = 2000;
  const view = { instance: '', snapshots: [], index: -1, following: true, node: 0, layout: null, layoutKey: '', stream: null, status: null, connected: false };

  /** The last part of an object path, which tells instances apart: "/Game/World.Guard_12" gives "Guard_12". */
  function shortName(path) {
    const cut = Math.max(path.lastIndexOf('.'), path.lastIndexOf('/'), path.lastIndexOf(':'));
    return cut >= 0 ? path.slice(cut + 1) : path;
  }

  function nodeTitle(node) {
    if (node.Label) return node.Label;
    return shortName(node.Path) || '#' + node.Index;
  }

  function current() {
    return view.snapshots[view.index];
  }

  // ---- instance list -------------------------------------------------------------------------

  async function refreshInstances() {
    let instances;
    try {
      const response = await fetch('api/instances', { cache: 'no-store' });
      if (!response.ok) return;
      instances = await response.json();
    } catch (error) {
      return;
    }
    const list = document.getElementById('instances');
    const items = new Map([...list.children].map((item) => [item.getAttribute('data-instance'), item]));
    for (const instance of instances) {
      let item = items.get(instance.Instance);
      if (!item) {
        item = element('li', { 'data-instance': instance.Instance });
        const button = element('button', { type: 'button' });
        button.append(element('span', { class: 'owner' }), element('span', { class: 'facts' }));
        button.addEventListener('click', () => select(instance.Instance));
        item.append(button);
        list.append(item);
      }
      const button = item.querySelector('button');
      button.title = `${instance.OwnerName}\n${instance.ComponentName}\n${instance.Instance}`;
      button.querySelector('.owner').textContent = shortName(instance.OwnerName) || instance.Instance;
      button.querySelector('.facts').textContent = `${instance.State}  tick ${instance.LastTick}`;
      item.setAttribute('data-search', [instance.OwnerName, instance.ComponentName, instance.Instance].join('\n').toLowerCase());
      item.setAttribute('data-state', instance.State);
      item.classList.toggle('selected', instance.Instance === view.instance);
    }
    applyFilter();
    if (!view.instance && instances.length > 0) select(instances[0].Instance);
  }

  function applyFilter() {
    // The same match as the stream's instance selector: owner, component or id, ignoring case.
    const wanted = document.getElementById('filter').value.trim().toLowerCase();
    document.querySelectorAll('#instances li').forEach((item) => {
      item.hidden = wanted !== '' && !item.getAttribute('data-search').includes(wanted);
    });
  }

  // ---- the stream ----------------------------------------------------------------------------

  function select(instance) {
    if (instance === view.instance) return;
    view.instance = instance;
    view.snapshots = [];
    view.index = -1;
    view.node = 0;
    view.following = true;
    history.replaceState(null, '', '#instance=' + encodeURIComponent(instance));
    document.querySelectorAll('#instances li').forEach((item) => item.classList.toggle('selected', item.getAttribute('data-instance') === instance));
    if (view.stream) view.stream.close();
    // EventSource reconnects by itself after a lost connection; the server then sends the latest snapshot again.
    view.stream = new EventSource('api/stream?instance=' + encodeURIComponent(instance));
    view.stream.addEventListener('snapshot', (event) => receive(JSON.parse(event.data)));
    view.stream.addEventListener('open', () => showStatus(true));
    view.stream.addEventListener('status', (event) => {
      view.status = JSON.parse(event.data);
      showStatus(true);
    });
    view.stream.addEventListener('error', () => showStatus(false));
    showControls();
    showStatus(true);
  }

  function receive(snapshot) {
    if (snapshot.Instance !== view.instance) return;
    const last = view.snapshots[view.snapshots.length - 1];
    // After a reconnection the server repeats the latest snapshot the page may already hold.
    if (last && last.Revision >= snapshot.Revision) return;
    view.snapshots.push(snapshot);
    if (view.snapshots.length > keep) {
      view.snapshots.shift();
      if (!view.following) view.index = Math.max(view.index - 1, 0);
    }
    if (view.following || view.index < 0) {
      show(view.snapshots.length - 1);
    } else {
      showControls();
    }
  }

  /** Says whether the stream is connected (kept for calls that change only the following state) and what was lost. */
  function showStatus(connected = view.connected) {
    view.connected = connected;
    const status = document.getElementById('status');
    const parts = [connected ? (view.following ? 'following live' : 'paused') : 'connection lost, reconnecting…'];
    const counts = view.status;
    if (counts) {
      parts.push(`dropped before decoding: ${counts.DroppedChunks} chunks`);
      parts.push(`dropped for this page: ${counts.DroppedSnapshots} snapshots`);
      if (counts.IncompletePackets) parts.push(`incomplete packets: ${counts.IncompletePackets}`);
      if (counts.UndecodablePackets) parts.push(`undecodable packets: ${counts.UndecodablePackets}`);
      status.setAttribute('data-dropped-chunks', counts.DroppedChunks);
      status.setAttribute('data-dropped-snapshots', counts.DroppedSnapshots);
    }
    status.textContent = parts.join(' · ');
    status.classList.toggle('lost', !connected);
  }

  // ---- tree ----------------------------------------------------------------------------------

  /** Lays the nodes out left to right with d3-hierarchy's tidy tree, again only when the tree changes. */
  function layOut(snapshot) {
    const key = snapshot.DefinitionVersion + '/' + snapshot.Nodes.length;
    if (view.layoutKey === key) return view.layout;
    const nodes = snapshot.Nodes;
    const children = nodes.map(() => []);
    const roots = [];
    nodes.forEach((node) => (node.Parent >= 0 && node.Parent < nodes.length ? children[node.Parent].push(node.Index) : roots.push(node.Index)));
    const toTree = (index) => ({ index, children: children[index].map(toTree) });
    const hierarchy = d3.hierarchy({ index: -1, children: roots.map(toTree) });
    d3.tree().nodeSize([box.row, box.column]).separation((a, b) => (a.parent === b.parent ? 1 : 1.25))(hierarchy);
    const placed = hierarchy.descendants().filter((entry) => entry.data.index >= 0);
    const low = Math.min(...placed.map((entry) => entry.x), 0);
    const high = Math.max(...placed.map((entry) => entry.x), 0);
    const deepest = Math.max(...placed.map((entry) => entry.depth), 1);
    const position = new Map(placed.map((entry) => [entry.data.index, { x: (entry.depth - 1) * box.column + box.margin, y: entry.x - low + box.margin }]));
    view.layout = { position, width: (deepest - 1) * box.column + box.width + 2 * box.margin, height: high - low + box.height + 2 * box.margin };
    view.layoutKey = key;
    drawTree(snapshot);
    return view.layout;
  }

  function drawTree(snapshot) {
    const layout = view.layout;
    const svg = document.getElementById('tree');
    svg.replaceChildren();
    svg.setAttribute('width', layout.width);
    svg.setAttribute('height', layout.height);
    const links = svgElement('g', { class: 'links' });
    const nodes = svgElement('g', { class: 'nodes' });
    svg.append(links, nodes);
    snapshot.Nodes.forEach((node) => {
      const at = layout.position.get(node.Index);
      const parentAt = layout.position.get(node.Parent);
      if (parentAt) {
        const fromX = parentAt.x + box.width;
        const fromY = parentAt.y + box.height / 2;
        const toY = at.y + box.height / 2;
        const middle = (fromX + at.x) / 2;
        links.append(svgElement('path', { class: 'link', d: `M${fromX},${fromY}C${middle},${fromY} ${middle},${toY} ${at.x},${toY}` }));
      }
      const group = svgElement('g', { class: 'node', 'data-index': node.Index, transform: `translate(${at.x},${at.y})` });
      group.append(svgElement('title', {}, node.Path));
      group.append(svgElement('rect', { class: 'box', width: box.width, height: box.height, rx: 5 }));
      group.append(svgElement('text', { class: 'label', x: 8, y: 15 }, fitText(nodeTitle(node), 28)));
      group.append(svgElement('text', { class: 'kind', x: 8, y: 30 }, fitText(shortName(node.ClassPath), 34)));
      group.addEventListener('click', () => {
        view.node = node.Index;
        paint();
      });
      nodes.append(group);
    });
  }

  /** Fill by phase; a node that never left Inactive has only the default result, so it gets no result outline. */
  function paint() {
    const snapshot = current();
    document.querySelectorAll('#tree .node').forEach((group) => {
      const index = Number(group.getAttribute('data-index'));
      const node = snapshot.Nodes[index];
      const phase = node ? node.Phase : 'unknown';
      group.setAttribute('data-phase', phase);
      group.setAttribute('data-result', node ? node.Result : 'none');
      group.classList.toggle('selected', index === view.node);
      const rect = group.querySelector('rect.box');
      rect.setAttribute('fill', `var(--phase-${cssName(phase)})`);
      rect.setAttribute('stroke', node && phase !== 'Inactive' ? `var(--result-${cssName(node.Result)})` : '#ced4da');
      rect.setAttribute('stroke-dasharray', phase === 'Stopping' ? '6 3' : 'none');
    });
    showDetail();
  }

  // ---- header, controls, detail --------------------------------------------------------------

  function showHeader() {
    const snapshot = current();
    document.getElementById('title').textContent = shortName(snapshot.OwnerName) || snapshot.Instance;
    const meta = document.getElementById('meta');
    meta.replaceChildren();
    const line = (text, className) => meta.append(element('div', className ? { class: className } : {}, text));
    line(`owner ${snapshot.OwnerName}  component ${snapshot.ComponentName}`);
    line(`instance ${snapshot.Instance}  state ${snapshot.State}  tick ${snapshot.TickNumber}  time ${seconds(snapshot.GameTime)}  revision ${snapshot.Revision}`);
    if (snapshot.Error) line('error: ' + snapshot.Error, 'error');
  }

  function showControls() {
    const slider = document.getElementById('slider');
    const count = view.snapshots.length;
    slider.max = String(Math.max(count - 1, 0));
    slider.value = String(Math.max(view.index, 0));
    const follow = document.getElementById('follow');
    follow.textContent = view.following ? 'Pause' : 'Follow live';
    follow.classList.toggle('paused', !view.following);
    const position = document.getElementById('position');
    const snapshot = current();
    position.textContent = snapshot ? `${view.index + 1} / ${count}  tick ${snapshot.TickNumber}  ${seconds(snapshot.GameTime)}` : '';
    position.setAttribute('data-tick', snapshot ? snapshot.TickNumber : '');
    position.setAttribute('data-revision', snapshot ? snapshot.Revision : '');
  }

  function table(columns, rows) {
    if (rows.length === 0) return element('p', { class: 'empty' }, 'none');
    const made = element('table');
    const head = element('tr');
    columns.forEach((column) => head.append(element('th', {}, column)));
    made.append(head);
    rows.forEach((row) => {
      const line = element('tr');
      row.forEach((cell) => line.append(element('td', {}, cell)));
      made.append(line);
    });
    return made;
  }

  function showDetail() {
    const detail = document.getElementById('detail');
    detail.replaceChildren();
    const node = current().Nodes[view.node];
    if (!node) {
      detail.append(element('p', { class: 'empty' }, 'This snapshot carries no node data.'));
      return;
    }
    detail.append(element('h2', {}, node.Path));
    const facts = element('dl');
    const fact = (name, value) => facts.append(element('dt', {}, name), element('dd', { 'data-field': name }, value));
    fact('Class', node.ClassPath);
    fact('Phase', node.Phase);
    if (node.Phase !== 'Inactive') fact('Result', node.Result);
    if (node.Phase === 'Complete') fact('Exit', node.ExitReason);
    fact('Activation', node.Activation);
    fact('Protected', node.bProtected ? 'yes' + (node.ProtectionReason ? ': ' + node.ProtectionReason : '') : 'no');
    if (node.Resource && node.Resource !== 'None') fact('Resource', node.Resource);
    detail.append(facts);
    detail.append(element('h3', {}, 'Observations'));
    detail.append(table(['Kind', 'Result', 'Detail', 'Tick'], node.Observations.map((event) => [event.Kind, event.Result, event.Detail, event.TickNumber])));
    detail.append(element('h3', {}, 'Values'));
    detail.append(table(['Name', 'Value', 'Tick'], node.Values.map((value) => [value.Name, value.Value, value.SampleTick])));
  }

  function show(index) {
    if (view.snapshots.length === 0) return;
    view.index = Math.min(Math.max(index, 0), view.snapshots.length - 1);
    layOut(current());
    paint();
    showHeader();
    showControls();
  }

  function setFollowing(following) {
    view.following = following;
    if (following) show(view.snapshots.length - 1);
    showControls();
    showStatus();
  }

  function step(index) {
    if (view.following) setFollowing(false);
    show(index);
  }

  function start() {
    document.getElementById('filter').addEventListener('input', applyFilter);
    document.getElementById('follow').addEventListener('click', () => setFollowing(!view.following));
    document.getElementById('prev').addEventListener('click', () => step(view.index - 1));
    document.getElementById('next').addEventListener('click', () => step(view.index + 1));
    document.getElementById('slider').addEventListener('input', (event) => step(Number(event.target.value)));
    document.addEventListener('keydown', (event) => {
      if (event.target && (event.target.id === 'filter' || event.target.id === 'slider')) return;
      if (event.key === ' ') setFollowing(!view.following);
      else if (event.key === 'ArrowLeft') step(view.index - 1);
      else if (event.key === 'ArrowRight') step(view.index + 1);
      else return;
      event.preventDefault();
    });
    const wanted = /^#instance=(.+)$/.exec(location.hash);
    if (wanted) select(decodeURIComponent(wanted[1]));
    refreshInstances();
    setInterval(refreshInstances, 1000);
  }

  start();
})();
