#pragma once

#include "business/sign/modules/sign_in_types.h"
#include "business/sign/pages/sign_controls.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QPushButton;
class SecurityCodeViewModel;

// One box of the code input: its character, a brand border and a blinking caret while it is
// the box that takes the next digit.
class TwoFactorAuthCodeInputBox final : public QWidget
{
    Q_OBJECT
public:
    explicit TwoFactorAuthCodeInputBox(QWidget *parent = nullptr);
    void set(const QString &text, bool focused);
    bool focusedBox() const { return _focused; }
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    bool _focused = false;
    QVariantAnimation _blink;
};

// Six boxes under one invisible field that takes all typing: only digits pass, at most six;
// regaining the focus selects the whole code so the next digit replaces it.
class TwoFactorAuthCodeInput final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLength = 6;
    explicit TwoFactorAuthCodeInput(std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    QLineEdit *field() const { return _field; }
    const QStringList &characters() const { return _characters; }
    TwoFactorAuthCodeInputBox *box(int index) const { return _boxes.value(index); }
    static QString filter(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void update0();
    std::function<void(const QString &)> _onChanged;
    QLineEdit *_field;
    QList<TwoFactorAuthCodeInputBox *> _boxes;
    QStringList _characters;
};

// Asks for the six-digit code of a two-factor sign-in; on an accepted code it calls onSuccess
// and closes itself. A new code can be asked for once the 180 s count-down ran out. UI thread.
class SecurityTfaCodePageDesktop final : public QWidget
{
    Q_OBJECT
public:
    SecurityTfaCodePageDesktop(SignIn form, std::function<void()> onSuccess, QWidget *parent = nullptr);
    ~SecurityTfaCodePageDesktop() override;

    SecurityCodeViewModel &viewModel() const { return *_vm; }
    TwoFactorAuthCodeInput *input() const { return _input; }
    QPushButton *continueButton() const { return _continue; }
    CountDownWidget *countDown() const { return _countDown; }
    void onContinue();

private:
    SignIn _form;
    std::function<void()> _onSuccess;
    SecurityCodeViewModel *_vm;
    TwoFactorAuthCodeInput *_input;
    QPushButton *_continue;
    QPointer<CountDownWidget> _countDown;
};
