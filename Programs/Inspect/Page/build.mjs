// Builds InspectorPage.html, the page template that kxbt-inspect embeds, and LivePage.html, the page
// the live view serves: each page's markup with its style, its d3 libraries and its script inlined,
// so neither page needs the network.
//   npm ci && npm run build        (then commit InspectorPage.html and LivePage.html)
//   node build.mjs PAGE LIVE_PAGE  (writes them elsewhere, to compare with the committed ones)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// The packages export only their modules, so their browser builds are read from their folders:
// d3-hierarchy lays the tree out, d3-zoom (with the d3 modules it needs, in the order they need
// each other) zooms and pans it. Each keeps its own copyright line (ISC licence).
const readLibrary = (name) => {
  const folder = join(here, 'node_modules', name);
  return { name, version: JSON.parse(read(join(folder, 'package.json'))).version, code: read(join(folder, 'dist', `${name}.min.js`)) };
};
const libraries = ['d3-hierarchy', 'd3-dispatch', 'd3-selection', 'd3-color', 'd3-interpolate', 'd3-ease', 'd3-timer', 'd3-transition', 'd3-drag', 'd3-zoom'].map(readLibrary);
const library = libraries.map((entry) => entry.code.trim()).join('\n');
// The inspector's page holds a trace's data; the live page (live.*) gets its snapshots from the live view's server.
// Both styles follow common.css and both scripts common.js, what the two pages share.
const variants = [
  { template: 'page.html', style: 'page.css', script: 'page.js', output: process.argv[2] ?? join(here, 'InspectorPage.html'), data: true },
  { template: 'live.html', style: 'live.css', script: 'live.js', output: process.argv[3] ?? join(here, 'LivePage.html'), data: false },
];
// The first line says where the template comes from; the programs leave it out of the pages they serve or write.
const origin = '<!-- Generated from Page/src by Page/build.mjs: run `npm ci && npm run build` in Programs/Inspect/Page and commit the result; do not edit. -->\n';
for (const variant of variants) {
  const script = read(join(here, 'src', 'common.js')) + '\n' + read(join(here, 'src', variant.script));
  const style = read(join(here, 'src', 'common.css')) + read(join(here, 'src', variant.style));
  const pieces = { '/*@@STYLE@@*/': style, '/*@@LIBRARY@@*/': library, '/*@@SCRIPT@@*/': script };
  let page = read(join(here, 'src', variant.template));
  for (const [marker, text] of Object.entries(pieces)) {
    // Inline code must not end its own element early.
    if (/<\/(script|style)/i.test(text) || text.includes('@@KXBT_PAGE_DATA@@')) throw new Error(`${marker} holds text that cannot be inlined`);
    if (page.split(marker).length !== 2) throw new Error(`${variant.template} must hold ${marker} once`);
    page = page.replace(marker, () => text);
  }
  if (page.split('@@KXBT_PAGE_DATA@@').length !== (variant.data ? 2 : 1)) throw new Error(`${variant.template} must hold the data marker ${variant.data ? 'once' : 'never'}`);
  // Another path can be given, to compare a fresh build with the committed page.
  writeFileSync(variant.output, origin + page);
  console.log(`${variant.output}: ${origin.length + page.length} bytes, ${libraries.map((entry) => `${entry.name} ${entry.version}`).join(', ')}`);
}
