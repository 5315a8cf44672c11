/*
 * Maps one answer record to and from a JSON object, key by key. The free functions hold the
 * mapping and the members forward to them, so both routes give the same result. Read results are
 * not checked and the error parameter is unnamed, so parsing returns an entity for whatever input
 * and never writes a message.
 */
#include "risk_question_answers.h"

std::optional<RiskQuestionAnswers> RiskQuestionAnswersFromJson(const Json &json, QString *)
{
    RiskQuestionAnswers entity;
    JsonMapper::read(json, "id", entity.id);
    JsonMapper::read(json, "question_id", entity.questionId);
    JsonMapper::read(json, "answer", entity.answer);
    JsonMapper::read(json, "sort", entity.sort);
    // The readAny fields are declared as raw Json, so they are not tied to one JSON type.
    JsonMapper::readAny(json, "score", entity.score);
    JsonMapper::read(json, "status", entity.status);
    JsonMapper::read(json, "editable", entity.editable);
    JsonMapper::readAny(json, "questions_hided", entity.questionsHided);
    JsonMapper::readAny(json, "create_time", entity.createTime);
    JsonMapper::readAny(json, "update_time", entity.updateTime);
    JsonMapper::read(json, "editContent", entity.editContent);
    return entity;
}

Json RiskQuestionAnswersToJson(const RiskQuestionAnswers &entity)
{
    Json json = Json::object();
    // The assignment creates the key even when the field is unset, so the output has the same set
    // of keys for each entity.
    json["id"] = JsonMapper::write(entity.id);
    json["question_id"] = JsonMapper::write(entity.questionId);
    json["answer"] = JsonMapper::write(entity.answer);
    json["sort"] = JsonMapper::write(entity.sort);
    json["score"] = JsonMapper::write(entity.score);
    json["status"] = JsonMapper::write(entity.status);
    json["editable"] = JsonMapper::write(entity.editable);
    json["questions_hided"] = JsonMapper::write(entity.questionsHided);
    json["create_time"] = JsonMapper::write(entity.createTime);
    json["update_time"] = JsonMapper::write(entity.updateTime);
    json["editContent"] = JsonMapper::write(entity.editContent);
    return json;
}

std::optional<RiskQuestionAnswers> RiskQuestionAnswers::fromJson(const Json &json, QString *error)
{
    return RiskQuestionAnswersFromJson(json, error);
}

Json RiskQuestionAnswers::toJson() const
{
    return RiskQuestionAnswersToJson(*this);
}
