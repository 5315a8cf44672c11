#pragma once

#include "business/wrapper/web_view_contract.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ravlen_mds/util/json.h>

#include <vector>

namespace testsupport {

// A page for the chart models' rules: every script completes at once and is kept, so a test
// reads which page functions were called with which argument. The built page itself runs in the
// web-view tests.
class RecordingPage final : public WrapperController
{
public:
    struct Call {
        QString function;
        QString argument;  // the text between the call's single quotes, unescaped
        Json data() const  // a pane's {"chartIndex", "data"} argument's data
        {
            const Json whole = Json::parse(argument.toStdString(), nullptr, false);
            return whole.is_object() && whole.contains("data") ? whole["data"] : whole;
        }
    };

    QCoro::Task<JavaScriptRunResult> runJavaScript(QString script) override
    {
        scripts.push_back(script);
        co_return JavaScriptRunResult{};
    }

    std::vector<Call> calls() const
    {
        static const QRegularExpression form(QStringLiteral("^if \\(typeof window\\.(\\w+) === 'function'\\) "
                                                            "\\{window\\.\\w+\\('(.*)'\\);\\}$"),
                                             QRegularExpression::DotMatchesEverythingOption);
        std::vector<Call> out;
        for (const QString &script : scripts) {
            const QRegularExpressionMatch m = form.match(script);
            if (!m.hasMatch())
                continue;
            QString argument = m.captured(2);
            argument.replace(QStringLiteral("\\'"), QStringLiteral("'"));
            argument.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            out.push_back({m.captured(1), argument});
        }
        return out;
    }
    std::vector<Call> callsOf(const QString &function) const
    {
        std::vector<Call> out;
        for (const Call &call : calls())
            if (call.function == function)
                out.push_back(call);
        return out;
    }
    QStringList names() const
    {
        QStringList out;
        for (const Call &call : calls())
            out << call.function;
        return out;
    }
    void clear() { scripts.clear(); }

    std::vector<QString> scripts;
};

} // namespace testsupport
