#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace testsupport {

// An array nested `depth` levels inside an object that then grows by another member: the shape
// that overflows the stack when the ordered object type copies it. 100,000 levels are ~200 KB.
inline std::string nestedInObject(int depth, const std::string &key = "a")
{
    std::string text = "{\"" + key + "\":";
    text.append(std::size_t(depth), '[');
    text.append(std::size_t(depth), ']');
    text += ",\"then\":1}";
    return text;
}

// Collects what is written through Qt's message handler (warnings included) while it lives;
// the handler in place before is put back afterwards and still gets every message.
class QtLogCapture
{
public:
    QtLogCapture()
    {
        _current = this;
        _previous = qInstallMessageHandler(&QtLogCapture::handle);
    }
    ~QtLogCapture()
    {
        qInstallMessageHandler(_previous);
        _current = nullptr;
    }
    QtLogCapture(const QtLogCapture &) = delete;
    QtLogCapture &operator=(const QtLogCapture &) = delete;

    const QStringList &lines() const { return _lines; }
    bool holds(const QString &part) const
    {
        for (const QString &line : _lines)
            if (line.contains(part))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (_current)
            _current->_lines.append(text);
        if (_current && _current->_previous)
            _current->_previous(type, context, text);
    }

    static inline QtLogCapture *_current = nullptr;
    QtMessageHandler _previous = nullptr;
    QStringList _lines;
};

} // namespace testsupport
