/*
 * Checks how server errors of three kinds are read into one error type, and the code tables behind
 * it. Each reader takes its own field names and defaults, after which code, description and
 * success are asked for in the same way. The main rule is that a missing or unreadable error must
 * not look like success, which is code 0. The tables give each enum value a position, a server
 * code and a text, and the lookups turn a code back into its value. The last test covers order
 * rejects, which can also be built from an MT reject and its error.
 */
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/halvex_ord_rej_info.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

#include <set>

using namespace mds;

TEST(HalvexErrCodes, LookupsByCode)
{
    EXPECT_EQ(halvex6ErrCodeFrom(19), Halvex6ErrCode::invalidBraskPwd);
    EXPECT_EQ(halvex6ErrCodeFrom(33), Halvex6ErrCode::pwdExpired);
    EXPECT_EQ(halvex6ErrCodeFrom(106004), Halvex6ErrCode::E_SVR_DATA_NOT_READY);
    EXPECT_EQ(halvex6ErrCodeFrom(125), Halvex6ErrCode::signatureNotSupported);
    // Position and code are different numbers: 20 is the position of pwdExpired, whose code is 33,
    // and no entry has the code 20.
    EXPECT_EQ(halvex6ErrCodeFrom(20), Halvex6ErrCode::unknown);
    EXPECT_EQ(halvex6ErrCodeFrom(std::nullopt), Halvex6ErrCode::unknown);

    EXPECT_EQ(halvexMTErrCodeFrom(2003), HalvexMTErrCode::MT_RET_CFG_NOT_EMPTY);
    // A gap in the codes gives the unknown value, not the nearest entry.
    EXPECT_EQ(halvexMTErrCodeFrom(2002), HalvexMTErrCode::UNKNOWN_ERR);
    EXPECT_EQ(halvexMTErrCodeFrom(19), HalvexMTErrCode::MT_INVALIDBRASKPWD);
    EXPECT_EQ(halvexMTErrCodeFrom(10019), HalvexMTErrCode::MT_RET_REQUEST_NO_MONEY);
    EXPECT_EQ(halvexMTErrCodeFrom(122001), HalvexMTErrCode::VOL_BIGGERTHANTARGET);
    EXPECT_EQ(halvexMTErrCodeFrom(-5), HalvexMTErrCode::UNKNOWN_ERR);
}

TEST(HalvexErrCodes, PositionsCodesAndTextsAreFixed)
{
    // Error handling decides by position: check the ends and the seams of the tables.
    EXPECT_EQ(int(Halvex6ErrCode::pwdExpired), 20);
    EXPECT_EQ(int(Halvex6ErrCode::signatureNotSupported), 37);
    EXPECT_EQ(int(HalvexMTErrCode::MT_INVALIDBRASKPWD), 16);
    EXPECT_EQ(int(HalvexMTErrCode::MT_RET_AUTH_CLIENT_INVALID), 17);
    // Positions 173 and 174 are a seam between two groups, so an entry added or lost before it
    // shifts the second group and fails here.
    EXPECT_EQ(int(HalvexMTErrCode::MT_RET_SUBS_REAL_ONLY), 173);
    EXPECT_EQ(int(HalvexMTErrCode::CANT_MODIFYCLOSEDORD), 174);
    EXPECT_EQ(int(HalvexMTErrCode::VOL_BIGGERTHANTARGET), 214);

    EXPECT_EQ(description(Halvex6ErrCode::pwdIsChanged), "Password has been changed.");
    EXPECT_EQ(description(HalvexMTErrCode::MT_RET_AUTH_ACCOUNT_INVALID), "Invalid account");
    EXPECT_EQ(description(HalvexMTErrCode::MT_RET_REQUEST_INWAY), "Request on the way");
    EXPECT_EQ(toString(HalvexMTErrCode::ORD_UPDATED), "HalvexMTErrCode.ORD_UPDATED");
    EXPECT_EQ(toString(Halvex6ErrCode::E_REJ), "Halvex6ErrCode.E_REJ");
    EXPECT_EQ(toString(HalvexErrSubType::halvex6OrdRej), "HalvexErrSubType.halvex6OrdRej");

    // Every value has a text, and every code leads back to its own value.
    std::set<qint64> codes;
    // The bound is the last value by name. A value appended after it is not covered until the
    // bound is changed, here and in the second loop.
    for (int i = 0; i <= int(HalvexMTErrCode::VOL_BIGGERTHANTARGET); ++i) {
        const auto value = HalvexMTErrCode(i);
        EXPECT_FALSE(description(value).isEmpty()) << i;
        EXPECT_EQ(halvexMTErrCodeFrom(code(value)), value) << i;
        // insert reports false for a code already in the set, so two values sharing one code fail
        // here.
        EXPECT_TRUE(codes.insert(code(value)).second) << i;
    }
    for (int i = 0; i <= int(Halvex6ErrCode::signatureNotSupported); ++i)
        EXPECT_EQ(halvex6ErrCodeFrom(code(Halvex6ErrCode(i))), Halvex6ErrCode(i)) << i;
}

TEST(HalvexErrInfo, ReadsEachServerKind)
{
    const HalvexErrInfo hintOnly = HalvexErrInfo::fromHalvex6(Json{{"hint", "Tok"}});
    // The map is there but has no code, so the code falls back to 1 while noErrInfo stays false.
    EXPECT_EQ(hintOnly.code, 1);
    EXPECT_EQ(hintOnly.hint, "Tok");
    EXPECT_FALSE(hintOnly.desc);
    EXPECT_FALSE(hintOnly.noErrInfo);
    EXPECT_EQ(hintOnly.descInfo(), "Tok");

    const HalvexErrInfo own = HalvexErrInfo::fromHalvex6(Json{{"code", 0}, {"hint", "h"}, {"desc", "d"}});
    EXPECT_TRUE(own.isSuccess());
    // The description goes before the hint; the hint is used when there is no description, as
    // above.
    EXPECT_EQ(own.descInfo(), "d");

    const HalvexErrInfo mt = HalvexErrInfo::fromHalvexMT(Json{{"EC", 10019}, {"Desc", "no money"}, {"hint", "x"}});
    EXPECT_EQ(mt.kind, HalvexErrSubType::halvexMT);
    EXPECT_EQ(mt.code, 10019);
    // The MT reader takes EC and Desc and leaves the hint field alone.
    EXPECT_FALSE(mt.hint);
    // Comparing with an enum value uses its server code, here 10019, not its position.
    EXPECT_EQ(mt, HalvexMTErrCode::MT_RET_REQUEST_NO_MONEY);
    EXPECT_FALSE(mt.isSuccess());
    EXPECT_TRUE(HalvexErrInfo::fromHalvexMT(Json{{"EC", 0}}).isSuccess());

    // An order reject is never a success, not even with code 0.
    const HalvexErrInfo rej = HalvexErrInfo::fromHalvex6OrdRej(Json{{"code", 0}});
    EXPECT_EQ(rej.kind, HalvexErrSubType::halvex6OrdRej);
    EXPECT_FALSE(rej.isSuccess());
    EXPECT_FALSE(HalvexErrInfo().isSuccess());
}

TEST(HalvexErrInfo, WithoutErrorMapUsesDefaults)
{
    struct Case { HalvexErrInfo info; qint64 code; const char *desc; };
    // Null and a value that is no object are treated alike: each reader fills in its own default
    // code and text and sets noErrInfo.
    for (const Json &none : {Json(), Json("not a map")}) {
        for (const Case &c : {Case{HalvexErrInfo::fromHalvex6(none), 1, "unknown error"},
                              Case{HalvexErrInfo::fromHalvexMT(none), 1, "Unknown error."},
                              Case{HalvexErrInfo::fromHalvex6OrdRej(none), 48, "Reject reason unknown"}}) {
            EXPECT_EQ(c.info.code, c.code);
            EXPECT_EQ(c.info.desc, c.desc);
            EXPECT_TRUE(c.info.noErrInfo);
            EXPECT_FALSE(c.info.isSuccess());
        }
    }
}

TEST(HalvexErrInfo, CodeOfAnotherKindIsUnknownNotSuccess)
{
    // Numeric text is accepted as a code. The other kinds must end up as 1, because a false or an
    // empty list read as 0 would count as success.
    EXPECT_EQ(HalvexErrInfo::fromHalvex6(Json{{"code", "5"}}).code, 5);
    for (const Json &code : {Json(false), Json("x"), Json::array({0}), Json::object()}) {
        EXPECT_EQ(HalvexErrInfo::fromHalvex6(Json{{"code", code}}).code, 1) << code.dump();
        EXPECT_EQ(HalvexErrInfo::fromHalvexMT(Json{{"EC", code}}).code, 1) << code.dump();
    }
}

TEST(HalvexErrInfo, ComparesByCodeOnly)
{
    HalvexErrInfo a;
    a.code = 5;
    HalvexErrInfo b = HalvexErrInfo::fromHalvexMT(Json{{"EC", 5}, {"Desc", "other"}});
    // Kind and texts differ, yet the two are equal because both codes are 5. Code that cares about
    // the origin of an error must look at kind as well.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, Halvex6ErrCode::unsupportedMsg);
    EXPECT_EQ(a, HalvexMTErrCode::UNSUPT_MSGTYPE);
    EXPECT_FALSE(a == Halvex6ErrCode::brokenMsg);

    HalvexErrInfo empty;
    // The description is set but empty, which counts like a missing one, so the hint is shown.
    empty.desc = QString();
    empty.hint = QStringLiteral("x");
    EXPECT_EQ(empty.descInfo(), "x");
    EXPECT_EQ(HalvexErrInfo::_getErrInfo(std::nullopt, std::nullopt), "");
}

TEST(HalvexOrdRejInfo, ReadsBothServerForms)
{
    const HalvexOrdRejInfo own = HalvexOrdRejInfo::from(
        Json{{"cxlRejRespTo", "1"}, {"clOrdId", "C1"}, {"ordId", "O9"}, {"cxlRejRsn", "too late"}, {"ordStatus", "8"}});
    // Absent fields come out in two ways: origClOrdId as null, txTime and acct as empty text.
    // Comparing the dumped text also fixes the order of the keys.
    EXPECT_EQ(own.toJson().dump(),
              R"({"cxlRejRespTo":"1","ordStatus":null,"clOrdId":"C1","origClOrdId":null,"txTime":"","ordId":"O9",)"
              R"("acct":"","cxlRejRsn":"too late"})");
    // Unlike error codes, an id of the wrong kind is not converted but raises an error.
    EXPECT_THROW(HalvexOrdRejInfo::from(Json{{"clOrdId", 12}}), ReadError);

    const HalvexErrInfo err = HalvexErrInfo::fromHalvexMT(Json{{"EC", 10019}, {"Desc", "Not enough money"}});
    const Json reject = {{"MT", "Reject"},
                         {"ReferenceMsg", {{"MT", "OrdReq"}, {"RequestInfo", {{"login", 1001}}}}}};
    // The account comes from the login number in the order request that was refused, turned into
    // text, and the reason from the error's description.
    const HalvexOrdRejInfo mt = HalvexOrdRejInfo::fromMT(reject, err);
    EXPECT_EQ(mt.acct, "1001");
    EXPECT_EQ(mt.cxlRejRsn, "Not enough money");
    EXPECT_EQ(mt.clOrdId, "");

    // A reference to another kind of message gives no account, even with a login in it. An order
    // reference without its request details gives an empty account too, not an error.
    const Json otherRef = {{"ReferenceMsg", {{"MT", "Login"}, {"RequestInfo", {{"login", 1001}}}}}};
    EXPECT_EQ(HalvexOrdRejInfo::fromMT(otherRef, err).acct, "");
    EXPECT_EQ(HalvexOrdRejInfo::fromMT(Json{{"ReferenceMsg", {{"MT", "OrdReq"}}}}, err).acct, "");
}
