// The live page: follows one brain of a running world through the live view's stream, and keeps
// its latest snapshots so that it can pause and step back through them; its tree keeps the zoom
// and pan the user chose while snapshots arrive.
// Every text from the stream reaches the page through textContent or attribute values, never as markup.
(function () {
  'use strict';

  /** Snapshots kept of the followed brain: about a minute and a half at 20 decisions per second. */
  const keep = 2000;
  const view = { instance: '', snapshots: [], index: -1, following: true, node: 0, layout: null, layoutKey: '', drawn: false, fitted: false, stream: null,
    status: null, connected: false, wanted: null, note: '', listed: [] };
  /** Made when the page starts, on the picture's svg. */
  let zoom = null;

  /** The last part of an object path, which tells instances apart: "/Game/World.Guard_12" gives "Guard_12". */
  function shortName(path) {
    const cut = Math.max(path.lastIndexOf('.'), path.lastIndexOf('/'), path.lastIndexOf(':'));
    return cut >= 0 ? path.slice(cut + 1) : path;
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
      // The list is polled once a second; the followed row shows the snapshot on screen instead, which the stream brings each tick.
      if (instance.Instance === view.instance && current()) showFacts(item, current());
      else showFacts(item, { State: instance.State, TickNumber: instance.LastTick });
      item.classList.toggle('selected', instance.Instance === view.instance);
    }
    view.listed = instances;
    applyFilter();
    if (view.wanted !== null) {
      const { found, count } = resolve(view.wanted, instances);
      if (!found) {
        showUnmatched();
      } else {
        const note = count > 1 ? `#instance=${view.wanted} matches ${count} instances; this page follows ${shortName(found.OwnerName) || found.Instance}` : '';
        select(found.Instance, true);
        view.note = note;
      }
    } else if (!view.instance && instances.length > 0) {
      select(instances[0].Instance);
    }
  }

  /** A row's state and tick: the list's for most, the shown snapshot's for the followed one. */
  function showFacts(item, facts) {
    item.querySelector('.facts').textContent = `${facts.State}  tick ${facts.TickNumber}`;
    item.setAttribute('data-state', facts.State);
    item.setAttribute('data-tick', facts.TickNumber);
  }

  function followedRow() {
    return [...document.querySelectorAll('#instances li')].find((item) => item.getAttribute('data-instance') === view.instance);
  }

  function applyFilter() {
    const wanted = document.getElementById('filter').value.trim();
    const byId = new Map((view.listed || []).map((instance) => [instance.Instance, instance]));
    document.querySelectorAll('#instances li').forEach((item) => {
      const instance = byId.get(item.getAttribute('data-instance'));
      item.hidden = wanted !== '' && !(instance && instanceMatches(instance, wanted));
    });
  }

  /**
   * The instance that a selector in the page's address names. It takes what the stream's
   * ?instance= takes, which may match several: then the one whose id, owner, owner's last name or
   * component is the selector itself (ignoring case), else the first listed.
   */
  function resolve(selector, instances) {
    const matching = instances.filter((instance) => instanceMatches(instance, selector));
    const wanted = selector.toLowerCase();
    const exact = matching.find((instance) => [instance.Instance, instance.OwnerName, shortName(instance.OwnerName), instance.ComponentName]
      .some((text) => String(text || '').toLowerCase() === wanted));
    return { found: exact || matching[0], count: matching.length };
  }

  /** Says that the address names no instance the server has seen, following none; the page keeps looking at each refresh of the list. */
  function showUnmatched() {
    if (view.stream) {
      view.stream.close();
      view.stream = null;
    }
    Object.assign(view, { instance: '', snapshots: [], index: -1, layoutKey: '', status: null });
    for (const id of ['viewport', 'detail', 'status', 'position']) document.getElementById(id).replaceChildren();
    document.querySelectorAll('#instances li.selected').forEach((item) => item.classList.remove('selected'));
    document.getElementById('title').textContent = `No instance matches "${view.wanted}"`;
    const meta = document.getElementById('meta');
    meta.replaceChildren(element('div', {}, 'No owner, component or id of the instances seen contains it, ignoring case.'),
      element('div', {}, 'The page follows one as soon as it appears; or choose an instance from the list.'));
    document.getElementById('title').setAttribute('data-unmatched', 'true');
    showControls();
  }

  // ---- the stream ----------------------------------------------------------------------------

  /** Follows the instance of that id; one named by the page's address keeps the address as it was written. */
  function select(instance, fromAddress = false) {
    view.wanted = null;
    view.note = '';
    document.getElementById('title').removeAttribute('data-unmatched');
    if (instance === view.instance) return;
    view.instance = instance;
    view.snapshots = [];
    view.index = -1;
    view.node = 0;
    view.following = true;
    view.fitted = false;
    if (!fromAddress) history.replaceState(null, '', '#instance=' + encodeURIComponent(instance));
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

  /** The instance's nodes placed left to right, again only when the instance or its tree changes; the page has no collapse. */
  function layOut(snapshot) {
    const key = [snapshot.Instance, snapshot.DefinitionVersion, snapshot.Nodes.length].join('/');
    if (view.layoutKey !== key) {
      view.layout = placeTree(snapshot.Nodes, box);
      view.layoutKey = key;
      view.drawn = false;
    }
    return view.layout;
  }

  function treeSvg() {
    return document.getElementById('tree');
  }

  /** The height of the buttons over the top of the picture, which no box should hide under. */
  function toolsHeight() {
    const tools = document.getElementById('tree-tools');
    return tools.offsetTop + tools.offsetHeight;
  }

  function fitToView() {
    if (view.layout) fitTree(treeSvg(), zoom, view.layout, box, toolsHeight());
  }

  /** Moves the picture as little as needed for the node's box to be inside the view. */
  function keepInView(index) {
    if (view.layout) keepBoxInView(treeSvg(), zoom, view.layout.position.get(index), box, toolsHeight());
  }

  /** Draws the boxes where the layout puts them; the zoom's transform on the viewport places the picture, and stays when it is drawn again. */
  function drawTree(snapshot, layout) {
    const viewport = document.getElementById('viewport');
    viewport.replaceChildren();
    const links = svgElement('g', { class: 'links' });
    const nodes = svgElement('g', { class: 'nodes' });
    viewport.append(links, nodes);
    snapshot.Nodes.forEach((node) => {
      const at = layout.position.get(node.Index);
      const parentAt = layout.position.get(node.Parent);
      if (parentAt) links.append(linkElement(parentAt, at, box));
      const group = svgElement('g', { class: 'node', 'data-index': node.Index, transform: `translate(${at.x},${at.y})` });
      group.append(svgElement('title', {}, node.Path));
      group.append(svgElement('rect', { class: 'box', width: box.width, height: box.height, rx: 5 }));
      group.append(svgElement('text', { class: 'label', x: 8, y: 15 }, fitText(nodeTitle(node), box.label)));
      group.append(svgElement('text', { class: 'kind', x: 8, y: 30 }, fitText(shortName(node.ClassPath), box.kind)));
      group.addEventListener('click', () => {
        view.node = node.Index;
        paint();
        keepInView(node.Index);
      });
      nodes.append(group);
    });
    view.drawn = true;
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
    if (view.note) line(view.note);
  }

  function showControls() {
    const slider = document.getElementById('slider');
    const count = view.snapshots.length;
    for (const id of ['follow', 'prev', 'next', 'slider']) document.getElementById(id).disabled = count === 0;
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
    detail.append(tableBox(table(['Kind', 'Result', 'Detail', 'Tick'], node.Observations.map((event) => [event.Kind, event.Result, event.Detail, event.TickNumber]))));
    detail.append(element('h3', {}, 'Values'));
    detail.append(tableBox(table(['Name', 'Value', 'Tick'], node.Values.map((value) => [value.Name, value.Value, value.SampleTick]))));
  }

  function show(index) {
    if (view.snapshots.length === 0) return;
    view.index = Math.min(Math.max(index, 0), view.snapshots.length - 1);
    const layout = layOut(current());
    if (!view.drawn) drawTree(current(), layout);
    paint();
    showHeader();
    showControls();
    const row = followedRow();
    if (row) showFacts(row, current());
    // Fitted once per followed instance, after the header's lines have taken their room; later snapshots keep the user's view.
    if (!view.fitted) {
      fitToView();
      view.fitted = true;
    }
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
    zoom = treeView(treeSvg(), fitToView);
    window.addEventListener('resize', () => keepInView(view.node));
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
    // The address may name the instance by any form the stream's ?instance= takes; the list resolves it.
    const readAddress = () => {
      const wanted = /^#instance=(.+)$/.exec(location.hash);
      if (wanted) view.wanted = decodeURIComponent(wanted[1]);
    };
    readAddress();
    window.addEventListener('hashchange', () => {
      readAddress();
      refreshInstances();
    });
    refreshInstances();
    setInterval(refreshInstances, 1000);
  }

  start();
})();
