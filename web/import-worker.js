// The importer in a Worker: turns a tracker module (MOD, S3M, XM, IT and what else
// libxmp reads) into a VYX song inside the browser. The page starts it only when a
// module is dropped, so the player's page does not load libxmp before then; a module
// that makes libxmp crash or loop costs this Worker, which the page then ends.
//
// In: { name, songName, bytes }. Out: { ok, line, song } (song: the song's bytes).
importScripts('vyximport.js');

const importer = createVyxImporter();

function pass(m, text) {
    const size = m.lengthBytesUTF8(text) + 1;
    const at = m._malloc(size);
    m.stringToUTF8(text, at, size);
    return at;
}

function convert(m, { name, songName, bytes }) {
    const data = m._malloc(bytes.length);
    m.HEAPU8.set(bytes, data);
    const namePtr = pass(m, name), songPtr = pass(m, songName);
    const ok = m._vyx_import(data, bytes.length, namePtr, songPtr) === 1;
    m._free(data);
    m._free(namePtr);
    m._free(songPtr);
    const line = m.UTF8ToString(m._vyx_import_line());
    const song = ok ? m.HEAPU8.slice(m._vyx_import_song(), m._vyx_import_song() + m._vyx_import_song_size()) : null;
    return { ok, line, song };
}

// A trap in the module (libxmp reading past its memory, say) is answered as the native
// importer answers a crash, and a module that would not load as a failure, both with
// broken set: this Worker is no longer to be trusted, so the page ends it and starts
// another for the next module.
onmessage = async (event) => {
    let result;
    try {
        result = convert(await importer, event.data);
    } catch (error) {
        const trapped = error instanceof WebAssembly.RuntimeError;
        const what = trapped ? `libxmp crashed reading it (${error.message})` : `the importer failed (${error && error.message || error})`;
        postMessage({ ok: false, broken: true, line: `vyximport: ${event.data.name}: ${what}` });
        return;
    }
    postMessage(result, result.song ? [result.song.buffer] : []);
};
