// The page's sound output: plays the stereo frames the game sends, in
// order; silence when none are waiting (counted, after the first frames,
// as a gap).
class StackleSink extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.gaps = 0;
    this.started = false;
    this.quanta = 0;
    this.port.onmessage = (e) => {
      this.queue.push(e.data);
      this.started = true;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const chunk = this.queue[0];
      const take = Math.min((chunk.length >> 1) - this.offset, n - i);
      for (let k = 0; k < take; ++k) {
        left[i + k] = chunk[2 * (this.offset + k)];
        right[i + k] = chunk[2 * (this.offset + k) + 1];
      }
      i += take;
      this.offset += take;
      if (2 * this.offset >= chunk.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      if (this.started) ++this.gaps;
    }
    if (++this.quanta % 8 === 0) this.port.postMessage({ played: this.played, gaps: this.gaps });
    return true;
  }
}

registerProcessor('stackle-sink', StackleSink);
