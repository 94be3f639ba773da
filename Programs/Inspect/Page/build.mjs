// Builds InspectorPage.html, the page template that kxbt-inspect embeds, and LivePage.html, the page
// the live view serves: each page's markup with its style, the d3-hierarchy layout library and its
// script inlined, so neither page needs the network.
//   npm ci && npm run build        (then commit InspectorPage.html and LivePage.html)
//   node build.mjs PAGE LIVE_PAGE  (writes them elsewhere, to compare with the committed ones)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// The package exports only its modules, so its browser build is read from its folder.
const libraryFolder = join(here, 'node_modules/d3-hierarchy');
const libraryPath = join(libraryFolder, 'dist/d3-hierarchy.min.js');
const libraryVersion = JSON.parse(read(join(libraryFolder, 'package.json'))).version;
// The library keeps its own copyright line (ISC licence).
const library = read(libraryPath);
// The inspector's page holds a trace's data; the live page (live.*) gets its snapshots from the live view's server.
const variants = [
  { template: 'page.html', style: 'page.css', script: 'page.js', output: process.argv[2] ?? join(here, 'InspectorPage.html'), data: true },
  { template: 'live.html', style: 'live.css', script: 'live.js', output: process.argv[3] ?? join(here, 'LivePage.html'), data: false },
];
// The first line says where the template comes from; the programs leave it out of the pages they serve or write.
const origin = '<!-- Generated from Page/src by Page/build.mjs: run `npm ci && npm run build` in Programs/Inspect/Page and commit the result; do not edit. -->\n';
for (const variant of variants) {
  const pieces = { '/*@@STYLE@@*/': read(join(here, 'src', variant.style)), '/*@@LIBRARY@@*/': library, '/*@@SCRIPT@@*/': read(join(here, 'src', variant.script)) };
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
  console.log(`${variant.output}: ${origin.length + page.length} bytes, d3-hierarchy ${libraryVersion}`);
}
