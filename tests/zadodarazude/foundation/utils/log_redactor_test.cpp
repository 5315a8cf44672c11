#include "foundation/utils/log_redactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

namespace {

struct RedactCase {
    const char *name;
    std::string input;
    std::string expected;
};

class LogRedactorCases : public ::testing::TestWithParam<RedactCase> {};

TEST_P(LogRedactorCases, MasksWhatMustNotBeLogged)
{
    const RedactCase &c = GetParam();
    const std::string once = LogRedactor::redact(c.input);
    EXPECT_EQ(once, c.expected);
    // Redacting twice changes nothing: lines may pass through more than one logger.
    EXPECT_EQ(LogRedactor::redact(once), once);
}

INSTANTIATE_TEST_SUITE_P(
    LogRedactor, LogRedactorCases,
    ::testing::Values(
        RedactCase{"jsonStringValue", R"({"password":"abc","name":"x"})",
                   R"({"password":"***","name":"x"})"},
        RedactCase{"jsonNumberValue", R"({"password": 12345, "n": 2})",
                   R"({"password": "***", "n": 2})"},
        RedactCase{"keyEqualsValueGainsQuotes", "login=bob, host=a.example",
                   R"(login="***", host=a.example)"},
        RedactCase{"anyLetterCase", "Password: a, PASSWORD: b, Tok: c",
                   R"(Password: "***", PASSWORD: "***", Tok: "***")"},
        RedactCase{"dashedHeaderLastWord", "X-Auth-Token: abc123\nAccept: */*",
                   "X-Auth-Token: \"***\"\nAccept: */*"},
        RedactCase{"authorizationHeader", "Authorization: Bearer abc.def-ghi_=",
                   R"(Authorization: "***")"},
        RedactCase{"bareBearerKeepsWordAndBlank", "sending BEARER  xyz/+= now",
                   "sending BEARER  *** now"},
        RedactCase{"nestedObjects", R"({"data":{"user":{"token":"t1"},"n":1}})",
                   R"({"data":{"user":{"token":"***"},"n":1}})"},
        RedactCase{"objectsInAList", R"({"items":[{"tok":"a"},{"Tok":"b"}]})",
                   R"({"items":[{"tok":"***"},{"Tok":"***"}]})"},
        RedactCase{"sensitiveObjectGoesWhole", R"({"session":{"id":"s1","key":"k2"},"n":1})",
                   R"({"session":"***","n":1})"},
        RedactCase{"sensitiveListGoesWhole", R"({"Signature":["a","b"],"n":1})",
                   R"({"Signature":"***","n":1})"},
        RedactCase{"escapedQuoteMaskedWhole", R"({"password":"ab\"cd\\","n":1})",
                   R"({"password":"***","n":1})"},
        RedactCase{"jsonInsideAString", R"({"body":"{\"PwdHash\":\"h\",\"a\":1}"})",
                   R"({"body":"{\"PwdHash\":\"***\",\"a\":1}"})"},
        RedactCase{"jsonTwiceInsideStrings",
                   R"({"outer":"{\"inner\":\"{\\\"pin\\\":\\\"1234\\\"}\"}"})",
                   R"({"outer":"{\"inner\":\"{\\\"pin\\\":\\\"***\\\"}\"}"})"},
        RedactCase{"mapTextForm", "{login: 12345, host: demo.example, password: s3cret}",
                   R"({login: "***", host: demo.example, password: "***"})"},
        RedactCase{"accountFigures", "balance=100.5, equity: 3, swap:-1, margin=7, n=2",
                   R"(balance="***", equity: "***", swap:"***", margin="***", n=2)"},
        RedactCase{"errorAndTraceLines",
                   "failed\r\nerrorMsg:{\"token\":\"abc\"}\r\nstackTrace:at login(pin=42)",
                   "failed\r\nerrorMsg:{\"token\":\"***\"}\r\nstackTrace:at login(pin=\"***\""},
        RedactCase{"keyValueInsideAnErrorText", "errorMsg:HttpException: refused token=abc",
                   R"(errorMsg:HttpException: refused token="***")"},
        RedactCase{"plainQuotedTextUntouched", R"({"msg":"a {b} c","n":1})",
                   R"({"msg":"a {b} c","n":1})"},
        RedactCase{"escapedQuotesAroundAPairInAString",
                   R"({"msg":"login failed \"password=abc\" here","n":1})",
                   R"({"msg":"login failed \"password=\"***\"","n":1})"},
        RedactCase{"pairInsideAPlainString", R"({"msg":"retry with token=abc, later","at":"12:30"})",
                   R"({"msg":"retry with token=\"***\", later","at":"12:30"})"},
        RedactCase{"mismatchedBracketsTakeTheTail", R"({"session":{"id":"s1","key":"k2"],"n":1})",
                   R"({"session":"***")"},
        RedactCase{"unclosedSecretObjectTakesTheTail", R"(session={"id":"s1","key":"k2")",
                   R"(session="***")"},
        RedactCase{"secretObjectInsideASecretsPlainValue", R"(token=x{"pin":[1},"n":"s3cret")",
                   R"(token="***")"},
        RedactCase{"secretListThenMoreOfTheValue", "pin=[1,2] and more, n=2", R"(pin="***", n=2)"},
        RedactCase{"secretWhoseQuoteNeverCloses", R"({"token":"[abc}, n=2)", R"({"token":"***")"},
        // A value whose end cannot be known is masked to the end of its line; the lines after
        // it are written, a secret key on them masked as usual.
        RedactCase{"unclosedSecretMasksItsLineOnly", "token={\n  \"a\": 1,\n  \"b\": \"s3cret\"",
                   "token=\"***\"\n  \"a\": 1,\n  \"b\": \"s3cret\""},
        RedactCase{"mismatchedSecretMasksItsLineOnly", "password: {a: x] tail\nsecond line, n=2",
                   "password: \"***\"\nsecond line, n=2"},
        RedactCase{"unclosedSecretThenASecretOnTheNextLine", "password: {a: x tail\r\ntoken=abc, n=2",
                   "password: \"***\"\r\ntoken=\"***\", n=2"},
        RedactCase{"mismatchedSecretThenASecretOnTheNextLine", "password: {a: x] tail\npin: [1, 2], host: h",
                   "password: \"***\"\npin: \"***\", host: h"},
        RedactCase{"unclosedQuoteMasksItsLineOnly", "{\"token\":\"[abc}, n=2\nnext: line",
                   "{\"token\":\"***\"\nnext: line"},
        RedactCase{"unclosedAfterAClosedObjectOverLines", "token={\n\"a\": 1\n} more [x\nnext: line",
                   "token=\"***\"\nnext: line"},
        RedactCase{"valueOnTheLineAfterItsKey", "pin:\n  [1, 2\nnext: line", "pin:\n  \"***\"\nnext: line"},
        // A secret's object opened on the masked line and closed on a later one goes whole.
        RedactCase{"nestedSecretObjectRunsPastTheLine", "token=[{\"pin\":{\n\"a\": \"s3cret\"}, \"n\": 1\nnext: line",
                   "token=\"***\", \"n\": 1\nnext: line"},
        RedactCase{"mismatchInsideAQuotedRequest", R"({"body":"{\"pin\":[1}, \"n\":\"s3cret\"","n":1})",
                   R"({"body":"{\"pin\":\"***\"","n":1})"},
        // An address's query: the parameters that name the user end at the next "&", "#" or blank;
        // the others stay, and a parameter of the same name outside an address follows the keys.
        RedactCase{"addressQueryNamesTheUser",
                   "url=http://127.0.0.1:5000/?lang=en&client_id=demo.example%3A8443&user_id=1001"
                   "&persistence_user_id=9f3a&v=v1 next",
                   "url=http://127.0.0.1:5000/?lang=en&client_id=***&user_id=***&persistence_user_id=***&v=v1 next"},
        RedactCase{"addressQueryFirstAndLastParameters", "?USER_ID=a%26b#frag\n?x=1&client_id=h",
                   "?USER_ID=***#frag\n?x=1&client_id=***"},
        RedactCase{"addressQueryOtherSecretKeys", "/?token=abc&v=1", "/?token=***&v=1"},
        RedactCase{"clientIdOutsideAnAddressStays", "client_id=demo.example", "client_id=demo.example"},
        RedactCase{"noKeyValueShape", "hello world", "hello world"},
        RedactCase{"empty", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogRedactor, MasksEveryListedKeyAndTheTerminalsOwnSecrets)
{
    const char *keys[] = {
        "password", "oldpassword", "newpassword", "old_password", "new_password", "pin",
        "statement_password", "statementpassword", "tok", "token", "tokenbo", "accesstoken",
        "refreshtoken", "idtoken", "access_token", "refresh_token", "id_token", "token_type",
        "authorization", "apikey", "api_key", "apikeynumber", "secret", "cookie", "setcookie",
        "set_cookie", "session", "sessionid", "session_id", "jsessionid", "csrftoken",
        "csrf_token", "xcsrftoken", "xsrftoken", "x_csrf_token", "x_xsrf_token", "xauthtoken",
        "x_auth_token", "login", "username", "userid", "user_id", "mtaccount", "mt_account",
        "acct", "account", "accountid", "account_id", "acctid", "acct_id", "accountno",
        "account_no", "orduser", "ord_user", "origorduser", "orig_ord_user", "cardno", "card_no",
        "cardnumber", "card_number", "cvv", "balance", "equity", "margin", "freemargin",
        "free_margin", "bal", "bodbal", "mntnmrgn", "liqdmrgn", "rqdmrgn", "clspl", "openpl",
        "closedpl", "commission", "depodraw", "swap", "daycumqty",
        // sent by the terminal under names of its own
        "originalpassword", "PwdHash", "PinCode", "Signature", "CurPwd", "NewPwd",
        "transfer_pwd", "pfxPassword", "idCardPassword", "captcha"};
    for (const char *key : keys) {
        const std::string input = std::string(R"({"a":1,")") + key + R"(":"v4lue","b":2})";
        const std::string output = LogRedactor::redact(input);
        EXPECT_EQ(output, std::string(R"({"a":1,")") + key + R"(":"***","b":2})") << key;
    }
    EXPECT_FALSE(LogRedactor::isSensitiveKey("symbol"));
    EXPECT_FALSE(LogRedactor::isSensitiveKey("tokens"));
}

TEST(LogRedactor, QStringFormKeepsTextOutsideTheMasks)
{
    const QString input = QStringLiteral("Ω 登录 {\"password\":\"秘密\",\"sym\":\"日本\"}");
    EXPECT_EQ(LogRedactor::redact(input),
              QStringLiteral("Ω 登录 {\"password\":\"***\",\"sym\":\"日本\"}"));
    EXPECT_EQ(LogRedactor::redact(QString()), QString());
}

TEST(LogRedactor, DeeplyNestedValuesNeitherLeakNorOverflow)
{
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += R"({"a":)";
    deep += R"({"token":"leak"})";
    for (int i = 0; i < 20000; ++i)
        deep += "}";
    const std::string out = LogRedactor::redact(deep);
    EXPECT_EQ(out.find("leak"), std::string::npos);
}

// Where the bracketed value opening at `start` ends for the redactor: where the bracket closes,
// quoted texts skipped as the redactor reads them, escapes honoured; where it never closes or a
// bracket inside it closes with the other kind (after which nobody can tell where the value
// ends), at the end of the line it opens on.
size_t bracketedValueEnd(std::string_view t, size_t start)
{
    std::string open;
    for (size_t i = start; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < t.size() && t[j] != '"')
                j += t[j] == '\\' ? 2 : 1;
            if (j >= t.size())
                break;
            i = j;
        } else if (c == '{' || c == '[') {
            open += c;
        } else if (c == '}' || c == ']') {
            if (open.back() != (c == '}' ? '{' : '['))
                break;
            open.pop_back();
            if (open.empty())
                return i + 1;
        }
    }
    return std::min(t.find_first_of("\r\n", start), t.size());
}

// Random texts: some context, a secret key whose value opens a bracket, random pieces, a marker,
// more pieces. Whenever the marker lies inside that value by the rule above it must not survive,
// whatever came before the key or after the marker. The context's quotes come in pairs so that it cannot swallow the key into a string.
TEST(LogRedactor, RandomTextsNeverShowWhatFollowsAnOpenSecretBracket)
{
    const char *const context[] = {"token=", "x", "[", "{", "}", "]", " ", ",", "\"k\":", "\"v\"", "a=", "\n", ":"};
    const char *const keys[] = {"{\"token\":", ",\"Password\": ", "[pin=", ",session:", " secret ="};
    const char *const pieces[] = {"{", "}", "[", "]", "\"", "\"a\"", ",", ":", "=", "\\", "\n", " ", "x", "pin=", "\"tok\":"};
    const std::string marker = "S3CRET";
    std::mt19937 random(20240611);
    const auto pick = [&random](const auto &list) {
        return std::string(list[random() % std::size(list)]);
    };
    int checked = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        for (int i = int(random() % 6); i > 0; --i)
            text += pick(context);
        text += pick(keys);
        const size_t valueStart = text.size();
        text += random() % 2 ? '{' : '[';
        for (int i = int(random() % 8); i > 0; --i)
            text += pick(pieces);
        const size_t at = text.size();
        text += marker;
        for (int i = int(random() % 6); i > 0; --i)
            text += pick(pieces);
        if (at >= bracketedValueEnd(text, valueStart))
            continue;
        ++checked;
        const std::string out = LogRedactor::redact(text);
        ASSERT_EQ(out.find(marker), std::string::npos) << "in:  " << text << "\nout: " << out;
        ASSERT_EQ(LogRedactor::redact(out), out) << text;
    }
    // Most texts leave the marker inside the value; the table would be vacuous otherwise.
    EXPECT_GT(checked, 100000);
}

} // namespace
