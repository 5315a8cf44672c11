/*
 * Declares the answer record that RiskQuestionEntity holds in its answers list, with optional
 * fields so that an unset value stays apart from zero, false or empty text.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"

// One answer of a risk-questionnaire question.
struct RiskQuestionAnswers {
    static constexpr const char *kTypeName = "RiskQuestionAnswers";

    std::optional<qint64> id;  // "id"
    std::optional<qint64> questionId;  // "question_id"
    std::optional<QString> answer;  // "answer"
    std::optional<qint64> sort;  // "sort"
    // Kept as raw Json, so code that uses it must check the JSON type before taking a number or a
    // text from it.
    std::optional<Json> score;  // "score"
    std::optional<qint64> status;  // "status"
    // Has three states: unset, false and true. Testing the optional alone only tells whether a
    // value is there.
    std::optional<bool> editable;  // "editable"
    std::optional<Json> questionsHided;  // "questions_hided"
    std::optional<Json> createTime;  // "create_time"
    std::optional<Json> updateTime;  // "update_time"
    std::optional<QString> editContent;  // "editContent"

    static std::optional<RiskQuestionAnswers> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const RiskQuestionAnswers &, const RiskQuestionAnswers &) = default;
};

std::optional<RiskQuestionAnswers> RiskQuestionAnswersFromJson(const Json &json, QString *error = nullptr);
Json RiskQuestionAnswersToJson(const RiskQuestionAnswers &entity);
