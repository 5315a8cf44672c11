// Builds the chart page into one folder: index.html, its style sheet, the bundle for the
// terminal's browser engine (Chromium 102), the bundle's legal comments and the licences of the
// npm packages it contains.
// Usage: node scripts/bundle.mjs <output folder>
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, existsSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'dist'));
mkdirSync(out, { recursive: true });

const result = await build({
  absWorkingDir: root,
  entryPoints: ['src/main.ts'],
  bundle: true,
  format: 'iife',
  target: 'chrome102',
  legalComments: 'external',
  metafile: true,
  minify: true,
  sourcemap: false,
  outfile: join(out, 'chart.js'),
  logLevel: 'warning',
});

// The page loads on every chart start and every page-server restart: its bundle stays under 1 MB.
const BUNDLE_LIMIT_BYTES = 1024 * 1024;
const bundleBytes = statSync(join(out, 'chart.js')).size;
if (bundleBytes >= BUNDLE_LIMIT_BYTES) {
  console.error(`chart.js is ${bundleBytes} bytes, over the limit of ${BUNDLE_LIMIT_BYTES}`);
  process.exit(1);
}

for (const file of readdirSync(join(root, 'public'))) {
  copyFileSync(join(root, 'public', file), join(out, file));
}

const packages = new Map();
for (const input of Object.keys(result.metafile.inputs)) {
  const match = input.match(/(?:^|\/)node_modules\/((?:@[^/]+\/)?[^/]+)\//);
  if (match) {
    packages.set(match[1], join(root, 'node_modules', match[1]));
  }
}
let text = 'Third-party software in the chart page\n';
if (packages.size === 0) {
  text += '\nThe page bundles no third-party package.\n';
}
for (const [name, dir] of [...packages].sort()) {
  const info = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  text += `\n==== ${name} ${info.version} (${info.license ?? 'see below'})\n`;
  const files = existsSync(dir) ? readdirSync(dir).filter((f) => /^(licen[cs]e|copying|notice)/i.test(f)) : [];
  for (const file of files) {
    text += '\n' + readFileSync(join(dir, file), 'utf8').trim() + '\n';
  }
}
writeFileSync(join(out, 'THIRD_PARTY_LICENSES.txt'), text);
