#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The small painted icon buttons of the certificate password controls: a cross that closes and
// an eye that shows or hides the password. Colours come from the palette.
class CertIconButton final : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Shape { close, eyeOpen, eyeClosed };
    CertIconButton(Shape shape, QWidget *parent = nullptr);
    void setShape(Shape shape);
    Shape shape() const { return _shape; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape _shape;
};

// The password field row of the certificate controls: a title over a hidden-text field of at
// most 50 characters with an eye button that shows or hides the text.
class CertPasswordRow final : public QWidget
{
    Q_OBJECT
public:
    CertPasswordRow(const QString &title, const QString &hint, QWidget *parent = nullptr);
    QLineEdit *field() const { return _field; }
    CertIconButton *eye() const { return _eye; }
    bool passwordVisible() const { return _visible; }
    void setPasswordVisible(bool visible);

private:
    QLabel *_title;
    QLineEdit *_field;
    CertIconButton *_eye;
    bool _visible = false;
};

// The content of the modal dialog that asks for a certificate password: the field row, cancel
// and a confirm button. Cancel and the close icon close without confirming; confirm hands the
// text on as typed (not trimmed). Closing is done by the dialog that hosts it.
class CertificateCheckDialog final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> label;  // default: "certificate_password_tips" translated
        std::optional<QString> hint;   // default: the hint of "sign_password_title"
        QString confirmText;           // a translation key
        bool popOnConfirm = false;
        std::function<void(const QString &)> onConfirm;
    };

    explicit CertificateCheckDialog(Options options, QWidget *parent = nullptr);

    CertPasswordRow *row() const { return _row; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }
    CertIconButton *closeButton() const { return _close; }

signals:
    // Cancel, the close icon, or a confirm with popOnConfirm: the host closes the dialog.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options _options;
    CertIconButton *_close;
    CertPasswordRow *_row;
    QPushButton *_cancel;
    QPushButton *_confirm;
};

// The certificate password field of the sign-in page: shows text on every update and reports
// each change trimmed of leading and trailing blanks.
class CertificatePasswordWidget final : public QWidget
{
    Q_OBJECT
public:
    CertificatePasswordWidget(std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    void setText(const QString &text);
    CertPasswordRow *row() const { return _row; }

private:
    std::function<void(const QString &)> _onChanged;
    CertPasswordRow *_row;
    bool _updating = false;
};
