// The page's front end: the play list, the player's module, the card's sound through an
// AudioWorklet, the screen in a canvas, and the keys.
//
// The module (vyxplay.js) runs the player's main loop one turn at a time (see
// player/frame/web/web_main.cpp): a turn renders a block and returns the card's bytes
// at once. This script runs turns while the worklet's queue holds less than Lead
// seconds, sends what they made to the worklet in one message, and draws the screen at
// the next display frame after turns ran (or when blinking text may have changed).
// Playing costs little that way: about 25 timer wakes, messages and drawings a second
// for a song, none while nothing moves. Nothing is sent anywhere: the songs are read from the disk by
// the browser and written into the module's memory.
//
// Test mode (?test=1) opens window.vyxTest for the browser tests: the worklet hands the
// played bytes back and drains as fast as it is fed, blinking holds still, and a
// --snapshot=BLOCK:NAME among the arguments holds the run after that block.

const Lead = 0.12;            // seconds of sound queued ahead of the speaker
// The longest a key waits for the turn that reads it.
const PumpIntervalMs = 40;
const PausedTurnMs = 35;      // a block at 44 kHz
const TestLeadBytes = 1 << 18;

const params = new URLSearchParams(location.search);
const testMode = params.get('test') === '1';
// Extra arguments for every song, one per line (the test mode's keys and pictures).
const extraArgs = testMode && params.get('args') ? params.get('args').split('\n') : [];
// Turns at most between two looks at the clock; the test mode goes as fast as it can.
const TurnsPerPump = testMode ? 128 : 8;

const ui = {
    canvas: document.getElementById('screen'),
    start: document.getElementById('start'),
    pick: document.getElementById('pick'),
    list: document.getElementById('playlist'),
    messages: document.getElementById('messages'),
    status: document.getElementById('status'),
    box: document.getElementById('screen-box'),
};
const context2d = ui.canvas.getContext('2d', { alpha: false });

const playlist = [];  // { name, bytes }
let current = -1;
let player = null;    // the module
let audio = null;     // { context, node, rate }
let playing = false;
let pumpTimer = 0;
let songCount = 0;

// The stream clock: card frames sent to the worklet, and frames it spent starved.
let produced = 0;
let starved = 0;
let clockStart = 0;
let returned = 0;
let clearing = false;  // until the worklet says the queue was emptied

const test = testMode ? {
    songs: [],         // per song run: { name, exit, messages, chunks: [Uint8Array] }
    owners: [],        // the song of each chunk the worklet has not handed back yet
    imports: [],       // { name, ok, line } per module given to the importer
    held: -1,
    firstSoundMs: -1,
    clickMs: -1,
    ready: false,
} : null;
if (testMode) window.vyxTest = test;

function say(text, isError) {
    if (!text) return;
    const line = document.createElement('div');
    line.textContent = text;
    if (isError) line.className = 'error';
    ui.messages.appendChild(line);
    ui.messages.scrollTop = ui.messages.scrollHeight;
}

function takeMessages() {
    const text = player.UTF8ToString(player._vyx_messages());
    for (const line of text.split('\n')) if (line) say(line, line.startsWith('vyxplay:') || line.startsWith('Error'));
    if (test && test.songs.length) test.songs[test.songs.length - 1].messages += text;
    return text;
}

function setStatus(text) { ui.status.textContent = text; }

// ---- the module

const modulePromise = createVyxPlayer({
    print: (text) => say(text, false),
    printErr: (text) => say(text, true),
}).then((m) => {
    m.FS.mkdir('/songs');
    player = m;
    return m;
});

function passString(text) {
    const size = player.lengthBytesUTF8(text) + 1;
    const at = player._malloc(size);
    player.stringToUTF8(text, at, size);
    return at;
}

// ---- sound

let audioOpening = null;  // the promise of the context being made

// One context at the card's rate; a song at another rate gets a new one.
function openAudio(rate) {
    if (audioOpening && audioOpening.rate === rate) return audioOpening.promise;
    const previous = audio;
    audio = null;
    if (previous) previous.context.close();
    const context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    const promise = context.audioWorklet.addModule('worklet.js').then(() => {
        const node = new AudioWorkletNode(context, 'vyx-card', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
            processorOptions: { test: testMode },
        });
        node.port.onmessage = (event) => {
            if (typeof event.data === 'number') {
                starved += event.data;
            } else if (event.data === 'cleared') {
                clearing = false;
            } else if (!clearing) {
                // Chunks come back in the order they were sent, each to the song it
                // belongs to, however late; those sent before a clear are not counted.
                returned += event.data.length;
                if (test) test.songs[test.owners.shift()].chunks.push(event.data);
            }
        };
        node.connect(context.destination);
        audio = { context, node, rate };
        return audio;
    });
    audioOpening = { rate, promise };
    return promise;
}

// The clock starts anew with an empty queue when playing starts (not when one song
// follows another: the end of the one before still plays out first).
function resetClock() {
    audio.node.port.postMessage('clear');
    produced = starved = returned = 0;
    clockStart = audio.context.currentTime;
    clearing = testMode;
    if (test) test.owners.length = 0;
}

// The sound clock, for a look from the console or a benchmark: card frames made, and
// frames the worklet had none to play.
window.vyxClock = () => ({ produced, starved });

function queuedFrames() {
    if (testMode) return produced - returned;
    const played = (audio.context.currentTime - clockStart) * audio.rate - starved;
    return produced - Math.max(0, played);
}

function sendSound() {
    const size = player._vyx_sound_size();
    if (size === 0) return;
    const at = player._vyx_sound();
    const chunk = player.HEAPU8.slice(at, at + size);
    player._vyx_sound_taken();
    if (test) test.owners.push(test.songs.length - 1);
    audio.node.port.postMessage(chunk, [chunk.buffer]);
    if (test && test.firstSoundMs < 0) test.firstSoundMs = performance.now() - test.clickMs;
    produced += size;
}

// ---- playing

function pump() {
    pumpTimer = 0;
    if (!playing) return;
    const lead = testMode ? TestLeadBytes : Lead * audio.rate;
    let running = true;
    let paused = false;
    let turns = 0;
    // The card's bytes of all the turns wait in the module and go in one message.
    for (const queued = queuedFrames(); turns < TurnsPerPump && running &&
         queued + player._vyx_sound_size() < lead; ++turns) {
        if (player._vyx_held_at() >= 0) break;
        running = player._vyx_run(1) === 1;
        // A paused run (Enter) makes no sound: one turn a block's time apart.
        paused = running && player._vyx_paused() === 1;
        if (paused) break;
    }
    sendSound();
    if (turns > 0) drawSoon();
    if (player._vyx_has_messages()) takeMessages();
    if (test) test.held = player._vyx_held_at();
    if (!running) {
        songEnded(player._vyx_exit_status());
        return;
    }
    pumpTimer = setTimeout(pump, paused ? PausedTurnMs : PumpIntervalMs);
}

// The exit codes choose what comes next, as vyxplay's list of songs does: 0 the next
// song, 15 the one before, 99 (Esc) stop; a song that cannot be played is skipped in
// the direction the list was going.
const NextSong = 0, PreviousSong = 15;

function songEnded(exitStatus) {
    playing = false;
    if (test) test.songs[test.songs.length - 1].exit = exitStatus;
    const step = exitStatus === NextSong ? 1 : exitStatus === PreviousSong ? -1 : 0;
    if (step !== 0 && current + step >= 0 && current + step < playlist.length) {
        play(current + step, step, true);
        return;
    }
    // A stopped page makes no sound, so its context need not run (play resumes it).
    if (audio && !testMode) audio.context.suspend();
    setStatus(exitStatus === 99 ? 'stopped' : 'the end of the list');
    showList();
    ui.start.textContent = 'Play again';
    ui.start.hidden = false;
}

async function play(index, direction = 1, following = false) {
    await modulePromise;
    const song = playlist[index];
    current = index;
    showList();
    // Every song gets its own folder, so two songs of one name do not meet.
    const folder = `/songs/${++songCount}`;
    player.FS.mkdir(folder);
    const name = song.name.replace(/[\n/]/g, '_') || 'song';
    player.FS.writeFile(`${folder}/${name}`, song.bytes);
    player.FS.chdir(folder);
    if (test) test.songs.push({ name: song.name, exit: -1, messages: '', chunks: [] });
    const args = passString([name, ...extraArgs].join('\n'));
    const started = player._vyx_open(args);
    player._free(args);
    takeMessages();
    drawSoon();
    if (!started) {
        const exitStatus = player._vyx_exit_status();
        if (test) test.songs[test.songs.length - 1].exit = exitStatus;
        // A song that cannot be read is skipped with its error line.
        const next = index + direction;
        if (next >= 0 && next < playlist.length) return play(next, direction, following);
        setStatus('nothing more to play');
        ui.start.hidden = false;
        return;
    }
    const rate = player._vyx_sound_rate();
    const sameContext = audio && audio.rate === rate;
    await openAudio(rate);
    if (audio.context.state !== 'running') await audio.context.resume();
    if (!following || !sameContext) resetClock();
    playing = true;
    setStatus(`playing ${song.name}`);
    ui.start.hidden = true;
    pump();
}

// Ends the song that plays (as Esc would) before another one is chosen.
function stopCurrent() {
    if (!playing) return;
    clearTimeout(pumpTimer);
    playing = false;
    player._vyx_key(27, 0x01);
    for (let n = 0; n < 100 && player._vyx_run(1) === 1; ++n) {}
    player._vyx_sound_taken();
    takeMessages();
    drawSoon();
    if (test) test.songs[test.songs.length - 1].exit = player._vyx_exit_status();
}

function addSongs(songs, startNow) {
    const first = playlist.length;
    playlist.push(...songs);
    showList();
    if (startNow && songs.length) {
        stopCurrent();
        if (test) test.clickMs = performance.now();
        play(first);
    }
}

function showList() {
    ui.list.replaceChildren(...playlist.map((song, i) => {
        const item = document.createElement('li');
        item.textContent = song.name;
        if (i === current) item.className = 'current';
        item.addEventListener('click', () => { stopCurrent(); play(i); });
        return item;
    }));
}

// ---- the screen

let imageData = null;

// What the guest drew shows at the next display frame after turns ran; with nothing
// running, only a cursor or blinking text can change the picture, and the next change
// of their phase brings the next look. Between those the page draws nothing.
let drawPending = false;
let blinkTimer = 0;
const CursorHalfPeriodMs = 114, BlinkHalfPeriodMs = 229;  // as the module blinks them

function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
}

function lookAtBlinking() {
    blinkTimer = 0;
    drawSoon();
}

function draw(now) {
    drawPending = false;
    if (!player) return;
    const changed = player._vyx_draw(now, testMode ? 1 : 0);
    if (changed !== 0) {
        const width = player._vyx_frame_width();
        const height = width === 640 ? 400 : 200;
        if (ui.canvas.width !== width) {
            ui.canvas.width = width;
            ui.canvas.height = height;
        }
        const frame = player._vyx_frame();
        if (!imageData || imageData.data.buffer !== player.HEAPU8.buffer || imageData.width !== width ||
            imageData.data.byteOffset !== frame) {
            imageData = new ImageData(new Uint8ClampedArray(player.HEAPU8.buffer, frame, width * height * 4),
                                      width, height);
        }
        // Only the text rows that changed, each run of them in one copy: the browser
        // then redraws no more of the canvas than that.
        const rows = player._vyx_drawn_text_rows();
        if (rows !== 0) {
            for (let row = 0; row < 25; ++row) {
                if (!(rows & (1 << row))) continue;
                let end = row;
                while (end < 25 && (rows & (1 << end))) ++end;
                context2d.putImageData(imageData, 0, 0, 0, row * 16, width, (end - row) * 16);
                row = end;
            }
        } else {
            const first = changed >> 10, end = changed & 1023;
            context2d.putImageData(imageData, 0, 0, 0, first, width, end - first);
        }
    }
    if (test) test.drawnHeld = player._vyx_held_at();
    clearTimeout(blinkTimer);
    blinkTimer = 0;
    if (!testMode && player._vyx_blinking()) {
        const wait = Math.min(CursorHalfPeriodMs - now % CursorHalfPeriodMs, BlinkHalfPeriodMs - now % BlinkHalfPeriodMs);
        blinkTimer = setTimeout(lookAtBlinking, wait + 1);
    }
}

// The largest whole-number scale of 640x400 that fits the window (at least 1).
function fitScreen() {
    const scale = Math.max(1, Math.floor(Math.min((window.innerWidth - 16) / 640, (window.innerHeight - 160) / 400)));
    ui.canvas.style.width = `${640 * scale / devicePixelRatio}px`;
    ui.canvas.style.height = `${400 * scale / devicePixelRatio}px`;
}
window.addEventListener('resize', fitScreen);
fitScreen();

// ---- keys: the DOS codes the window back end gives for the same keys

const Extended = {
    ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4B, ArrowRight: 0x4D, PageUp: 0x49, PageDown: 0x51,
    Home: 0x47, End: 0x4F, Insert: 0x52, Delete: 0x53, Pause: 0x45,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
};

function dosKey(event) {
    if (event.key === 'Escape') return [27, 0x01];
    if (event.key === 'Enter') return event.ctrlKey ? [10, 0x1C] : [13, 0x1C];
    if (event.ctrlKey && (event.key === 'j' || event.key === 'J')) return [10, 0x1C];
    if (event.key in Extended) return [0, Extended[event.key]];
    if (event.ctrlKey || event.altKey || event.metaKey) return null;
    if (event.key === ' ') return [32, 0x39];
    if (event.key.length === 1) {
        const code = event.key.charCodeAt(0);
        if (code >= 32 && code < 127) return [code, 0];
    }
    return null;
}

function press(character, scanCode) {
    if (player && playing) player._vyx_key(character, scanCode);
}

document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;
    const key = dosKey(event);
    if (!key) return;
    event.preventDefault();
    press(key[0], key[1]);
});

// The bar's buttons send the keys the native player knows.
for (const button of document.querySelectorAll('[data-keys]')) {
    button.addEventListener('click', () => {
        for (const key of button.dataset.keys.split(' ')) {
            if (key === 'Esc') press(27, 0x01);
            else if (key === 'PgUp') press(0, 0x49);
            else if (key === 'PgDn') press(0, 0x51);
            else if (key === 'Space') press(32, 0x39);
            else if (key === 'Enter') press(13, 0x1C);
            else press(key.charCodeAt(0), 0);
        }
        ui.canvas.focus();
    });
}

// ---- songs from the disk, the folder, or the demo

// A tracker module is turned into a song in a Worker (web/import-worker.js), started
// at the first module: libxmp is loaded only then. A module that makes the importer
// crash or run on ends that Worker, not the page. The test mode may shorten the limit
// (?importLimitMs=) and name another Worker script beside the page (?importer=).
const ImportTimeLimitMs = testMode && Number(params.get('importLimitMs')) > 0 ? Number(params.get('importLimitMs')) : 60000;
const ImporterScript = testMode && /^[\w-]+\.js$/.test(params.get('importer') || '') ? params.get('importer') : 'import-worker.js';
let importWorker = null;
let importQueue = Promise.resolve();

function isSong(name) { return /\.vyx$/i.test(name); }

function songNameFor(name) { return `${name.replace(/\.[^.]*$/, '') || name}.vyx`; }

function importModule(name, bytes) {
    const job = importQueue.then(() => new Promise((resolve) => {
        if (!importWorker) importWorker = new Worker(ImporterScript);
        const songName = songNameFor(name);
        const timer = setTimeout(() => {
            importWorker.terminate();
            importWorker = null;
            resolve({ ok: false, line: `vyximport: ${name}: libxmp took too long reading it (more than ${ImportTimeLimitMs / 1000} s)` });
        }, ImportTimeLimitMs);
        importWorker.onmessage = (event) => {
            clearTimeout(timer);
            if (event.data.broken) {
                importWorker.terminate();
                importWorker = null;
            }
            resolve({ ...event.data, songName });
        };
        importWorker.onerror = (event) => {
            clearTimeout(timer);
            event.preventDefault();
            importWorker.terminate();
            importWorker = null;
            resolve({ ok: false, line: `vyximport: ${name}: the importer failed (${event.message || 'it stopped'})` });
        };
        importWorker.postMessage({ name, songName, bytes }, [bytes.buffer]);
    }));
    importQueue = job;
    return job;
}

// Songs as they are, modules through the importer; what the importer says goes on the
// page (a refused module with its reason, and is left out of the list).
async function readFiles(files) {
    const songs = [];
    for (const file of files) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (isSong(file.name)) {
            songs.push({ name: file.name, bytes });
            continue;
        }
        setStatus(`importing ${file.name}`);
        const result = await importModule(file.name, bytes);
        for (const line of result.line.split('\n')) say(line, !result.ok || line.includes(': warning: '));
        if (test) test.imports.push({ name: file.name, ok: result.ok, line: result.line });
        if (result.ok) songs.push({ name: result.songName, bytes: result.song });
    }
    return songs;
}

ui.pick.addEventListener('change', async () => {
    addSongs(await readFiles(ui.pick.files), true);
    ui.pick.value = '';
});
document.addEventListener('dragover', (event) => { event.preventDefault(); ui.box.classList.add('dropping'); });
document.addEventListener('dragleave', () => ui.box.classList.remove('dropping'));
document.addEventListener('drop', async (event) => {
    event.preventDefault();
    ui.box.classList.remove('dropping');
    addSongs(await readFiles(event.dataTransfer.files), true);
});

// ?song=NAME names a file beside the page; anything else (another folder, another
// site) is refused.
function songAddress() {
    const name = params.get('song') || 'demo.vyx';
    if (!/^[^/\\?#]+$/.test(name) || name === '.' || name === '..') return null;
    return { name, url: new URL(encodeURIComponent(name), location.href) };
}

const firstSong = (async () => {
    const address = songAddress();
    if (!address) {
        say(`vyxplay: ${params.get('song')}: not a song beside this page`, true);
        return null;
    }
    const response = await fetch(address.url);
    if (!response.ok) {
        say(`vyxplay: ${address.name}: ${response.status === 404 ? 'No such file or directory' : response.statusText}`, true);
        return null;
    }
    return { name: address.name, bytes: new Uint8Array(await response.arrayBuffer()) };
})();

Promise.all([modulePromise, firstSong]).then(([, song]) => {
    if (song) playlist.push(song);
    showList();
    ui.start.disabled = false;
    setStatus(song ? `ready: ${song.name}` : 'ready: drop a song');
    if (test) test.ready = true;
});

// Browsers start sound only after a gesture: the first click plays.
ui.start.addEventListener('click', () => {
    if (test) test.clickMs = performance.now();
    // The context is made inside the click, where the browser lets it start.
    if (!audioOpening) openAudio(43478).catch((error) => say(`vyxplay: no sound: ${error.message}`, true));
    if (playlist.length) play(current >= 0 && current < playlist.length ? current : 0);
});

if (test) {
    test.goOn = () => {
        player._vyx_go_on();
        test.held = -1;
        if (playing && !pumpTimer) pump();
    };
    test.press = press;
    test.addSongs = (songs) => addSongs(songs.map((s) => ({ name: s.name, bytes: Uint8Array.from(atob(s.data), (c) => c.charCodeAt(0)) })), true);
    // Files as a drop gives them, through the importer where they are no songs.
    test.dropFiles = async (files) => addSongs(await readFiles(files.map((f) => new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name))), true);
    test.playing = () => playing;
    test.paused = () => player._vyx_paused() === 1;
    test.produced = () => produced;
    // Renders a song as fast as the module can, as the main loop does when it plays
    // (screens drawn into the guest's memory, sound taken and dropped), in a module of
    // its own; with --video=none among the arguments nothing is drawn, as in a native
    // WAV render. For the speed figures: the seconds of sound and the milliseconds.
    test.renderSpeed = async (name, base64, args) => {
        const m = await createVyxPlayer();
        m.FS.writeFile(`/${name}`, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
        m.FS.chdir('/');
        const line = [name, ...args].join('\n');
        const size = m.lengthBytesUTF8(line) + 1;
        const text = m._malloc(size);
        m.stringToUTF8(line, text, size);
        const start = performance.now();
        let running = m._vyx_open(text) === 1;
        let bytes = 0;
        while (running) {
            running = m._vyx_run(64) === 1;
            bytes += m._vyx_sound_size();
            m._vyx_sound_taken();
        }
        return { seconds: bytes / m._vyx_sound_rate(), ms: performance.now() - start };
    };
    test.canvasPixels = () => {
        const data = context2d.getImageData(0, 0, ui.canvas.width, ui.canvas.height).data;
        return { width: ui.canvas.width, height: ui.canvas.height, data };
    };
}
