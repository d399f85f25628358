// The imports engine/platform_web.cpp calls: each hands over to the worker's
// table of files (files.js).
mergeInto(LibraryManager.library, {
  tarvik_file_open: function (name, forWriting) {
    return tarvikFiles.open(UTF8ToString(name), forWriting !== 0);
  },
  tarvik_file_dup: function (file) {
    return tarvikFiles.dup(file);
  },
  tarvik_file_close: function (file) {
    return tarvikFiles.close(file);
  },
  tarvik_file_read: function (file, into, n) {
    return tarvikFiles.read(file, into, n);
  },
  tarvik_file_write: function (file, from, n) {
    return tarvikFiles.write(file, from, n);
  },
  tarvik_file_left: function (file) {
    return tarvikFiles.left(file);
  },
  tarvik_file_rewind: function (file, truncate) {
    return tarvikFiles.rewind(file, truncate !== 0);
  },
  tarvik_file_read_only: function (file) {
    return tarvikFiles.readOnly(file);
  },
  tarvik_scratch_take: function (name, capacity) {
    var taken = tarvikFiles.takeScratch();
    if (taken.number >= 0) stringToUTF8(taken.name, name, capacity);
    return taken.number;
  },
});
