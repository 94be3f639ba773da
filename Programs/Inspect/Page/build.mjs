// Builds InspectorPage.html, the page template that kxbt-inspect embeds: the page's markup with
// its style, the d3 layout and zoom libraries and its script inlined, so the page needs no network.
//   npm ci && npm run build        (then commit InspectorPage.html)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// The packages export only their modules, so their browser builds are read from their folders:
// d3-hierarchy lays the tree out, d3-zoom (with the d3 modules it needs, in the order they need
// each other) zooms and pans it. Each keeps its own copyright line (ISC licence).
const libraries = ['d3-hierarchy', 'd3-dispatch', 'd3-selection', 'd3-color', 'd3-interpolate', 'd3-ease', 'd3-timer', 'd3-transition',
  'd3-drag', 'd3-zoom'].map((name) => {
  const folder = join(here, 'node_modules', name);
  return { name, version: JSON.parse(read(join(folder, 'package.json'))).version, code: read(join(folder, 'dist', `${name}.min.js`)) };
});
const library = libraries.map((entry) => entry.code.trim()).join('\n');
const pieces = { '/*@@STYLE@@*/': read(join(here, 'src/page.css')), '/*@@LIBRARY@@*/': library, '/*@@SCRIPT@@*/': read(join(here, 'src/page.js')) };

let page = read(join(here, 'src/page.html'));
for (const [marker, text] of Object.entries(pieces)) {
  // Inline code must not end its own element early.
  if (/<\/(script|style)/i.test(text) || text.includes('@@KXBT_PAGE_DATA@@')) throw new Error(`${marker} holds text that cannot be inlined`);
  if (page.split(marker).length !== 2) throw new Error(`the template must hold ${marker} once`);
  page = page.replace(marker, () => text);
}
if (page.split('@@KXBT_PAGE_DATA@@').length !== 2) throw new Error('the template must hold the data marker once');
// The first line says where the template comes from; kxbt-inspect leaves it out of the pages it writes.
const origin = '<!-- Generated from Page/src by Page/build.mjs: run `npm ci && npm run build` in Programs/Inspect/Page and commit the result; do not edit. -->\n';
// Another path can be given, to compare a fresh build with the committed template.
const output = process.argv[2] ?? join(here, 'InspectorPage.html');
writeFileSync(output, origin + page);
console.log(`${output}: ${origin.length + page.length} bytes, ${libraries.map((entry) => `${entry.name} ${entry.version}`).join(', ')}`);
