#pragma once

#include <QString>
#include <QValidator>

// The typing rule of a price stepper: digits only without decimals, else digits and one point
// with at most `decimals` digits after it ("." alone becomes "0."), never more than 9
// characters. An edit it refuses leaves the previous text. The text the owner set itself (a
// grouped "1,234.5", a long value) is kept as it is: the limit is on typing only. UI thread.
class StepperInputValidator final : public QValidator
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 9;

    explicit StepperInputValidator(int decimals, QObject *parent = nullptr);

    void setDecimals(int decimals) { _decimals = decimals; }
    int decimals() const { return _decimals; }
    // The text the owner is about to set; it passes unchecked.
    void setOwnerText(const QString &text) { _ownerText = text; }

    State validate(QString &input, int &pos) const override;

private:
    int _decimals;
    QString _ownerText;
};
