/* Ravlen Terminal: calls to the certificate service at the address the sign-in was given. */
(function (g) {
  'use strict';
  function call(caUrl, action, body) {
    return g.fetch(String(caUrl).replace(/\/+$/, '') + '/' + action, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'same-origin',
      cache: 'no-store'
    }).then(function (reply) {
      if (!reply.ok) { throw new Error('certificate service answered ' + reply.status); }
      return reply.json();
    });
  }
  g.TwcaCryptoLib = Object.freeze({ call: call });
})(window);
