// The page's service worker, for notifications alone: some browsers (Chrome
// on Android) show them only from a service worker. A tap on one brings the
// page forward at the paging node. It keeps and intercepts nothing.
'use strict';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('notificationclick', (e) => {
  e.notification.close();
  const node = Number(e.notification.data && e.notification.data.node) || 0;
  e.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((pages) => {
    for (const page of pages) {
      if (new URL(page.url).origin !== self.location.origin) continue;
      page.postMessage({ t: 'open', node });
      return page.focus();
    }
    return self.clients.openWindow(node ? `./#node=${node}` : './');
  }));
});
