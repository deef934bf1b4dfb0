// sharp, the peer of bench/thumbnail_bench.py: thumbnails fitted inside a box, in one process,
// on one thread (sharp.concurrency(1), no operation cache). NODE_PATH names the folder that holds
// the sharp package the benchmark installed.
//
//   node sharp_thumbnail.js write FILE W H FAST OUT.png
//       the thumbnail as PNG (lossless), for comparing its pixels
//   node sharp_thumbnail.js time FILE W H FAST RUNS
//       the thumbnail as a JPEG at quality 80 in memory, RUNS times after one warm-up run;
//       prints the milliseconds of each run as a JSON list
//
// FAST is 1 for sharp's default (fastShrinkOnLoad: true, a JPEG decoded at the smallest DCT scale
// that still covers the box) or 0 for fastShrinkOnLoad: false (a margin of two left for the
// resize, as libvips' own thumbnail leaves).
'use strict';

const sharp = require('sharp');

sharp.concurrency(1);
sharp.cache(false);

function thumbnail(file, width, height, fast) {
  return sharp(file).resize(width, height, {fit: 'inside', fastShrinkOnLoad: fast});
}

async function main() {
  const [mode, file, w, h, fastFlag, last] = process.argv.slice(2);
  const width = Number(w);
  const height = Number(h);
  const fast = fastFlag === '1';
  if (mode === 'write') {
    await thumbnail(file, width, height, fast).png().toFile(last);
    return;
  }
  if (mode !== 'time') throw new Error(`unknown mode ${mode}`);
  const runs = Number(last);
  const times = [];
  for (let i = 0; i <= runs; i++) {
    const start = process.hrtime.bigint();
    await thumbnail(file, width, height, fast).jpeg({quality: 80}).toBuffer();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (i > 0) times.push(ms);  // the first run warms caches and loads codecs
  }
  console.log(JSON.stringify(times));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
