'use strict';
// sw.js: the page offline. At install the service worker keeps the page and
// every file it names (its src= and href= in this folder) in a cache; each
// request then goes to the network first, the answer kept, and to the cache
// only when the network fails, so a file changed on the server is the one
// served once it can be fetched, and a reload with no network still runs.
const CACHE = 'velmora';

self.addEventListener('install', (e) => {
  e.waitUntil((async () => {
    const page = await fetch('index.html', {cache: 'no-cache'});
    const text = await page.clone().text();
    const named = [...text.matchAll(/(?:src|href)="([^":/?#]+)"/g)].map((m) => m[1]);
    const cache = await caches.open(CACHE);
    await cache.put('index.html', page);
    await cache.addAll([...new Set(['velmora.wasm', ...named])]);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  // The page's address holds the word and the view: one page for all.
  const key = url.pathname.endsWith('/') ? 'index.html' : url.pathname.replace(/^.*\//, '');
  e.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const answer = await fetch(e.request, {cache: 'no-cache'});
      if (answer.ok) await cache.put(key, answer.clone());
      return answer;
    } catch (error) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw error;
    }
  })());
});
