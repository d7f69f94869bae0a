// The page around the game: the canvas, Web Audio, Web MIDI and the
// General MIDI synthesizer (FluidSynth), the game directory kept in
// IndexedDB, downloads and loads. The game (stackle.js)
// calls in through Module.stacklePage; the page calls the game's exported
// functions.
'use strict';

function startStackle(createStackle) {
  const params = new URLSearchParams(location.search);
  const DB_NAME = 'stackle';
  const STORE = 'gamedir';
  const RECORD = 'files';
  // The files kept for the player: the settings and the chart.
  const KEPT = ['stackle.set', 'stackle.dat'];
  const LARGEST_FILE = 1 << 20;
  const REPLAY_KEY = 'stackle-replay';
  const MIDI_KEY = 'stackle-midi-output';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const statusLine = document.getElementById('status');
  let picture = null;
  let pictureAspect = 4 / 3;
  let game = null;
  let running = false;
  let db = null;
  let replaying = false;
  let leaving = false;  // a load is about to reload the page: keep nothing
  let lastSave = Promise.resolve(true);

  const show = (text) => { statusLine.textContent = text; };

  // ---- storage: one record holds every kept file, so a save is whole or absent
  function openDb() {
    return new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(DB_NAME, 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    });
  }

  function readRecord() {
    return new Promise((resolve) => {
      if (!db) return resolve(null);
      const get = db.transaction(STORE, 'readonly').objectStore(STORE).get(RECORD);
      get.onsuccess = () => resolve(get.result || null);
      get.onerror = () => resolve(null);
    });
  }

  function writeRecord(files) {
    return new Promise((resolve) => {
      if (!db) return resolve(false);
      const tx = db.transaction(STORE, 'readwrite');
      tx.objectStore(STORE).put({ version: 1, savedAt: Date.now(), files }, RECORD);
      tx.oncomplete = () => resolve(true);
      tx.onerror = tx.onabort = () => resolve(false);
    });
  }

  function keptFilesOf(FS) {
    const files = {};
    for (const name of KEPT) {
      try {
        files[name] = FS.readFile('/game/' + name);
      } catch (e) { /* not there */ }
    }
    return files;
  }

  // Saves the settings and chart as the game has them now.
  function saveNow(why) {
    if (!game || replaying || leaving) return lastSave;
    if (running && game._stackle_save_files() !== 0) show('Cannot save the settings or the chart');
    const files = keptFilesOf(game.FS);
    if (Object.keys(files).length === 0) return lastSave;
    lastSave = writeRecord(files).then((ok) => {
      if (!ok) show('Cannot keep the settings and chart in this browser');
      else if (why) show(why);
      return ok;
    });
    return lastSave;
  }

  // ---- picture
  function fitCanvas() {
    const stage = document.getElementById('stage');
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    let cw = w;
    let ch = Math.floor(w / pictureAspect);
    if (ch > h) {
      ch = h;
      cw = Math.floor(h * pictureAspect);
    }
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
  }
  window.addEventListener('resize', fitCanvas);

  // Sharp pixels, or a linear filter with ?smooth=1 (the desktop's --smooth).
  const smooth = params.get('smooth') === '1';
  canvas.style.imageRendering = smooth ? 'auto' : 'pixelated';

  // The picture is at `address` in the game's memory; rows top to bottom
  // (not included) are the only ones that changed (a picture of a new size
  // comes whole). The canvas copies them from there: the picture's image
  // data is a view of the game's memory, made again when the picture moves
  // or the memory grows.
  function drawPicture(memory, address, width, height, aspect, top, bottom) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!picture || picture.data.buffer !== memory || picture.data.byteOffset !== address ||
        picture.width !== width || picture.height !== height)
      picture = new ImageData(new Uint8ClampedArray(memory, address, width * height * 4), width, height);
    if (aspect !== pictureAspect) {
      pictureAspect = aspect;
      fitCanvas();
    }
    context.putImageData(picture, 0, 0, 0, top, width, bottom - top);
  }

  // ---- the game's waits: it resumes from a message, never from inside a
  // timer's callback, so that its next timer is not held back (a browser
  // makes timers set from within timers wait at least 4 ms).
  const wakeChannel = new MessageChannel();
  const wakers = [];
  wakeChannel.port1.onmessage = () => wakers.shift()();
  function wakeSoon(resolve) {
    wakers.push(resolve);
    wakeChannel.port2.postMessage(0);
  }
  function sleep(ms) {
    return new Promise((resolve) => {
      if (ms > 0) setTimeout(() => wakeSoon(resolve), ms);
      else wakeSoon(resolve);
    });
  }

  // ---- sound
  let audio = null;
  let sink = null;
  let audioPlayed = 0;
  let audioGaps = 0;

  async function openAudio() {
    try {
      audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      await audio.audioWorklet.addModule('audio-worklet.js');
      sink = new AudioWorkletNode(audio, 'stackle-sink', { numberOfInputs: 0, outputChannelCount: [2] });
      sink.port.onmessage = (e) => {
        audioPlayed = e.data.played;
        audioGaps = e.data.gaps;
      };
      sink.connect(audio.destination);
    } catch (e) {
      console.warn('stackle: no sound in this page:', e);
      audio = null;
    }
  }
  // The browser lets sound start only after the player has pressed a key or clicked.
  const wake = () => { if (audio && audio.state !== 'running') audio.resume(); };
  window.addEventListener('keydown', wake);
  window.addEventListener('pointerdown', wake);

  function audioPush(stereo) {
    const frames = new Float32Array(stereo.length);
    for (let i = 0; i < stereo.length; ++i) frames[i] = stereo[i] / 32768;
    sink.port.postMessage(frames, [frames.buffer]);
  }

  // ---- MIDI: a Web MIDI output the player chose, else FluidSynth in the page
  // (the machine's own MIDI synthesizer, which reaches it through
  // page.fluid), with Debian's TimGM6mb SoundFont.
  const SOUND_FONT = '/soundfont/TimGM6mb.sf2';
  let fluid = null;
  let soundFont = null;

  function loadFluidSynth() {
    return new Promise((resolve) => {
      // FluidSynth's script is a module of its own that answers to the
      // global name Module.
      window.Module = {
        onRuntimeInitialized: () => resolve(window.Module),
        print: (text) => console.log('fluidsynth:', text),
        printErr: (text) => console.warn('fluidsynth:', text),
      };
      const script = document.createElement('script');
      script.src = 'fluidsynth.js';
      script.onerror = () => resolve(null);
      document.head.appendChild(script);
    });
  }

  async function openSynthesizer(FS) {
    try {
      const [module, response] = await Promise.all([loadFluidSynth(), fetch('TimGM6mb.sf2')]);
      if (!module || !response.ok) throw new Error(module ? `SoundFont: ${response.status}` : 'no FluidSynth');
      const bytes = new Uint8Array(await response.arrayBuffer());
      // The same bytes in both file systems: the game checks the file is
      // there, FluidSynth reads it.
      for (const fs of [FS, module.FS]) {
        fs.mkdir('/soundfont');
        fs.writeFile(SOUND_FONT, bytes, { canOwn: true });
      }
      fluid = module;
      soundFont = SOUND_FONT;
    } catch (e) {
      console.warn('stackle: no General MIDI synthesizer in this page:', e);
    }
  }

  let midiOut = null;
  const midiBox = document.getElementById('use-midi');
  const midiSelect = document.getElementById('midi-output');

  async function openMidi() {
    if (!navigator.requestMIDIAccess) {
      show('This browser has no Web MIDI');
      midiBox.checked = false;
      return;
    }
    try {
      const access = await navigator.requestMIDIAccess();
      const outputs = [...access.outputs.values()];
      midiSelect.innerHTML = '';
      for (const o of outputs) midiSelect.add(new Option(o.name, o.id));
      midiSelect.hidden = outputs.length === 0;
      const wanted = localStorage.getItem(MIDI_KEY);
      midiOut = outputs.find((o) => o.id === wanted) || outputs[0] || null;
      if (midiOut) midiSelect.value = midiOut.id;
      else show(`No MIDI output device: MIDI music ${fluid ? 'plays on the page\'s synthesizer' : 'stays silent'}`);
      midiSelect.onchange = () => {
        midiOut = access.outputs.get(midiSelect.value) || null;
        if (midiOut) localStorage.setItem(MIDI_KEY, midiOut.id);
        midiChanged();
      };
      if (midiOut) localStorage.setItem(MIDI_KEY, midiOut.id);
      // A device unplugged during the game: the page's synthesizer takes over.
      access.onstatechange = () => {
        if (midiOut && midiOut.state === 'disconnected') {
          midiOut = null;
          show(`The MIDI device is gone: MIDI music ${fluid ? 'plays on the page\'s synthesizer' : 'stays silent'}`);
          midiChanged();
        }
      };
    } catch (e) {
      show(`MIDI was not allowed: MIDI music ${fluid ? 'plays on the page\'s synthesizer' : 'stays silent'}`);
      midiBox.checked = false;
      localStorage.removeItem(MIDI_KEY);
    }
    midiChanged();
  }
  midiBox.onchange = () => {
    if (midiBox.checked) openMidi();
    else {
      midiOut = null;
      midiSelect.hidden = true;
      localStorage.removeItem(MIDI_KEY);
      midiChanged();
    }
  };
  // The game sends its MIDI to the device when there is one.
  function midiChanged() {
    if (game && running) game._stackle_midi_to_device(midiOut ? 1 : 0);
  }

  function midiSend(status, data1, data2, size, delayMs) {
    if (!midiOut) return;
    const bytes = [status, data1, data2].slice(0, size);
    try {
      midiOut.send(bytes, performance.now() + delayMs);
    } catch (e) { /* a message the device refuses is dropped */ }
  }

  // ---- options from the address: the desktop's options that make sense in
  // a page, as ?adapter=ega&music-volume=50&speech-volume=150 (checked by
  // the game as on the command line; ?smooth=1 is the page's own).
  const PAGE_OPTIONS = ['adapter', 'music-volume', 'speech-volume'];
  function options() {
    const args = [];
    for (const name of PAGE_OPTIONS) if (params.has(name)) args.push('--' + name, params.get(name));
    return args;
  }

  // ---- downloads and loads
  function download(name, data, type) {
    const url = URL.createObjectURL(new Blob([data], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }

  // F12 or the button: the picture as the screen shows it, as a PNG file.
  function savePicture(rgba, width, height) {
    const shot = document.createElement('canvas');
    shot.width = width;
    shot.height = height;
    shot.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    const name = `stackle-${stamp()}.png`;
    shot.toBlob((blob) => {
      if (!blob) return show('Cannot make the screenshot');
      download(name, blob, 'image/png');
      show(`Screenshot saved as ${name}`);
    }, 'image/png');
  }
  document.getElementById('screenshot').onclick = () => {
    if (game && running) game._stackle_screenshot();
  };

  document.getElementById('download-replay').onclick = () => {
    if (!game) return;
    const text = game.UTF8ToString(game._stackle_replay());
    if (!text) return show('No replay to download');
    download(`stackle-${stamp()}.rec`, text, 'text/plain');
  };

  document.getElementById('download-files').onclick = async () => {
    if (!game) return;
    await saveNow();
    const files = keptFilesOf(game.FS);
    for (const name of Object.keys(files)) download(name, files[name], 'application/octet-stream');
  };

  function readFile(file) {
    return new Promise((resolve, reject) => {
      if (file.size > LARGEST_FILE) return reject(new Error(`${file.name} is too large`));
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    });
  }

  document.getElementById('load-replay').onchange = async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    try {
      const bytes = await readFile(file);
      const text = new TextDecoder().decode(bytes);
      await saveNow();
      leaving = true;
      sessionStorage.setItem(REPLAY_KEY, text);
      location.reload();
    } catch (err) {
      show('Cannot load the replay: ' + err.message);
    }
  };

  document.getElementById('load-files').onchange = async (e) => {
    const chosen = [...e.target.files];
    e.target.value = '';
    const files = {};
    try {
      for (const f of chosen) {
        const ext = f.name.toLowerCase().slice(-4);
        if (ext === '.set') files['stackle.set'] = await readFile(f);
        else if (ext === '.dat') files['stackle.dat'] = await readFile(f);
        else throw new Error(`${f.name} is neither a .set nor a .dat file`);
      }
      if (Object.keys(files).length === 0) return;
      if (!confirm('Replace the settings and chart kept in this browser with the chosen files? The game restarts.')) return;
      leaving = true;
      const record = await readRecord();
      const merged = Object.assign({}, record ? record.files : {}, files);
      if (!(await writeRecord(merged))) throw new Error('the browser storage refused them');
      location.reload();
    } catch (err) {
      leaving = false;
      show('Cannot load: ' + err.message);
    }
  };

  document.getElementById('fullscreen').onclick = toggleFullscreen;
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  window.addEventListener('keydown', (e) => {
    if (e.key === 'F11') {
      e.preventDefault();
      toggleFullscreen();
    }
  });

  // The settings and chart are kept whenever the tab may go away.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') saveNow();
  });
  window.addEventListener('pagehide', () => saveNow());

  // ---- the game's side
  const page = {
    seed: () => (params.has('seed') ? Number(params.get('seed')) : -1),
    wantsTrace: () => params.get('trace') === '1',
    replayText: () => {
      const text = sessionStorage.getItem(REPLAY_KEY);
      sessionStorage.removeItem(REPLAY_KEY);
      replaying = !!text;
      return text;
    },
    drawPicture,
    sleep,
    audioState: () => (!audio ? -1 : audio.state === 'running' ? 1 : 0),
    audioPlayed: () => audioPlayed,
    audioGaps: () => audioGaps,
    audioPush,
    midiSend,
    midiToDevice: () => !!midiOut,
    options,
    show,
    savePicture,
    soundFont: () => soundFont,
    get fluid() { return fluid; },
    programEnded: (status, keepFiles) => {
      running = false;
      if (keepFiles) saveNow('Saved. Reload the page to play again.');
      else show(replaying ? 'The replay has ended. Reload the page to play.' : 'The game has ended.');
    },
  };

  async function prepare(Module) {
    game = Module;
    Module.addRunDependency('stackle-storage');
    db = await openDb();
    const record = await readRecord();
    Module.FS.mkdir('/game');
    if (record && record.files)
      for (const name of KEPT) if (record.files[name]) Module.FS.writeFile('/game/' + name, record.files[name]);
    await Promise.all([openAudio(), openSynthesizer(Module.FS)]);
    if (localStorage.getItem(MIDI_KEY)) {
      midiBox.checked = true;
      await openMidi();
    }
    Module.removeRunDependency('stackle-storage');
  }

  fitCanvas();
  createStackle({
    stacklePage: page,
    preRun: [(Module) => { prepare(Module); }],
    onRuntimeInitialized: () => {
      running = true;
      show(replaying ? 'Playing a replay' : db ? 'Ready' : 'Ready (this browser keeps no files: nothing is saved)');
      canvas.focus();
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  }).then((Module) => {
    window.stackle = Module;  // for tests and the curious
  });
}
