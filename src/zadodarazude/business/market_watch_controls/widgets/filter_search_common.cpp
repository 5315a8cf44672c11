/*
 * Holds a line edit to a chain of input rules and keeps its look in step with the theme. The last
 * accepted text and caret live in _value: a user edit reaches onEdited, which runs the rules
 * against _value, writes back what they kept and then reports a changed text. Caret and selection
 * moves reach _value through followCaret, so the next rule run starts from where the user stood.
 * Text from the owner goes through setOwnerText, which replaces _value together with the field's
 * text.
 */
#include "filter_search_common.h"

#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "themes/qt_theme.h"

#include <QMouseEvent>

namespace {

constexpr int kHorizontalPadding = 5;

TextStyle regular(TextRole role)
{
    return QtTheme::instance().theme().primaryTextTheme[int(role)].value_or(TextStyle{}).withFamily(
        QStringLiteral("Roboto_Regular"));
}

// Named absolutely from the field's direction: a field holding only digits would otherwise lay
// them from the left whatever the interface's direction, and "end" would be the right in Arabic.
Qt::Alignment qtAlignment(FilterSearchCommon::Alignment alignment, Qt::LayoutDirection direction)
{
    // Anything but an explicit right-to-left counts as left-to-right, so "end" gives the left edge
    // only under Qt::RightToLeft.
    const bool leftToRight = direction != Qt::RightToLeft;
    switch (alignment) {
    case FilterSearchCommon::Alignment::center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case FilterSearchCommon::Alignment::end:
        return (leftToRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    case FilterSearchCommon::Alignment::start: break;
    }
    return (leftToRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

} // namespace

FilterSearchCommon::FilterSearchCommon(Options options, QWidget *parent)
    : QLineEdit(parent), _options(std::move(options))
{
    setFrame(false);
    setLayoutDirection(MultiLanguage::textDirection());
    setAlignment(qtAlignment(_options.alignment, layoutDirection()));
    setPlaceholderText(_options.hintText ? *_options.hintText : translate(QStringLiteral("input_default")));
    applyLook();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &FilterSearchCommon::applyLook);
    // textEdited fires for the user's edits only, so a setText never sends text through the rules.
    connect(this, &QLineEdit::textEdited, this, &FilterSearchCommon::onEdited);
    // A refused edit puts the caret back where the user left it, not where the last edit did.
    connect(this, &QLineEdit::cursorPositionChanged, this, &FilterSearchCommon::followCaret);
    connect(this, &QLineEdit::selectionChanged, this, &FilterSearchCommon::followCaret);
}

void FilterSearchCommon::applyLook()
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const TextStyle style = _options.textStyle ? *_options.textStyle : regular(TextRole::displayMedium);
    setFont(style.toFont());
    const QColor text = QColor::fromRgba(style.color.value_or(theme.tokens[ThemeColor::primaryText]));
    const QString sheet =
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0 %1px; color: %2; }")
            .arg(kHorizontalPadding)
            .arg(text.name(QColor::HexArgb));
    // Setting a sheet polishes the widget again even when the string is the same, so an unchanged
    // one is skipped.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, hintColor());
    setPalette(palette);
    update();
}

QColor FilterSearchCommon::hintColor() const
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const TextStyle hint = _options.hintStyle ? *_options.hintStyle : regular(TextRole::labelLarge);
    return QColor::fromRgba(hint.color.value_or(theme.tokens[ThemeColor::textMuted]));
}

void FilterSearchCommon::setOwnerText(const QString &text)
{
    _value = TextEditValue::caretAtEnd(text);
    if (this->text() == text)
        return;
    // With signals blocked followCaret does not run; nothing is lost, as setText leaves the caret
    // at the end, where _value already has it.
    const QSignalBlocker block(this);
    setText(text);
}

void FilterSearchCommon::followCaret()
{
    // Only moves: during an edit the text differs from the kept one until the rules ran.
    if (text() != _value.text)
        return;
    // The end is the index just past the selection: "bc" selected in "abcd" gives 1 and 3.
    if (hasSelectedText()) {
        _value.selectionStart = selectionStart();
        _value.selectionEnd = selectionEnd();
    } else {
        _value.selectionStart = _value.selectionEnd = cursorPosition();
    }
}

void FilterSearchCommon::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The alignment is absolute, so Qt does not mirror it and it must be worked out again for the
    // new direction.
    if (event->type() == QEvent::LayoutDirectionChange)
        setAlignment(qtAlignment(_options.alignment, layoutDirection()));
}

void FilterSearchCommon::onEdited(const QString &text)
{
    const TextEditValue typed{text, cursorPosition(), cursorPosition()};
    TextEditValue kept = typed;
    // Each rule gets the same old value and the result of the rule before it. With "12" kept and
    // "12a" typed, a rule that answers the old value ends the chain and the field goes back to
    // "12".
    for (const TextInputFormatter &formatter : _options.inputFormatters) {
        kept = formatter(_value, kept);
        if (kept == _value)
            break;
    }
    // setText moves the caret to the end, so the kept caret is set after it.
    if (kept != typed) {
        const QSignalBlocker block(this);
        setText(kept.text);
        setCursorPosition(kept.selectionEnd);
    }
    const bool changed = kept.text != _value.text;
    // Stored before the callback runs, so that an owner calling setOwnerText from onChanged is not
    // overwritten by this edit.
    _value = kept;
    if (changed && _options.onChanged)
        _options.onChanged(kept.text);
}

void FilterSearchCommon::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // Showing the field again neither takes the focus nor resets the kept caret.
    if (_shownOnce)
        return;
    _shownOnce = true;
    // The caller's text may have been set before any edit: the rules start from it.
    _value = TextEditValue::caretAtEnd(text());
    setFocus(Qt::OtherFocusReason);
}

void FilterSearchCommon::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first, so the caret has already moved when onTap runs; the tap counts on
    // the press, not the release.
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && _options.onTap)
        _options.onTap();
}
