'use strict';
// page.js: the page around the program: which word and letters a run shows,
// starting runs (each a fresh instance of the program), the canvas's scale,
// the keys as buttons and as gestures on the picture, the address that
// carries the word and the view, and the status line, which says what
// happens and what went wrong.
//
// Parts of the page in files of their own (save.js, movie.js) come after this one and
// add their buttons through velmorapage, below.
const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const field = document.getElementById('text');
const statusline = document.getElementById('status');
const offer = document.getElementById('offer');
const query = new URLSearchParams(location.search);
// The keys that change the view; the address's keys= holds those given so
// far in this run, and a link with them shows the same picture.
const VIEWKEYS = 'zxcvbnio123490r';
let word = query.get('text') === null ? 'HELLO' : query.get('text');
let replay = [...(query.get('keys') || '')].filter((k) => VIEWKEYS.includes(k)).join('');
let given = '';
let letters = null;   // bytes of a loaded letters.dat; null: the supplied one
let lettersname = '';
let run = null;       // the Module of the current run
let compiled = null;  // the program, compiled once for every run

field.value = word;

function say(text) { statusline.textContent = text; }

// What stops the page from starting, and what to do about it, on the page.
function fail(text) {
  say(text);
  statusline.classList.add('failed');
  canvas.setAttribute('aria-label', 'no picture: ' + text);
}

function fromfile() {
  const folder = decodeURIComponent(location.pathname.replace(/[^/]*$/, ''));
  fail('The page cannot start from a file: browsers do not let it load its program (velmora.wasm) ' +
       'from one. Serve its folder and open the page from there: python3 -m http.server -d \'' +
       folder.replace(/'/g, "'\\''") + '\' then http://localhost:8000/');
}

function instantiate(imports, receive) {
  compiled = compiled || fetch('velmora.wasm').then((r) => {
    if (!r.ok) throw new Error('velmora.wasm: ' + r.status + ' ' + r.statusText);
    return r.arrayBuffer();
  }).then((bytes) => WebAssembly.compile(bytes));
  compiled.then((m) => WebAssembly.instantiate(m, imports).then((i) => receive(i, m))).catch((e) => {
    compiled = null;
    fail('The program could not start (' + e.message + '). Reload the page; if that does not help, ' +
         'the server is missing velmora.wasm or serves a damaged one.');
  });
  return {};
}

// The address: the word, and the view keys given so far.
function keepaddress() {
  const url = new URL(location.href);
  url.searchParams.set('text', word);
  if (given) url.searchParams.set('keys', given);
  else url.searchParams.delete('keys');
  history.replaceState(null, '', url);
}

function label() {
  canvas.setAttribute('aria-label', 'the word ' + JSON.stringify(word) + ' in 3D' +
                      (letters ? ' in the letters of ' + lettersname : '') +
                      ': type the keys here, or use the buttons');
}

function start() {
  if (location.protocol === 'file:') return fromfile();
  if (typeof WebAssembly !== 'object') return fail('This browser cannot run WebAssembly, which the page needs.');
  if (typeof velmora !== 'function')
    return fail('The program (velmora.js) did not load. Reload the page; if that does not help, ' +
                'the server is missing velmora.js.');
  if (run) run.stopped = true;
  statusline.classList.remove('failed');
  const chosen = letters;
  const keys = replay;
  replay = '';
  given = '';
  const mine = {
    arguments: [word],
    canvas,
    instantiateWasm: instantiate,
    stdin: () => null,
    pictures: 0,      // how many this run has put on the canvas, and when the last
    shown: 0,
    onVelmoraShow: () => {
      mine.pictures++;
      mine.shown = performance.now();
      if (mine.pictures === 1) for (const k of keys) mine.press([k.charCodeAt(0)]);
      tell('picture', mine);
    },
    onVelmoraKeys: (codes) => {
      const k = String.fromCharCode(codes[0]);
      if (run !== mine || codes.length !== 1 || !VIEWKEYS.includes(k)) return;
      given += k;
      keepaddress();
    },
    // A letters.dat chosen on the page is the program's letters.dat in its
    // current folder, a folder of its own: whenever emscripten makes the
    // supplied /letters.dat, before or after this, it is not the one read.
    preRun: [(m) => {
      if (!chosen) return;
      m.FS.mkdir('/chosen');
      m.FS.writeFile('/chosen/letters.dat', chosen);
      m.FS.chdir('/chosen');
    }],
    onExit: (status) => { mine.status = status; },
    onAbort: (what) => { if (run === mine) fail('The program stopped: ' + what + '. Reload the page.'); },
    onVelmoraEnd: (unfinished) => {
      if (run !== mine) return;
      mine.ended = true;
      // The end is told once the status is known: exit() comes after this.
      setTimeout(() => ended(mine, unfinished), 0);
    },
  };
  run = mine;
  tell('run', mine);
  offer.hidden = true;
  say('Showing ' + JSON.stringify(word) + (chosen ? ' in the letters of ' + lettersname : '') + '.');
  label();
  keepaddress();
  velmora(mine).catch((e) => { if (run === mine) fail('The program could not start (' + e + ').'); });
  canvas.focus();
}

function ended(mine, unfinished) {
  if (run !== mine) return;
  if (mine.status === 20 && letters) {
    say(JSON.stringify(lettersname) + ' holds no letters the program can use (it says "Gutted! Can\'t load ' +
        'letters.dat!"). Choose another file, or use the supplied letters.');
    offer.hidden = false;
    return;
  }
  say((unfinished ? 'The run ended early. ' : 'Ended. ') +
      'A key on the picture, a key button, or Enter in the text field starts again.');
}

// One key, as a button or a gesture gives it: to the run, or, once the run
// has ended, a new run (as a key on the picture starts one).
function givekey(key) {
  if (!run) return;
  if (run.ended) return start();
  if (run.press) run.press([key.charCodeAt(0)]);
}

// Registered before any run's own listener, so the key that ends a run is
// that run's, and only the next one starts another; the browser's keys
// (Tab, Ctrl+R...) start nothing.
canvas.addEventListener('keydown', (e) => {
  if (!run || !run.ended || !run.keysof || !run.keysof(e).length) return;
  e.preventDefault();
  start();
});

document.getElementById('word').addEventListener('submit', (e) => {
  e.preventDefault();
  word = field.value;
  start();
});

// The field is emptied once its file is taken, so that picking the same
// file again (made anew since) is a change and is read again.
document.getElementById('letters').addEventListener('change', (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (!file) return;
  file.arrayBuffer().then((bytes) => {
    letters = new Uint8Array(bytes);
    lettersname = file.name;
    start();
  }, () => say('Cannot read ' + JSON.stringify(file.name) + '; the letters stay as they were.'));
});

document.getElementById('supplied').addEventListener('click', () => {
  letters = null;
  lettersname = '';
  start();
});

for (const button of document.querySelectorAll('#keys button[data-key]'))
  button.addEventListener('click', () => givekey(button.dataset.key));

// Gestures on the picture, each step one key of the table: a drag across
// turns about y, up or down about x, every STEP CSS pixels, the side of the
// word nearest the finger's way coming forward as the finger moves (right b,
// left n, down v, up c); two fingers drawn apart by a quarter zoom in (i),
// pinched together by a fifth zoom out (o).
const STEP = 24;
const pointers = new Map();
let anchor = null;   // where the drag's last step was
let spread = 0;      // the fingers' distance at the pinch's last step

function distance() {
  const [a, b] = pointers.values();
  return Math.hypot(a.x - b.x, a.y - b.y);
}

function regrip() {
  anchor = pointers.size === 1 ? {...pointers.values().next().value} : null;
  spread = pointers.size === 2 ? distance() : 0;
}

canvas.addEventListener('pointerdown', (e) => {
  if (e.pointerType === 'mouse' && e.button !== 0) return;
  canvas.setPointerCapture(e.pointerId);
  pointers.set(e.pointerId, {x: e.clientX, y: e.clientY});
  regrip();
});

canvas.addEventListener('pointermove', (e) => {
  if (!pointers.has(e.pointerId)) return;
  pointers.set(e.pointerId, {x: e.clientX, y: e.clientY});
  if (anchor) {
    const p = pointers.get(e.pointerId);
    for (const [axis, less, more] of [['x', 'n', 'b'], ['y', 'c', 'v']]) {
      while (Math.abs(p[axis] - anchor[axis]) >= STEP) {
        const sign = Math.sign(p[axis] - anchor[axis]);
        givekey(sign > 0 ? more : less);
        anchor[axis] += sign * STEP;
      }
    }
  } else if (spread) {
    for (let d = distance(); d >= spread * 1.25 || d <= spread * 0.8; ) {
      const wider = d >= spread * 1.25;
      givekey(wider ? 'i' : 'o');
      spread *= wider ? 1.25 : 0.8;
    }
  }
});

for (const kind of ['pointerup', 'pointercancel'])
  canvas.addEventListener(kind, (e) => {
    pointers.delete(e.pointerId);
    regrip();
  });

// The largest whole number of device pixels a screen pixel that fits the
// stage; smaller than one only when even that does not fit. On a narrow
// screen the picture takes the width: whole blocks only where they fill at
// least three quarters of it.
const narrow = matchMedia('(max-width: 720px)');
function scale() {
  const ratio = window.devicePixelRatio || 1;
  const w = stage.clientWidth * ratio, h = stage.clientHeight * ratio;
  const fit = Math.min(w / 640, h / 480);
  let k = Math.floor(fit);
  if (k < 1 || (narrow.matches && k < 0.75 * fit)) k = fit;
  canvas.style.width = (640 * k / ratio) + 'px';
  canvas.style.height = (480 * k / ratio) + 'px';
}
new ResizeObserver(scale).observe(stage);
window.addEventListener('resize', scale);

// Offline: a service worker keeps the page's files once it has been visited.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js').catch(() => {});

// What the page's parts hear: 'run' (a run starts) and 'picture' (the run
// put a picture on the canvas, its files in run.picture), each with the run.
const listeners = {run: [], picture: []};
function tell(what, mine) {
  if (run === mine) for (const listener of listeners[what]) listener(mine);
}

// For the page's parts in other files: the current run, the word, the view
// keys given, the status line, what happens, and a place for their buttons.
const velmorapage = {
  get run() { return run; },
  get word() { return word; },
  get keys() { return given; },
  say,
  on(what, listener) { listeners[what].push(listener); },
  addbutton(text, onclick) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.addEventListener('click', onclick);
    document.getElementById('tools').appendChild(button);
    return button;
  },
};

scale();
start();
