// The card's output in the page: an AudioWorklet that plays the card's 8-bit bytes, one
// per frame, in an AudioContext running at the card's own rate (the browser resamples
// to the device). The page sends the bytes in chunks (each a transferred Uint8Array);
// they wait here in a fixed ring of references, so playing allocates nothing and never
// waits: with nothing queued it plays silence.
//
// It tells the page only when a stretch of silence (an underrun) ends, with the frames
// it lasted, so the page's count of the frames played stays true.
//
// In the test mode the chunks go back to the page once played (the bytes the card
// gave, as heard), and the queue is drained as fast as the page fills it, so a test
// need not wait for the music in real time.

const RingSize = 1024;  // chunks; a chunk is one block of the card's bytes
const TestChunksPerQuantum = 64;

class CardPlayer extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.test = !!(options.processorOptions && options.processorOptions.test);
        this.ring = new Array(RingSize).fill(null);
        this.head = 0;
        this.tail = 0;
        this.offset = 0;
        this.starved = 0;
        this.played = false;
        this.port.onmessage = (event) => {
            const chunk = event.data;
            if (chunk === 'clear') {
                this.ring.fill(null);
                this.head = this.tail = this.offset = this.starved = 0;
                this.played = false;
                if (this.test) this.port.postMessage('cleared');
                return;
            }
            this.ring[this.tail] = chunk;
            this.tail = (this.tail + 1) % RingSize;
        };
    }

    // Moves past the chunk at the head once it has been played.
    finishChunk() {
        const chunk = this.ring[this.head];
        this.ring[this.head] = null;
        this.head = (this.head + 1) % RingSize;
        this.offset = 0;
        if (this.test) this.port.postMessage(chunk, [chunk.buffer]);
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        let i = 0;
        while (i < out.length && this.head !== this.tail) {
            const chunk = this.ring[this.head];
            const n = Math.min(out.length - i, chunk.length - this.offset);
            for (let k = 0; k < n; ++k) out[i + k] = (chunk[this.offset + k] - 128) / 128;
            i += n;
            this.offset += n;
            if (this.offset === chunk.length) this.finishChunk();
        }
        if (i > 0 && this.starved > 0) {
            if (this.played) this.port.postMessage(this.starved);
            this.starved = 0;
        }
        if (i > 0) this.played = true;
        if (this.played && i < out.length) this.starved += out.length - i;
        for (; i < out.length; ++i) out[i] = 0;
        if (this.test) {
            for (let n = 0; n < TestChunksPerQuantum && this.head !== this.tail; ++n) this.finishChunk();
        }
        return true;
    }
}

registerProcessor('vyx-card', CardPlayer);
