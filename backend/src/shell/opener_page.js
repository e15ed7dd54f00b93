// The opener's page script, injected into every page of ours at document start: a
// primary-button click (no meta or alt key) on a link that opens a new window (target
// "_blank", or ctrl or shift held) to a web, mail or telephone address goes to the
// opener instead; a click the page has already cancelled is left alone.
(function () {
  if (window.__VELTRANE_OPENER__) return;
  window.__VELTRANE_OPENER__ = true;
  var send = function (url) {
    var name = 'plugin:opener|open_url';
    var body = JSON.stringify({ url: url });
    return fetch('/ipc/' + encodeURIComponent(name), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body
    }).catch(function () {
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veltrane;
      if (h) return h.postMessage({ name: name, args: { url: url } });
    });
  };
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    send(url.href);
  });
})();
