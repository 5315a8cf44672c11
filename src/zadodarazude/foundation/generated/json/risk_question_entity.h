/*
 * Declares a question record that owns its answers by value, so copying or comparing a question
 * also covers the answers in it.
 */
#pragma once

#include "foundation/generated/json/base/json_convert.h"
#include "foundation/generated/json/risk_question_answers.h"

#include <QStringList>

// A risk-questionnaire question with its answers.
struct RiskQuestionEntity {
    static constexpr const char *kTypeName = "RiskQuestionEntity";

    std::optional<qint64> id;  // "id"
    std::optional<qint64> mainId;  // "main_id"
    std::optional<QString> largeTitle;  // "large_title"
    std::optional<QString> subject;  // "subject"
    std::optional<QString> prompt;  // "prompt"
    std::optional<qint64> sort;  // "sort"
    std::optional<qint64> status;  // "status"
    std::optional<bool> isSingle;  // "is_single"
    std::optional<Json> createTime;  // "create_time"
    std::optional<Json> updateTime;  // "update_time"
    // An unset list and a set but empty list are different values, and operator== tells them
    // apart.
    std::optional<QList<RiskQuestionAnswers>> answers;  // "answers"
    // Holds texts, while RiskQuestionAnswers::id is a qint64, so matching an entry here against an
    // answer's id needs a conversion first.
    std::optional<QStringList> chooseAnswerId;  // "chooseAnswerId"

    static std::optional<RiskQuestionEntity> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    friend bool operator==(const RiskQuestionEntity &, const RiskQuestionEntity &) = default;
};

std::optional<RiskQuestionEntity> RiskQuestionEntityFromJson(const Json &json, QString *error = nullptr);
Json RiskQuestionEntityToJson(const RiskQuestionEntity &entity);
