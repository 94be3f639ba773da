// What both pages build their views from: elements made from data through textContent and attribute
// values only, never markup, the node titles, the instance match, the tree's placement and links, and
// the detail tables. Inlined ahead of each page's script.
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

// ---- detail tables -------------------------------------------------------------------------

/** Columns of free text, which wrap between words; the others stay on one line. */
const freeTextColumns = new Set(['Detail', 'Value']);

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
