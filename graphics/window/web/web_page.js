// The web driver's calls into the page (web_page.h), run on the browser's main thread: the
// worker that calls one waits until it returns. The page's own script (hexstar-page.js) offers
// Module.hexstarPage: onClose(callback) and showError(text, dismissed).
//
// Text and pixels are copied out of the module's memory before use: TextDecoder and ImageData
// refuse views of shared memory.

mergeInto(LibraryManager.library, {
  hexstar_page_open__proxy: 'sync',
  hexstar_page_open__sig: 'iiiiii',
  hexstar_page_open: function(width, height, title, titleLength, words) {
    var canvas = document.getElementById('canvas');
    if (!(canvas instanceof HTMLCanvasElement)) {
      return 1;
    }
    canvas.width = width;
    canvas.height = height;
    // Opaque: every pixel is the framebuffer's, never blended with the page behind it.
    var context = canvas.getContext('2d', {alpha: false});
    if (!context) {
      return 2;
    }
    context.fillStyle = '#000';
    context.fillRect(0, 0, width, height);
    Module['hexstarCanvas'] = context;
    document.title = new TextDecoder().decode(HEAPU8.slice(title, title + titleLength));
    var events = words >> 2;
    var boxClosed = events + 2;
    var page = Module['hexstarPage'];
    if (page && page.onClose) {
      page.onClose(function() {
        Atomics.or(HEAP32, events, 2);
        Atomics.notify(HEAP32, events);
        // A box's wait ends too, so that the window thread acts on the close at once, box or
        // no box.
        Atomics.store(HEAP32, boxClosed, 1);
        Atomics.notify(HEAP32, boxClosed);
      });
    }
    return 0;
  },

  hexstar_page_show__proxy: 'sync',
  hexstar_page_show__sig: 'viiiii',
  hexstar_page_show: function(pixels, pitch, rects, count, words) {
    var context = Module['hexstarCanvas'];
    for (var i = 0; i < count; ++i) {
      var rect = (rects >> 2) + 4 * i;
      var x = HEAP32[rect];
      var y = HEAP32[rect + 1];
      var w = HEAP32[rect + 2];
      var h = HEAP32[rect + 3];
      var image = context.createImageData(w, h);
      for (var row = 0; row < h; ++row) {
        var from = pixels + (y + row) * pitch + 4 * x;
        image.data.set(HEAPU8.subarray(from, from + 4 * w), 4 * w * row);
      }
      context.putImageData(image, x, y);
    }
    var events = words >> 2;
    var free = events + 1;
    // One frame in flight: the next may go out once the browser has painted this one.
    requestAnimationFrame(function() {
      Atomics.store(HEAP32, free, 1);
      Atomics.or(HEAP32, events, 4);
      Atomics.notify(HEAP32, events);
    });
  },

  hexstar_page_open_box__proxy: 'sync',
  hexstar_page_open_box__sig: 'iiii',
  hexstar_page_open_box: function(message, length, words) {
    var page = Module['hexstarPage'];
    if (!page || !page.showError) {
      return 0;
    }
    var closed = (words >> 2) + 2;
    page.showError(new TextDecoder().decode(HEAPU8.slice(message, message + length)), function() {
      Atomics.store(HEAP32, closed, 1);
      Atomics.notify(HEAP32, closed);
    });
    return 1;
  },
});
