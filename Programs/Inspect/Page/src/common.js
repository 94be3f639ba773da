// What both pages build their views from: elements made from data through textContent and attribute
// values only, never markup, the node titles, the instance match, the tree's placement and links, its
// zoom and fit, and the detail tables. Inlined ahead of each page's script.
'use strict';

const svgNs = 'http://www.w3.org/2000/svg';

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

/** A value name as a CSS class: "Running" gives "running". */
function cssName(text) {
  return String(text).toLowerCase().replace(/[^a-z]/g, '') || 'none';
}

function fitText(text, limit) {
  return text.length > limit ? text.slice(0, limit - 1) + '\u2026' : text;
}

function seconds(value) {
  return value === null || value === undefined ? '-' : value.toFixed(3) + ' s';
}

/**
 * A node's title, the same on both pages and in the world's printed outline: its label; a node
 * without one (an empty label, or "None", the engine's text of the empty name in any case) takes
 * the last step of its path without the position a child's step begins with: "Main/1:Attack"
 * gives "Attack", "Main/1:Attack/Body" gives "Body".
 */
function nodeTitle(node) {
  if (node.Label && node.Label.toLowerCase() !== 'none') return node.Label;
  const path = node.Path || '';
  const step = path.slice(path.lastIndexOf('/') + 1);
  return step.slice(step.indexOf(':') + 1) || '#' + node.Index;
}

/**
 * Whether a selector names an instance as the live stream's ?instance= and the command line's
 * --instance take it: its owner, component or id contains the selector, ignoring case.
 */
function instanceMatches(instance, selector) {
  const wanted = selector.toLowerCase();
  return [instance.OwnerName, instance.ComponentName, instance.Instance].some((text) => String(text || '').toLowerCase().includes(wanted));
}

// ---- tree placement and drawing ------------------------------------------------------------

/**
 * A node's box and the grid the boxes are placed on, the same on both pages so that Fit shows a
 * tree alike on each; the label and class texts are cut to what fits the box.
 */
const box = { width: 184, height: 38, column: 224, row: 48, margin: 16, label: 24, kind: 28 };

/** Each node's children by index, in the order of the nodes. */
function childrenOf(nodes) {
  const children = nodes.map(() => []);
  nodes.forEach((node) => {
    if (node.Parent >= 0 && node.Parent < nodes.length) children[node.Parent].push(node.Index);
  });
  return children;
}

/**
 * Places the nodes left to right with d3-hierarchy's tidy tree, a column of `box.column` per depth
 * and rows `box.row` apart: position holds each shown box's top left corner, bounds encloses every
 * box. The descendants of a node in `collapsed` are left out; hidden counts them by that node.
 */
function placeTree(nodes, box, collapsed = new Set()) {
  const children = childrenOf(nodes);
  const roots = nodes.filter((node) => !(node.Parent >= 0 && node.Parent < nodes.length)).map((node) => node.Index);
  const hidden = new Map();
  const countBelow = (index) => children[index].reduce((sum, child) => sum + 1 + countBelow(child), 0);
  const toTree = (index) => {
    if (collapsed.has(index) && children[index].length > 0) {
      hidden.set(index, countBelow(index));
      return { index, children: [] };
    }
    return { index, children: children[index].map(toTree) };
  };
  // Global tasks are roots of their own: a hidden top joins them with the main root.
  const hierarchy = d3.hierarchy({ index: -1, children: roots.map(toTree) });
  d3.tree().nodeSize([box.row, box.column]).separation((a, b) => (a.parent === b.parent ? 1 : 1.25))(hierarchy);
  const position = new Map();
  hierarchy.descendants().filter((entry) => entry.data.index >= 0)
    .forEach((entry) => position.set(entry.data.index, { x: (entry.depth - 1) * box.column, y: entry.x }));
  const xs = [...position.values()].map((at) => at.x);
  const ys = [...position.values()].map((at) => at.y);
  const bounds = xs.length ? { x: Math.min(...xs), y: Math.min(...ys), right: Math.max(...xs) + box.width, bottom: Math.max(...ys) + box.height }
    : { x: 0, y: 0, right: box.width, bottom: box.height };
  return { position, children, hidden, bounds };
}

/** The link from a parent's box to a child's: a curve from the parent's right side to the child's left side. */
function linkElement(parentAt, at, box, attributes) {
  const fromX = parentAt.x + box.width;
  const fromY = parentAt.y + box.height / 2;
  const toY = at.y + box.height / 2;
  const middle = (fromX + at.x) / 2;
  return svgElement('path', { class: 'link', ...attributes, d: `M${fromX},${fromY}C${middle},${fromY} ${middle},${toY} ${at.x},${toY}` });
}

// ---- zoom, pan and fit ----------------------------------------------------------------------

/** The smallest scale at which Fit shows a tree: its boxes' text is still readable there. */
const readableScale = 0.6;

/**
 * Lets the mouse zoom and pan the tree: d3-zoom on the picture's svg moves its viewport group.
 * Double-click keeps its own meaning, as boxes are clicked in quick succession.
 */
function treeZoom(svg, viewport) {
  const zoom = d3.zoom().scaleExtent([0.02, 4]).on('zoom', (event) => viewport.setAttribute('transform', event.transform.toString()));
  d3.select(svg).call(zoom).on('dblclick.zoom', null);
  return zoom;
}

/** Gives the picture its viewport group and zoom, and wires the Fit, + and − buttons over it. */
function treeView(svg, fitToView) {
  const viewport = svgElement('g', { id: 'viewport' });
  svg.append(viewport);
  const zoom = treeZoom(svg, viewport);
  document.getElementById('fit').addEventListener('click', fitToView);
  document.getElementById('zoom-in').addEventListener('click', () => d3.select(svg).call(zoom.scaleBy, 1.25));
  document.getElementById('zoom-out').addEventListener('click', () => d3.select(svg).call(zoom.scaleBy, 0.8));
  return zoom;
}

/**
 * Scales and moves the picture so that the whole tree fits the view below `top` (the height of
 * the buttons over the picture). A tree that would have to shrink below a readable scale for that
 * is fitted to the view's width instead, but not below that scale, with its root in view, as near
 * the middle as the tree's ends allow; panning and zooming out show the rest.
 */
function fitTree(svg, zoom, layout, box, top) {
  const { bounds, position } = layout;
  const width = svg.clientWidth;
  const height = svg.clientHeight - top;
  const wide = bounds.right - bounds.x + 2 * box.margin;
  const tall = bounds.bottom - bounds.y + 2 * box.margin;
  const whole = Math.min(1, width / wide, height / tall);
  const scale = whole >= readableScale ? whole : Math.max(readableScale, Math.min(1, width / wide));
  const root = position.get(0) || { x: bounds.x, y: bounds.y };
  // Along one axis: the tree centred when it fits, else the root's box as near the middle as keeps the tree's ends at the view's.
  const offset = (start, size, low, high, rootStart, rootSize) => {
    if ((high - low + 2 * box.margin) * scale <= size + 0.5) return start + (size - (high - low) * scale) / 2 - low * scale;
    const centred = start + (size - rootSize * scale) / 2 - rootStart * scale;
    return Math.min(start + (box.margin - low) * scale, Math.max(start + size - (box.margin + high) * scale, centred));
  };
  const x = offset(0, width, bounds.x, bounds.right, root.x, box.width);
  const y = offset(top, height, bounds.y, bounds.bottom, root.y, box.height);
  d3.select(svg).call(zoom.transform, d3.zoomIdentity.translate(x, y).scale(scale));
}

/** Moves the picture as little as needed for the box at `at` (its top left corner) to be inside the view below `top`. */
function keepBoxInView(svg, zoom, at, box, top) {
  if (!at) return;
  const transform = d3.zoomTransform(svg);
  const [left, upper] = transform.apply([at.x, at.y]);
  const [right, lower] = transform.apply([at.x + box.width, at.y + box.height]);
  const margin = 8;
  const shift = (low, high, start, size) => (low < start ? start - low : high > size - margin ? Math.max(size - margin - high, start - low) : 0);
  const dx = shift(left, right, margin, svg.clientWidth);
  const dy = shift(upper, lower, top, svg.clientHeight);
  if (dx !== 0 || dy !== 0) d3.select(svg).call(zoom.transform, d3.zoomIdentity.translate(transform.x + dx, transform.y + dy).scale(transform.k));
}

// ---- detail tables -------------------------------------------------------------------------

/** Columns of free text, which wrap between words; the others stay on one line. */
const freeTextColumns = new Set(['Detail', 'Value']);

/** A table in a box of its own, which scrolls sideways when the table is wider than the panel. */
function tableBox(made) {
  const scroller = element('div', { class: 'table-box' });
  scroller.append(made);
  return scroller;
}

/** Rows under their columns' heads, or "none" without rows; a row marked in highlight belongs to the shown tick. */
function table(columns, rows, highlight) {
  if (rows.length === 0) return element('p', { class: 'empty' }, 'none');
  const made = element('table');
  const head = element('tr');
  columns.forEach((column) => head.append(element('th', {}, column)));
  made.append(head);
  rows.forEach((row, index) => {
    const line = element('tr', highlight && highlight[index] ? { class: 'this-tick' } : {});
    row.forEach((cell, column) => line.append(element('td', freeTextColumns.has(columns[column]) ? { class: 'text' } : {}, cell)));
    made.append(line);
  });
  return made;
}
