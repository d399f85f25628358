// The worker's table of the files a run may open: what the engine's file
// numbers stand for on the web (engine/platform_web.cpp reaches these calls
// through bridge.js).
//
// Three kinds of open file, each with its own offset, shared by duplicates:
// - the source, a File read in slices through FileReaderSync, a few MiB at
//   a time, so memory stays flat however large the page;
// - the destination, a stream: bytes gather into 1 MiB chunks that are
//   posted to the page as they fill;
// - a temporary file: a synchronous access handle into the origin's private
//   file system or, where the page may not use that (a page opened from
//   disk), pieces of the worker's own memory. (Blobs would keep it out of
//   the worker, but Chromium refuses to read Blobs back once a few hundred
//   MiB of them are about.)
// Failures answer negative reasons: -1 no such file, -2 the browser would
// not read or write, -3 out of quota, -4 no temporary file left, -5 a
// stream cannot be rewound, -7 out of memory, anything else a bad number.

var tarvikFiles = {
  kSlice: 4 << 20,   // bytes read from a File, or buffered for a handle, at a time
  kChunk: 1 << 20,   // bytes posted to the page at a time
  table: new Map(),  // number -> open file
  next: 3,
  named: new Map(),  // name -> {read: File} | {write: open file}
  scratch: [],       // temporary files prepared for the run, not yet taken
  onRead: null,      // called after each read, for progress

  add(open) {
    const number = this.next++;
    this.table.set(number, open);
    return number;
  },

  // The source, read through a cache of one large slice.
  source(file) {
    return {kind: 'source', file, offset: 0, cache: null, cacheAt: 0};
  },
  readSource(open, into, n) {
    const at = open.offset;
    if (at >= open.file.size) {
      // A chosen file that is gone since reads as empty; only reading the
      // File itself tells the two apart (it throws NotFoundError).
      if (open.cache === null && at === 0) new FileReaderSync().readAsArrayBuffer(open.file);
      return 0;
    }
    let cache = open.cache;
    if (cache === null || at < open.cacheAt || at >= open.cacheAt + cache.length) {
      cache = new Uint8Array(new FileReaderSync().readAsArrayBuffer(open.file.slice(at, at + this.kSlice)));
      open.cache = cache;
      open.cacheAt = at;
    }
    const from = at - open.cacheAt;
    const count = Math.min(n, cache.length - from);
    HEAPU8.set(cache.subarray(from, from + count), into);
    open.offset += count;
    return count;
  },

  sink(post) {
    return {kind: 'sink', post, buffer: new Uint8Array(this.kChunk), held: 0, total: 0};
  },
  flushSink(open) {
    if (open.held === 0) return;
    // A full chunk goes as it is, handed over rather than copied.
    const full = open.held === open.buffer.length;
    open.post(full ? open.buffer.buffer : open.buffer.buffer.slice(0, open.held));
    if (full) open.buffer = new Uint8Array(this.kChunk);
    open.held = 0;
  },
  // Copies n bytes of the module's memory at `from` into open.buffer after
  // what it holds, handing the buffer to `full` each time it fills.
  gather(open, from, n, full) {
    let done = 0;
    while (done < n) {
      const count = Math.min(n - done, open.buffer.length - open.held);
      open.buffer.set(HEAPU8.subarray(from + done, from + done + count), open.held);
      open.held += count;
      done += count;
      if (open.held === open.buffer.length) full(open);
    }
  },

  // Each call on an access handle costs far more than its bytes (a write
  // that grows the file asks the browser for quota), so reads and writes go
  // through one slice-sized buffer: a run of reads is served from it, a run
  // of writes gathers in it until it is full or something else happens.
  opfsScratch(name, handle) {
    return {kind: 'opfs', name, handle, offset: 0, buffer: new Uint8Array(this.kSlice), at: 0, held: 0, dirty: false};
  },
  // Writes out what the buffer gathered, or forgets what it read ahead.
  // Throws what the handle throws.
  settleOpfs(open) {
    if (open.dirty && open.held > 0) open.handle.write(open.buffer.subarray(0, open.held), {at: open.at});
    open.dirty = false;
    open.held = 0;
  },
  readOpfs(open, into, n) {
    if (open.dirty || open.offset < open.at || open.offset >= open.at + open.held) {
      this.settleOpfs(open);
      open.at = open.offset;
      open.held = open.handle.read(open.buffer, {at: open.at});
      if (open.held === 0) return 0;
    }
    const from = open.offset - open.at;
    const count = Math.min(n, open.held - from);
    HEAPU8.set(open.buffer.subarray(from, from + count), into);
    open.offset += count;
    return count;
  },
  writeOpfs(open, from, n) {
    if (!open.dirty || open.offset !== open.at + open.held) {
      this.settleOpfs(open);
      open.at = open.offset;
      open.dirty = true;
    }
    this.gather(open, from, n, (full) => {
      const next = full.at + full.held;
      this.settleOpfs(full);
      full.at = next;
      full.dirty = true;
    });
    open.offset += n;
    return n;
  },

  // A temporary file in memory: slice-sized pieces, grown as it is written.
  memoryScratch(name) {
    return {kind: 'memory', name, offset: 0, pieces: [], size: 0};
  },
  // Copies between the file at `open.offset` and the module's memory, as far
  // as `n` goes (or, reading, the file's end).
  copyMemory(open, at, n, writing) {
    const size = this.kSlice;
    let done = 0;
    if (!writing) n = Math.min(n, open.size - open.offset);
    while (done < n) {
      const index = Math.floor(open.offset / size), within = open.offset % size;
      const count = Math.min(n - done, size - within);
      if (writing) {
        while (open.pieces.length <= index) open.pieces.push(new Uint8Array(size));
        open.pieces[index].set(HEAPU8.subarray(at + done, at + done + count), within);
      } else {
        HEAPU8.set(open.pieces[index].subarray(within, within + count), at + done);
      }
      done += count;
      open.offset += count;
    }
    if (writing) open.size = Math.max(open.size, open.offset);
    return done;
  },

  // ---------------------------------------------------------------- calls

  open(name, forWriting) {
    const entry = this.named.get(name);
    if (entry === undefined) return -1;
    if (forWriting) return entry.write ? this.add(entry.write) : -2;
    return entry.read ? this.add(this.source(entry.read)) : -2;
  },
  dup(number) {
    const open = this.table.get(number);
    return open === undefined ? -6 : this.add(open);
  },
  close(number) {
    const open = this.table.get(number);
    if (open === undefined) return -6;
    this.table.delete(number);
    // The last bytes a pass wrote reach the file here, where a failure is
    // still the writer's to report.
    if (open.kind === 'opfs') {
      try {
        this.settleOpfs(open);
      } catch (e) {
        return e && e.name === 'QuotaExceededError' ? -3 : -2;
      }
    }
    return 0;
  },
  read(number, into, n) {
    const open = this.table.get(number);
    if (open === undefined) return -6;
    let count;
    try {
      if (open.kind === 'opfs') {
        count = this.readOpfs(open, into, n);
      } else if (open.kind === 'memory') {
        count = this.copyMemory(open, into, n, false);
      } else if (open.kind === 'source') {
        count = this.readSource(open, into, n);
      } else {
        return -6;
      }
    } catch (e) {
      return e && e.name === 'NotFoundError' ? -1 : -2;
    }
    if (this.onRead) this.onRead();
    return count;
  },
  write(number, from, n) {
    const open = this.table.get(number);
    if (open === undefined) return -6;
    try {
      if (open.kind === 'sink') {
        this.gather(open, from, n, (full) => this.flushSink(full));
        open.total += n;
        return n;
      }
      if (open.kind === 'opfs') return this.writeOpfs(open, from, n);
      if (open.kind === 'memory') return this.copyMemory(open, from, n, true);
    } catch (e) {
      if (e && e.name === 'QuotaExceededError') return -3;
      return e instanceof RangeError ? -7 : -2;
    }
    return -6;
  },
  left(number) {
    const open = this.table.get(number);
    if (open === undefined || open.kind === 'sink') return -1;
    if (open.kind === 'opfs') {
      try {
        this.settleOpfs(open);
        return Math.max(0, open.handle.getSize() - open.offset);
      } catch (e) {
        return -1;  // unknown; the next read or write reports the trouble
      }
    }
    if (open.kind === 'memory') return Math.max(0, open.size - open.offset);
    return Math.max(0, open.file.size - open.offset);
  },
  rewind(number, truncate) {
    const open = this.table.get(number);
    if (open === undefined) return -6;
    try {
      if (open.kind === 'sink' || open.kind === 'source') return -5;
      if (open.kind === 'opfs') {
        this.settleOpfs(open);
        if (truncate) open.handle.truncate(0);
      } else if (truncate) {
        open.pieces = [];
        open.size = 0;
      }
    } catch (e) {
      return -2;
    }
    open.offset = 0;
    return 0;
  },
  readOnly(number) {
    const open = this.table.get(number);
    return open !== undefined && open.kind === 'source' ? 1 : 0;
  },
  takeScratch() {
    const open = this.scratch.shift();
    return open === undefined ? {number: -4, name: ''} : {number: this.add(open), name: open.name};
  },

  // Forgets every file of the last run.
  reset() {
    this.table.clear();
    this.named.clear();
    this.scratch = [];
    this.onRead = null;
  },
};

// The module is inlined as a data: address. Left to itself the loader would
// fetch that address, which the page's policy (connect-src 'none') refuses;
// it is decoded here instead, with no request at all.
Module['instantiateWasm'] = (imports, receive) => {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
      (result) => receive(result.instance),
      (error) => postMessage({type: 'failed', message: String(error)}));
  return {};
};
