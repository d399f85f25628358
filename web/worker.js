// The worker that runs the engine for the page, one run at a time. The
// protocol, page to worker:
//   {type: 'run', mode: 'compress'|'encrypt', level, charset: 'auto'|'gbk'|'utf-8',
//    file: File, source: name shown, destination: name shown}
// worker to page:
//   {type: 'ready'}                  the engine is loaded
//   {type: 'scratch', name}          a temporary file made in the origin's private
//                                    file system, for the page to delete should
//                                    it end this worker (its only way to cancel)
//   {type: 'progress', fraction}     0 to 1, or -1 while unknown
//   {type: 'output', bytes}          the result, in order, as it is produced
//   {type: 'done', ok, message, warning, stats}
// `message` is the failure text, `warning` the note on a 0x1A byte that cut
// the source short; both in the dialog's words.

var tarvikWorker = {
  ready: false,
  busy: false,
  waiting: [],
  kScratchPrefix: 'my_',

  letters(count) {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
    const bytes = crypto.getRandomValues(new Uint8Array(count));
    return Array.from(bytes, (b) => alphabet[b % alphabet.length]).join('');
  },

  async storageRoot() {
    try {
      return await navigator.storage.getDirectory();
    } catch (e) {
      return null;  // a page opened from disk may not have one
    }
  },

  // Temporary files left by a worker that was ended (a cancel, a reload, a
  // closed tab); one that another tab still holds open refuses to go and is
  // left alone.
  async sweep() {
    const root = await this.storageRoot();
    if (root === null) return;
    try {
      for await (const name of root.keys()) {
        if (name.startsWith(this.kScratchPrefix)) await root.removeEntry(name).catch(() => {});
      }
    } catch (e) {
      // Nothing to sweep.
    }
  },

  // The temporary files the run may take, made before it starts because the
  // engine cannot wait for the browser once it runs.
  async prepareScratch(count) {
    const made = [];
    const root = count > 0 ? await this.storageRoot() : null;
    for (let i = 0; i < count; ++i) {
      const name = this.kScratchPrefix + this.letters(6);
      let open = null;
      if (root !== null) {
        try {
          const file = await root.getFileHandle(name, {create: true});
          postMessage({type: 'scratch', name});
          open = tarvikFiles.opfsScratch(name, await file.createSyncAccessHandle());
        } catch (e) {
          await root.removeEntry(name).catch(() => {});
        }
      }
      made.push(open !== null ? open : tarvikFiles.memoryScratch(name));
    }
    return made;
  },

  async finishScratch(made) {
    const root = made.some((open) => open.kind === 'opfs') ? await this.storageRoot() : null;
    for (const open of made) {
      if (open.kind !== 'opfs') continue;
      try {
        open.handle.close();
      } catch (e) {
        // Closed already.
      }
      await root.removeEntry(open.name).catch(() => {});
    }
  },

  async run(job) {
    const started = performance.now();
    await this.sweep();
    const scratch = await this.prepareScratch(job.mode === 'encrypt' ? 2 : 0);
    const sink = tarvikFiles.sink((bytes) => postMessage({type: 'output', bytes}, [bytes]));
    tarvikFiles.named.set(job.source, {read: job.file});
    tarvikFiles.named.set(job.destination, {write: sink});
    tarvikFiles.scratch = scratch.slice();
    let shown = started;
    tarvikFiles.onRead = () => {
      const now = performance.now();
      if (now - shown < 100) return;
      shown = now;
      postMessage({type: 'progress', fraction: Module['_tarvik_fraction']()});
    };

    const mode = job.mode === 'encrypt' ? 1 : 0;
    const charset = {auto: 0, gbk: 1, 'utf-8': 2}[job.charset] || 0;
    let ok = false;
    let message = '';
    let warning = '';
    try {
      ok = ccall('tarvik_run', 'number', ['number', 'number', 'number', 'string', 'string'],
                 [mode, job.level | 0, charset, job.source, job.destination]) === 0;
      message = UTF8ToString(Module['_tarvik_message']());
      warning = UTF8ToString(Module['_tarvik_warning']());
    } catch (e) {
      message = String(e);
    }
    if (ok) tarvikFiles.flushSink(sink);
    tarvikFiles.reset();
    await this.finishScratch(scratch);
    postMessage({
      type: 'done', ok, message, warning,
      stats: {
        seconds: (performance.now() - started) / 1000,
        bytesIn: job.file.size,
        bytesOut: sink.total,
        heapBytes: HEAPU8.length,
      },
    });
  },

  async next() {
    if (this.busy) return;
    this.busy = true;
    while (this.waiting.length > 0) await this.run(this.waiting.shift());
    this.busy = false;
  },

  receive(event) {
    const job = event.data;
    if (!job || job.type !== 'run') return;
    this.waiting.push(job);
    if (this.ready) this.next();
  },
};

self.onmessage = (event) => tarvikWorker.receive(event);
Module['onRuntimeInitialized'] = async () => {
  // A worker ended by a reload may hold its files a while longer: sweep
  // again later, and before every run.
  await tarvikWorker.sweep();
  setTimeout(() => tarvikWorker.sweep(), 5000);
  tarvikWorker.ready = true;
  postMessage({type: 'ready'});
  tarvikWorker.next();
};
