// Type-checks and runs the page's pure-logic tests under node's test runner, or its tools
// benchmark.
// Usage: node scripts/run-tests.mjs [output folder] [--bench | --bench-smoke]
//   (no flag: the tests; --bench: the benchmark with its figures; --bench-smoke: the benchmark
//   in a short run that only checks it works). Each mode wants an output folder of its own;
//   the default is one under dist/.
import { build } from 'esbuild';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const bench = process.argv.includes('--bench') || process.argv.includes('--bench-smoke');
const smoke = process.argv.includes('--bench-smoke');
const given = process.argv[2]?.startsWith('--') ? undefined : process.argv[2];
const out = resolve(given ?? join(root, 'dist', smoke ? 'bench-smoke' : bench ? 'bench' : 'tests'));

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) {
    process.exit(result.status ?? 1);
  }
}

run(process.execPath, ['node_modules/typescript/bin/tsc', '--noEmit', '-p', 'test/tsconfig.json']);

const folder = bench ? 'bench' : 'test';
const sources = readdirSync(join(root, folder)).filter((f) => (bench ? /\.ts$/ : /\.test\.ts$/).test(f));
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
await build({
  absWorkingDir: root,
  entryPoints: sources.map((f) => join(folder, f)),
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node18',
  outdir: out,
  outExtension: { '.js': '.mjs' },
  logLevel: 'warning',
});
const built = sources.map((f) => join(out, f.replace(/\.ts$/, '.mjs')));

if (bench) {
  for (const file of built) {
    run(process.execPath, smoke ? [file, '--smoke'] : [file]);
  }
} else {
  run(process.execPath, ['--test', ...built]);
}
