/*
 * Maps a questionnaire question, with its nested answers, to and from a JSON object. Scalar fields
 * are read without checking the outcome, while the two list fields decide whether parsing
 * succeeds. The members forward to the free functions, which hold the only copy of the key names.
 */
#include "risk_question_entity.h"

std::optional<RiskQuestionEntity> RiskQuestionEntityFromJson(const Json &json, QString *error)
{
    RiskQuestionEntity entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "main_id", entity.mainId);
    JsonMapper::read(json, "large_title", entity.largeTitle);
    JsonMapper::read(json, "subject", entity.subject);
    JsonMapper::read(json, "prompt", entity.prompt);
    JsonMapper::read(json, "sort", entity.sort);
    JsonMapper::read(json, "status", entity.status);
    JsonMapper::read(json, "is_single", entity.isSingle);
    JsonMapper::readAny(json, "create_time", entity.createTime);
    JsonMapper::readAny(json, "update_time", entity.updateTime);
    // A failed list read rejects the whole question, and the scalar fields already filled are
    // dropped with the local entity. The caller's error pointer goes along so that the reader can
    // describe the failure.
    if (!JsonMapper::readList(json, "answers", entity.answers, error))
        return std::nullopt;
    // This key and its twin in the writer are camel case, unlike the others. JSON keys are
    // case-sensitive, so both spellings must stay in step.
    if (!JsonMapper::readTextList(json, "chooseAnswerId", entity.chooseAnswerId, error))
        return std::nullopt;
    return entity;
}

Json RiskQuestionEntityToJson(const RiskQuestionEntity &entity)
{
    Json json = Json::object();
    json["id"] = JsonMapper::write(entity.id);
    json["main_id"] = JsonMapper::write(entity.mainId);
    json["large_title"] = JsonMapper::write(entity.largeTitle);
    json["subject"] = JsonMapper::write(entity.subject);
    json["prompt"] = JsonMapper::write(entity.prompt);
    json["sort"] = JsonMapper::write(entity.sort);
    json["status"] = JsonMapper::write(entity.status);
    json["is_single"] = JsonMapper::write(entity.isSingle);
    json["create_time"] = JsonMapper::write(entity.createTime);
    json["update_time"] = JsonMapper::write(entity.updateTime);
    json["answers"] = JsonMapper::write(entity.answers);
    json["chooseAnswerId"] = JsonMapper::write(entity.chooseAnswerId);
    return json;
}

std::optional<RiskQuestionEntity> RiskQuestionEntity::fromJson(const Json &json, QString *error)
{
    return RiskQuestionEntityFromJson(json, error);
}

Json RiskQuestionEntity::toJson() const
{
    return RiskQuestionEntityToJson(*this);
}
