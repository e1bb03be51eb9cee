// Prints the asset table's size, compressed as the packer does (one brotli stream per file,
// best quality) and decompressed, against gzip -9 of the same files measured in this run and
// against the original design's figures (about 455 KB compressed, 667 KB decompressed).
//   node asset_sizes.mjs <ui-dist folder>
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const root = process.argv[2];
if (!root) {
  console.error("usage: node asset_sizes.mjs <ui-dist folder>");
  process.exit(2);
}

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

const KB = 1000;
const DESIGN = { compressed: 455 * KB, decompressed: 667 * KB };
const rows = files(root).map((p) => {
  const bytes = readFileSync(p);
  const brotli = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length;
  return { path: "/" + relative(root, p), raw: bytes.length, brotli, gzip: gzipSync(bytes, { level: 9 }).length };
});
rows.sort((a, b) => b.raw - a.raw);

const sum = (k) => rows.reduce((n, r) => n + r[k], 0);
const kb = (n) => `${(n / KB).toFixed(1)} KB`;
console.log(`[pages] ${rows.length} assets`);
for (const r of rows) console.log(`  ${r.path.padEnd(58)} ${kb(r.raw).padStart(10)} ${kb(r.brotli).padStart(10)}`);
const raw = sum("raw");
const brotli = sum("brotli");
const gzip = sum("gzip");
console.log(`[pages] decompressed ${kb(raw)}: ${(raw / DESIGN.decompressed).toFixed(3)} of the design's 667 KB`);
console.log(`[pages] compressed ${kb(brotli)}: ${(brotli / DESIGN.compressed).toFixed(3)} of the design's 455 KB, ${(brotli / gzip).toFixed(3)} of gzip -9 (${kb(gzip)})`);
