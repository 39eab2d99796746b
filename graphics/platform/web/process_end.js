// The end of the program at _Exit (process_end.cpp), on the browser's main thread: as a
// process's end, no exit handler or destructor runs. Every thread stops, and the page (or node)
// learns the status.

mergeInto(LibraryManager.library, {
  hexstar_end_process__proxy: 'sync',
  hexstar_end_process__sig: 'vi',
  hexstar_end_process: function(status) {
    EXITSTATUS = status;
    PThread.terminateAllThreads();
    if (Module['onExit']) {
      Module['onExit'](status);
    }
    ABORT = true;
    if (ENVIRONMENT_IS_NODE) {
      process.exit(status);
    }
  },
});
