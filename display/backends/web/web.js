// web.js: the page's side of the web back end (web.cpp). The screen's pixels
// go on the canvas through the palette; the canvas's keydown events become
// the program's keys, queued until it asks, and a key it waits for wakes it
// at once (ASYNCIFY), so the picture of a key is on the canvas before the
// browser handles the next event. The page hands the run its canvas
// (Module.canvas); setting Module.stopped silences a run the page has
// replaced; Module.onVelmoraShow() is called after each picture,
// Module.onVelmoraKeys(codes) for each key taken, and
// Module.onVelmoraEnd(unfinished) when the run is done; Module.picture holds
// the last picture as the screen's palette indices, the palette and the
// frame's SVG. Once the canvas is
// open, Module.press(codes) gives the program keys from elsewhere on the page,
// and Module.keysof(event) tells the codes a keydown gives (none: the
// browser's key). Module.movies() gives a promise of the run so far as
// {gif, svg}, the bytes of each file (null once the run is replaced): the
// program hands them over when it next waits for a key, or at its end,
// after which they are the whole run's.
mergeInto(LibraryManager.library, {
  $velmoraweb: {
    canvas: null,
    context: null,
    image: null,
    colours: null,  // the palette as canvas pixels (RGBA in memory order)
    keys: [],
    wake: null,     // the waiting program's resumption, while it waits
    onkey: null,
    askers: [],     // the promises of the movies waiting for the program
    movies: null,   // the whole run's, once it has ended
  },

  // Codes to the program, queued: a key's, or MOVIES, the page asking for
  // the movies (web.cpp).
  $velmorawebgive__deps: ['$velmoraweb'],
  $velmorawebgive: function(codes) {
    const w = velmoraweb;
    w.keys.push(...codes);
    if (w.wake) {
      const wake = w.wake;
      w.wake = null;
      wake(w.keys.shift());
    }
  },

  // The keys of one keydown, as window.cpp gives them; none for a modifier
  // alone, a dead key or a key being composed, and none for the browser's
  // own keys: Tab and Shift+Tab (the focus moves on), the F keys, and keys
  // held with Ctrl, Alt or Meta (reload, back, the address bar...). A
  // character typed with AltGr is a character.
  $velmorawebkeys: function(e) {
    const extended = (scan) => [0x100 | scan];
    const named = {
      Enter: [13], Escape: [27], Backspace: [8],
      ArrowUp: extended(72), ArrowDown: extended(80), ArrowLeft: extended(75),
      ArrowRight: extended(77), Home: extended(71), End: extended(79),
      PageUp: extended(73), PageDown: extended(81), Insert: extended(82),
      Delete: extended(83),
    };
    const altgr = e.getModifierState && e.getModifierState('AltGraph');
    if (e.isComposing || e.metaKey || ((e.ctrlKey || e.altKey) && !altgr)) return [];
    if (e.key in named) return named[e.key];
    // One character: its UTF-8 bytes, one key each.
    if ([...e.key].length === 1) return Array.from(new TextEncoder().encode(e.key));
    return [];
  },

  velmora_web_open__deps: ['$velmoraweb', '$velmorawebkeys', '$velmorawebgive'],
  velmora_web_open: function(colours) {
    const w = velmoraweb;
    w.canvas = Module['canvas'] || document.getElementById('screen');
    if (!w.canvas || !w.canvas.getContext) return 0;
    w.canvas.width = 640;
    w.canvas.height = 480;
    w.context = w.canvas.getContext('2d', {alpha: false});
    w.image = w.context.createImageData(640, 480);
    w.colours = new Uint32Array(16);
    w.palette = Array.from(HEAPU32.subarray(colours >> 2, (colours >> 2) + 16));
    const rgba = new Uint8Array(w.colours.buffer);
    for (let i = 0; i < 16; i++) {
      const c = HEAPU32[(colours >> 2) + i];
      rgba.set([(c >> 16) & 255, (c >> 8) & 255, c & 255, 255], 4 * i);
    }
    // Keys from elsewhere on the page (its buttons, a drag on the picture),
    // each as the program's codes, queued as the canvas's keys are.
    Module['press'] = (codes) => {
      if (Module['stopped'] || !w.onkey) return;
      Module['lastkey'] = codes;  // what the last key gave, for a look from outside
      if (Module['onVelmoraKeys']) Module['onVelmoraKeys'](codes);
      velmorawebgive(codes);
    };
    const MOVIES = -1;
    Module['movies'] = () => new Promise((resolve) => {
      if (w.movies || Module['stopped']) return resolve(w.movies);
      if (!w.onkey) return resolve(null);  // not running yet, or no longer
      w.askers.push(resolve);
      if (w.askers.length === 1) velmorawebgive([MOVIES]);
    });
    Module['keysof'] = velmorawebkeys;
    w.onkey = (e) => {
      if (Module['stopped']) return w.canvas.removeEventListener('keydown', w.onkey);
      const codes = velmorawebkeys(e);
      if (!codes.length) return;
      e.preventDefault();
      Module['press'](codes);
    };
    w.canvas.addEventListener('keydown', w.onkey);
    return 1;
  },

  velmora_web_show__deps: ['$velmoraweb'],
  velmora_web_show: function(pixels, svg) {
    const w = velmoraweb;
    if (Module['stopped']) return;
    const out = new Uint32Array(w.image.data.buffer);
    const screen = HEAPU8.subarray(pixels, pixels + 640 * 480);
    for (let i = 0; i < out.length; i++) out[i] = w.colours[screen[i] & 15];
    w.context.putImageData(w.image, 0, 0);
    // The picture as the screen's own: a palette index a pixel, and the palette.
    Module['picture'] = {pixels: screen.slice(), palette: w.palette, svg: UTF8ToString(svg)};
    if (Module['onVelmoraShow']) Module['onVelmoraShow']();
  },

  velmora_web_key__deps: ['$velmoraweb', '$Asyncify'],
  velmora_web_key: function() {
    const w = velmoraweb;
    return Asyncify.handleSleep((wakeUp) => {
      if (w.keys.length) wakeUp(w.keys.shift());
      else w.wake = wakeUp;
    });
  },

  velmora_web_movies__deps: ['$velmoraweb'],
  velmora_web_movies: function(gif, giflength, svg, svglength, whole) {
    const w = velmoraweb;
    const movies = {gif: HEAPU8.slice(gif, gif + giflength), svg: HEAPU8.slice(svg, svg + svglength)};
    if (whole) w.movies = movies;
    for (const resolve of w.askers.splice(0)) resolve(movies);
  },

  velmora_web_close__deps: ['$velmoraweb', 'velmora_web_show'],
  velmora_web_close: function(pixels, svg, unfinished) {
    const w = velmoraweb;
    _velmora_web_show(pixels, svg);
    w.canvas.removeEventListener('keydown', w.onkey);
    w.onkey = null;
    if (!Module['stopped'] && Module['onVelmoraEnd']) Module['onVelmoraEnd'](!!unfinished);
  },
});
