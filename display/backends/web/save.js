'use strict';
// save.js: the picture on the canvas saved as a PNG and as an SVG, the very
// files the headless display writes for that frame. The SVG is the program's
// own (display/frames.cpp, with each picture, web.cpp); the PNG is packed
// here as display/png.cpp packs it: 640 x 480, 8-bit
// palette of the program's 16 colours, every row unfiltered, one zlib stream
// at level 6, made by pako (Debian's node-pako, beside this file), which
// packs as zlib does, byte for byte. A part of the page (page.js's
// velmorapage gives it its button).
(() => {
  const crctable = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crctable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    out.set(new TextEncoder().encode(type), 4);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  function png(picture) {
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, 640);
    new DataView(header.buffer).setUint32(4, 480);
    header.set([8, 3, 0, 0, 0], 8);
    const palette = new Uint8Array(picture.palette.flatMap((c) => [(c >> 16) & 255, (c >> 8) & 255, c & 255]));
    const rows = new Uint8Array(480 * 641);
    for (let y = 0; y < 480; y++) rows.set(picture.pixels.subarray(640 * y, 640 * (y + 1)), 641 * y + 1);
    const parts = [new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
                   chunk('PLTE', palette), chunk('IDAT', pako.deflate(rows, {level: 6})), chunk('IEND', new Uint8Array(0))];
    return new Blob(parts, {type: 'image/png'});
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // The file's name: the word's letters and digits, and the view keys given.
  function name(extension) {
    const word = velmorapage.word.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'velmora';
    return word + (velmorapage.keys ? '-' + velmorapage.keys : '') + '.' + extension;
  }

  function svg(picture) { return new Blob([picture.svg], {type: 'image/svg+xml'}); }

  window.velmorasave = {png, svg, download, name};
  for (const [text, make, extension] of [['Save PNG', png, 'png'], ['Save SVG', svg, 'svg']]) {
    velmorapage.addbutton(text, () => {
      const run = velmorapage.run;
      if (!run || !run.picture) return velmorapage.say('There is no picture to save yet.');
      download(make(run.picture), name(extension));
    });
  }
})();
