/*
 * Drives the certificate password dialog and the sign-in password field as a user would, through
 * key presses and button clicks, and checks what they report. DialogHarness puts the dialog into
 * an overlay on a shown window and records each confirmed text, so a test can compare what was
 * typed, what was handed on and whether the dialog is still open. The dialog hands its text on
 * untouched, while the sign-in field trims what it reports.
 */
#include "business/sign/cert/certificate_check_dialog.h"
#include "foundation/languages/message_tables.h"
#include "ui/overlay_host.h"

#include "support/spin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Sends one key press per character straight to the widget, so it needs no focus. The key code is
// 0 because the character travels in the event's text.
void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// One password dialog in a real window's overlay, its confirmations recorded.
struct DialogHarness
{
    // The content only asks to be closed; the connection to closeRequested is what ends the
    // overlay dialog. The callbacks capture this, so a harness must stay where it was built.
    explicit DialogHarness(bool popOnConfirm)
    {
        window.resize(900, 700);
        overlay = new OverlayHost(&window);
        window.show();
        CertificateCheckDialog::Options options;
        options.confirmText = QStringLiteral("ok");
        options.popOnConfirm = popOnConfirm;
        options.onConfirm = [this](const QString &text) { confirmed << text; };
        content = new CertificateCheckDialog(std::move(options));
        dialog = overlay->openDialog(content, false);
        QObject::connect(content, &CertificateCheckDialog::closeRequested, dialog, [this] { dialog->done(0); });
        testsupport::drainEvents();
    }
    bool isOpen() const { return dialog && dialog->isOpen(); }

    QWidget window;
    OverlayHost *overlay = nullptr;
    CertificateCheckDialog *content = nullptr;
    // Becomes null if the dialog is deleted, which lets isOpen() be asked after closing.
    QPointer<OverlayDialog> dialog;
    QStringList confirmed;
};

TEST(CertificateDialogs, ThePasswordDialogHidesLimitsAndHandsOnTheTextAsTyped)
{
    DialogHarness h(false);
    QLineEdit *field = h.content->row()->field();
    EXPECT_EQ(h.content->size(), QSize(555, 363));
    EXPECT_EQ(h.content->findChild<QLabel *>("certPasswordTitle")->text(), translate("certificate_password_tips"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    h.content->row()->eye()->click();
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(h.content->row()->eye()->shape(), CertIconButton::Shape::eyeOpen);
    h.content->row()->eye()->click();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(h.content->row()->eye()->shape(), CertIconButton::Shape::eyeClosed);

    typeInto(field, QString(50, QLatin1Char('a')) + QStringLiteral("b"));
    EXPECT_EQ(field->text(), QString(50, QLatin1Char('a')));  // the 51st character is not taken

    // The space at the end must survive, since it may be part of the password.
    field->setText(QStringLiteral("pass word "));
    h.content->confirmButton()->click();
    EXPECT_EQ(h.confirmed, QStringList{QStringLiteral("pass word ")});
    EXPECT_TRUE(h.isOpen());  // the import keeps it open until the password is right

    // The window is rendered on each run, but the picture is saved only when RAVLEN_SHOT_DIR is
    // set.
    const QImage shot = h.window.grab().toImage();
    if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/certificate_check_dialog.png"));
    // Both buttons lie inside the dialog: neither is cut at its edge.
    for (QPushButton *button : {h.content->cancelButton(), h.content->confirmButton()}) {
        // mapTo gives the position in the dialog's own coordinates, even for a button nested in
        // other widgets.
        const QRect inDialog(button->mapTo(h.content, QPoint(0, 0)), button->size());
        EXPECT_TRUE(h.content->rect().contains(inDialog)) << button->text().toStdString();
        EXPECT_EQ(button->width(), 207);
    }
    // From the left edge of cancel to the right edge of confirm: two buttons of 207 and a gap of
    // 21 make 435.
    EXPECT_EQ(h.content->confirmButton()->mapTo(h.content, QPoint(h.content->confirmButton()->width(), 0)).x()
                  - h.content->cancelButton()->mapTo(h.content, QPoint(0, 0)).x(),
              435);
}

TEST(CertificateDialogs, CancelAndTheCloseIconCloseWithoutConfirming)
{
    for (const bool viaClose : {false, true}) {
        DialogHarness h(false);
        h.content->row()->field()->setText(QStringLiteral("typed"));
        if (viaClose)
            h.content->closeButton()->click();
        else
            h.content->cancelButton()->click();
        testsupport::drainEvents();
        EXPECT_FALSE(h.isOpen()) << viaClose;
        EXPECT_TRUE(h.confirmed.isEmpty()) << viaClose;
    }
    // With popOnConfirm the dialog closes itself on confirming. An empty field is still confirmed,
    // as one empty text.
    DialogHarness popping(true);
    popping.content->confirmButton()->click();
    testsupport::drainEvents();
    EXPECT_FALSE(popping.isOpen());
    EXPECT_EQ(popping.confirmed, QStringList{QString()});
}

TEST(CertificateDialogs, TheSignInFieldReportsChangesTrimmedButShowsWhatItIsGiven)
{
    QStringList changes;
    CertificatePasswordWidget widget([&](const QString &text) { changes << text; });
    widget.setText(QStringLiteral("kept "));
    EXPECT_TRUE(changes.isEmpty());  // showing the held password is no change
    EXPECT_EQ(widget.row()->field()->text(), QStringLiteral("kept "));
    // Changing the inner field counts as the user's edit and gives exactly one report, "secret"
    // for "  secret ", while setText() on the widget reported nothing.
    widget.row()->field()->setText(QStringLiteral("  secret "));
    EXPECT_EQ(changes, QStringList{QStringLiteral("secret")});
    EXPECT_EQ(widget.row()->field()->maxLength(), 50);
}

} // namespace
