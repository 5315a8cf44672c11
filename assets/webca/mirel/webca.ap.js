/* Ravlen Terminal: the page functions of the web certificate authority. Each answers through
 * the web view's message channel; the value a function returns is only informative. */
(function (g) {
  'use strict';
  var session = { account: '', caUrl: '', caEnv: '' };

  function post(message) { g.chrome.webview.postMessage(JSON.stringify(message)); }
  function errorText(e) { return String(e && e.message ? e.message : e); }

  g.mr_checkCertState = function (account, caUrl, issuer, serial, caEnv, isWebApp) {
    session = { account: String(account), caUrl: String(caUrl), caEnv: String(caEnv) };
    g.TwcaCryptoLib.call(session.caUrl, 'state', { account: session.account, env: session.caEnv, issuer: issuer,
                                                   serial: serial, web: !!isWebApp })
      .then(function (r) {
        post({ mt: 'checkCertState', code: r.code, result: r.result || '', certExist: !!r.certExist,
               renew: !!r.renew });
      }, function (e) { post({ mt: 'checkCertState', code: -1, result: errorText(e) }); });
    return 'checking';
  };

  g.mr_selectCert = function (account, password, caEnv, isWebApp) {
    session.account = String(account);
    session.caEnv = String(caEnv);
    g.TwcaCryptoLib.call(session.caUrl, 'select', { account: session.account, password: String(password),
                                                    env: session.caEnv, web: !!isWebApp })
      .then(function (r) { post({ mt: 'selectCert', code: r.code, result: r.result || '' }); },
            function (e) { post({ mt: 'selectCert', code: -1, result: errorText(e) }); });
    return 'selecting';
  };

  g.mr_signAction = function (text, isWebApp) {
    g.Hashes.sha256Base64(String(text))
      .then(function (digest) {
        return g.TwcaCryptoLib.call(session.caUrl, 'sign', { account: session.account, digest: digest,
                                                             web: !!isWebApp });
      })
      .then(function (r) {
        post({ mt: 'signWithCertificate', signature: r.signature || '', certSN: r.certSN || '',
               errMsg: r.errMsg || '' });
      }, function (e) { post({ mt: 'signWithCertificate', signature: '', certSN: '', errMsg: errorText(e) }); });
    return 'signing';
  };
})(window);
