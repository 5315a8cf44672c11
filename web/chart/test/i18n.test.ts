import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_LANGS, STRING_KEYS, htmlLang, isRightToLeft, parseLang, text } from '../src/tools/i18n';

test('the 14 page codes, each with a text for every key', () => {
  assert.deepEqual([...PAGE_LANGS], ['en', 'zh', 'zh_TW', 'ar', 'fr', 'de', 'id', 'it', 'ja', 'ko', 'pt', 'ru', 'es', 'th']);
  for (const lang of PAGE_LANGS) {
    let differs = 0;
    for (const key of STRING_KEYS) {
      const value = text(lang, key);
      assert.equal(typeof value, 'string', `${lang}.${key}`);
      assert.ok(value.trim().length > 0, `${lang}.${key}`);
      if (value !== text('en', key)) {
        differs++;
      }
    }
    // a row shifted or copied from English would show here
    assert.ok(lang === 'en' || differs >= STRING_KEYS.length / 2, `${lang} translated`);
  }
  assert.equal(text('de', 'fib_retracement'), 'Fibonacci-Retracement');
  assert.equal(text('zh_TW', 'settings'), '設定');
  assert.equal(text('ja', 'no_data'), 'データなし');
});

test('only Arabic reads right to left', () => {
  assert.deepEqual(PAGE_LANGS.filter(isRightToLeft), ['ar']);
  assert.equal(htmlLang('zh_TW'), 'zh-TW');
  assert.equal(htmlLang('ar'), 'ar');
});

test('changeLang takes the page codes only', () => {
  assert.deepEqual(parseLang('ja'), { ok: true, value: 'ja' });
  assert.deepEqual(parseLang(' zh_TW '), { ok: true, value: 'zh_TW' });
  for (const bad of ['en_US', 'zh_HK', 'EN', 'xx', '', null, 3]) {
    const parsed = parseLang(bad);
    assert.equal(parsed.ok, false, String(bad));
  }
});
