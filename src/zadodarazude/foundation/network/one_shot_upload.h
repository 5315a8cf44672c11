#pragma once

#include <QByteArray>
#include <QIODevice>

// A request body that can be read through once and never rewound. The HTTP transport sends a
// request again by itself when a connection ends before the answer came (the server closed it
// cleanly after reading the request); it first rewinds the body, and this body refuses, so the
// request fails with ContentReSendError instead of reaching the server a second time.
class OneShotUpload final : public QIODevice
{
public:
    explicit OneShotUpload(QByteArray body, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return _body.size(); }
    // Refuses to go back once any of the body was read: a second pass would be a resend.
    bool reset() override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray _body;
    qint64 _offset = 0;
    bool _readFrom = false;
};
