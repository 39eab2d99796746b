// The page's own script: it checks that the browser can run the program (WebAssembly, and the
// shared memory its threads need), makes the page cross-origin isolated through its service
// worker where the host sends no such headers, then starts the program (hexstar.js) and serves
// it: the status line, the Close control and the "Error" boxes, which the web driver opens
// through Module.hexstarPage.
"use strict";

(() => {
  // What the page itself can say, in a box titled "Error", where the program cannot start (the
  // README's table of the page's own lines, which a test keeps alike).
  const noWebAssembly = "This browser cannot run hexstar: it has no WebAssembly.";
  const noSharedMemory = "This page cannot run hexstar: the browser gives it no shared memory, which needs a cross-origin isolated page (its host sends no COOP/COEP headers, and the page's service worker could not add them).";
  const notLoaded = "hexstar could not be loaded: the page's hexstar.js did not arrive.";

  // Set for the one reload that lets the service worker serve the page; cleared once isolated.
  const reloadMark = "hexstar-isolation-reload";

  const statusLine = document.getElementById("status");
  const closeControl = document.getElementById("close");

  function say(text) {
    if (statusLine) {
      statusLine.textContent = text;
    }
  }

  // "Error" boxes, one at a time: the next opens once the one before is dismissed.
  const boxes = [];
  let boxOpen = false;
  let boxCount = 0;

  function showError(text, dismissed) {
    console.error(text);
    boxes.push({ text, dismissed });
    if (!boxOpen) {
      openNextBox();
    }
  }

  function openNextBox() {
    const box = boxes.shift();
    if (!box) {
      boxOpen = false;
      return;
    }
    boxOpen = true;
    boxCount += 1;
    const dialog = document.createElement("dialog");
    dialog.className = "error-box";
    const headingId = `error-box-heading-${boxCount}`;
    dialog.setAttribute("aria-labelledby", headingId);
    const heading = document.createElement("h2");
    heading.id = headingId;
    heading.textContent = "Error";
    const message = document.createElement("p");
    message.className = "message";
    message.textContent = box.text;
    const ok = document.createElement("button");
    ok.type = "button";
    ok.textContent = "OK";
    dialog.append(heading, message, ok);

    // OK and Return close it; Escape closes a modal dialog by itself. Every way ends in "close".
    ok.addEventListener("click", () => dialog.close());
    dialog.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        dialog.close();
      }
    });
    dialog.addEventListener("close", () => {
      dialog.remove();
      if (box.dismissed) {
        box.dismissed();
      }
      openNextBox();
    });
    document.body.append(dialog);
    dialog.showModal();
    ok.focus();
  }

  // Close requests: the Close control, and the page hidden or left. One made before the window
  // opened is handed over as the window opens.
  let closeRequested = false;
  const closeCallbacks = [];

  function requestClose() {
    closeRequested = true;
    for (const callback of closeCallbacks) {
      callback();
    }
  }

  function onClose(callback) {
    closeCallbacks.push(callback);
    if (closeRequested) {
      callback();
    }
  }

  function cannotStart(text) {
    say("hexstar could not start.");
    if (closeControl) {
      closeControl.disabled = true;
    }
    showError(text, null);
  }

  function ended(status) {
    say(`hexstar ended with status ${status}.`);
    if (statusLine) {
      statusLine.setAttribute("data-exit-status", String(status));
    }
    if (closeControl) {
      closeControl.disabled = true;
    }
  }

  function start() {
    if (closeControl) {
      closeControl.addEventListener("click", requestClose);
    }
    window.addEventListener("pagehide", requestClose);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "hidden") {
        requestClose();
      }
    });

    window.Module = {
      hexstarPage: { onClose, showError },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
      onExit: ended,
      onAbort: () => say("hexstar stopped unexpectedly."),
    };
    // The runtime ends the program by throwing its ExitStatus out of the call that ended it, so
    // that nothing after it runs: the end, not an error of the page.
    window.addEventListener("error", (event) => {
      if (event.error && event.error.name === "ExitStatus") {
        event.preventDefault();
      }
    });
    const script = document.createElement("script");
    script.src = "hexstar.js";
    script.addEventListener("error", () => cannotStart(notLoaded));
    say("hexstar is running.");
    document.body.append(script);
  }

  function readMark() {
    try {
      return sessionStorage.getItem(reloadMark) !== null;
    } catch {
      return true; // no storage: no reload, which could not be told from a loop
    }
  }

  function setMark(on) {
    try {
      if (on) {
        sessionStorage.setItem(reloadMark, "1");
      } else {
        sessionStorage.removeItem(reloadMark);
      }
      return true;
    } catch {
      return false;
    }
  }

  // The page is isolated already (its host sends the headers), or is made so by the service
  // worker and one reload; at most one, so a worker that cannot help never makes a loop.
  function isolateThenStart() {
    if (window.crossOriginIsolated) {
      setMark(false);
      start();
      return;
    }
    if (!navigator.serviceWorker || readMark()) {
      setMark(false);
      cannotStart(noSharedMemory);
      return;
    }
    Promise.resolve()
      .then(() => navigator.serviceWorker.register("hexstar-isolation.js"))
      .then(() => navigator.serviceWorker.ready)
      .then(() => {
        if (!setMark(true)) {
          cannotStart(noSharedMemory);
          return;
        }
        window.location.reload();
      })
      .catch(() => cannotStart(noSharedMemory));
  }

  if (typeof WebAssembly === "undefined") {
    cannotStart(noWebAssembly);
  } else {
    isolateThenStart();
  }
})();
