// What both pages build their views from: elements made from data through textContent and attribute
// values only, never markup, and the few text forms they share. Inlined ahead of each page's script.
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
