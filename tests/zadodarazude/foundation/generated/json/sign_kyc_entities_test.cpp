/*
 * Checks how the sign-in, sign-up and KYC entities turn loosely typed JSON into typed fields and
 * write it back. Each test builds entities either through jsonConvert(), whose result is tested
 * before use because a conversion can fail, or through an entity's own fromJson, and then compares
 * fields or written JSON. The tests share no fixture or state, so they can run in any order.
 */
#include "foundation/generated/json/country_and_regions_entity.h"
#include "foundation/generated/json/kyc_address_entity.h"
#include "foundation/generated/json/kyc_image_history_data_entity.h"
#include "foundation/generated/json/kyc_personal_cert_type_entity.h"
#include "foundation/generated/json/risk_question_entity.h"
#include "foundation/generated/json/sign_in_pin_code_entity.h"
#include "foundation/generated/json/sign_up_req_entity.h"
#include "foundation/generated/json/upload_img_entity.h"

#include <gtest/gtest.h>

namespace {

TEST(SignEntitiesTest, ReadValuesAsTextsAndWriteEveryKeyInOrder)
{
    // A number is read as its text, so 1 becomes "1". An empty text stays a present, empty value,
    // while null leaves the field without one.
    const auto pin = jsonConvert().convert<SignInPinCodeEntity>(
        Json::parse(R"({"Result": 1, "EmailError": "", "SmsError": null})"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->result, "1");
    EXPECT_EQ(pin->emailError, "");
    EXPECT_FALSE(pin->smsError);

    // Comparing the whole dump fixes the key order as well as the nulls: an entity read from {}
    // still writes its three keys.
    const CountryAndRegionsEntity country = *CountryAndRegionsEntity::fromJson(Json::object());
    EXPECT_EQ(country.toJson().dump(), R"({"name":null,"img":null,"d_code":null})");
}

TEST(SignEntitiesTest, SignUpReadsTheInvitationFromItsOwnKeyAndWritesItOnlyWhenPresent)
{
    // The key that is written is not the key that is read: "invitation" is ignored on input, which
    // takes "invitationcode". Without a value the key is left out, unlike the other five, which
    // are written as null.
    const SignUpReqEntity wrongKey = *SignUpReqEntity::fromJson(Json::parse(R"({"invitation": "X1"})"));
    EXPECT_FALSE(wrongKey.invitation);
    EXPECT_EQ(wrongKey.toJson().dump(),
              R"({"username":null,"password":null,"phone":null,"email":null,"country":null})");
    const SignUpReqEntity request =
        *SignUpReqEntity::fromJson(Json::parse(R"({"username": "ann", "invitationcode": "X1"})"));
    EXPECT_EQ(request.invitation, "X1");
    EXPECT_EQ(request.toJson()["invitation"], "X1");
}

TEST(KycEntitiesTest, QuestionsReadListsElementByElement)
{
    // Texts convert to the field's type here: "7" becomes 7 and "1" becomes true. A null list
    // element is kept as a default element, or as "" in a list of texts, so positions and sizes do
    // not shift.
    const auto question = jsonConvert().convert<RiskQuestionEntity>(Json::parse(
        R"({"id": "7", "is_single": "1", "answers": [{"id": 3}, null], "chooseAnswerId": [1, null]})"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->id, 7);
    EXPECT_EQ(question->isSingle, true);
    ASSERT_EQ(question->answers->size(), 2);
    EXPECT_EQ(question->answers->at(0).id, 3);
    EXPECT_EQ(question->answers->at(1), RiskQuestionAnswers{});
    EXPECT_EQ(question->chooseAnswerId, QStringList({"1", ""}));
    const Json written = question->toJson();
    for (const auto &[key, value] : written["answers"][1].items())
        EXPECT_TRUE(value.is_null()) << key;
    EXPECT_EQ(written["chooseAnswerId"], Json::parse(R"(["1", ""])"));

    // A value that is not a list where a list is expected fails the whole conversion instead of
    // leaving that one field empty.
    EXPECT_FALSE(jsonConvert().convert<RiskQuestionEntity>(Json::parse(R"({"answers": {"id": 3}})")));
    EXPECT_FALSE(jsonConvert().convert<KycPersonalCertTypeEntity>(Json::parse(R"({"photos": "x"})")));
}

TEST(KycEntitiesTest, AnyFieldsKeepTheirValueAndReadOnlyKeysAreNotWritten)
{
    // These two fields keep the JSON type they arrived with: 121.5 is written as a number and
    // "25.03" as text.
    const KycAddressEntity address = *KycAddressEntity::fromJson(Json::parse(R"({"lng": 121.5, "lat": "25.03"})"));
    const Json written = address.toJson();
    EXPECT_EQ(written["lng"], 121.5);
    EXPECT_EQ(written["lat"], "25.03");

    const auto group = jsonConvert().convert<KycImageHistoryDataEntity>(
        Json::parse(R"({"id": 5, "photos": [{"url": "u", "parent_cert_id": "p"}]})"));
    ASSERT_TRUE(group);
    // The reference points into the list owned by group, so group has to outlive it.
    const KycImageHistoryEntity &image = group->photos->front();
    EXPECT_EQ(image.parentCertId, "p");
    EXPECT_EQ(image.toJson()["url"], "u");
    EXPECT_FALSE(image.toJson().contains("parent_cert_id"));
}

TEST(KycEntitiesTest, ListsConvertThroughTheRegistry)
{
    // The list type itself is the conversion target, with a top-level array as input. The second
    // element has no cert_upload_id and still converts.
    const auto uploads = jsonConvert().fromJsonAsT<QList<UploadImgEntity>>(
        Json::parse(R"([{"url": "a", "cert_upload_id": 1}, {"url": "b"}])"));
    ASSERT_TRUE(uploads);
    ASSERT_EQ(uploads->size(), 2);
    EXPECT_EQ(uploads->at(0).certUploadId, "1");
    EXPECT_EQ(uploads->at(1).url, "b");
}

} // namespace
