// A service worker of the page's own, for hosts that cannot send headers: it gives the page's
// responses the Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy headers that make
// the page cross-origin isolated, which is what lets the browser grant it shared memory (the
// program's threads need it). It touches nothing but the page's own origin.
"use strict";

self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (new URL(request.url).origin !== self.location.origin) {
    return;
  }
  // A request the browser may answer only from its cache cannot be fetched again here.
  if (request.cache === "only-if-cached" && request.mode !== "same-origin") {
    return;
  }
  event.respondWith(
    fetch(request).then((response) => {
      if (response.type === "opaque" || response.type === "opaqueredirect") {
        return response;
      }
      const headers = new Headers(response.headers);
      headers.set("Cross-Origin-Opener-Policy", "same-origin");
      headers.set("Cross-Origin-Embedder-Policy", "require-corp");
      headers.set("Cross-Origin-Resource-Policy", "same-origin");
      return new Response(response.body, {
        status: response.status,
        statusText: response.statusText,
        headers,
      });
    }),
  );
});
